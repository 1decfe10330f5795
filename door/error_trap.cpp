#include "door/error_trap.hpp"

#include "door/termination.hpp"

void ErrorTrap(std::int16_t) { TerminateDoor("", 0); }
void CarrierLost() { TerminateDoor("Carrier Lost!!, Terminating...", 1); }
