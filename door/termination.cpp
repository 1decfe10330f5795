/*
 * Ends the process with status 0, TerminateDoor by way of EndDoor.
 */
#include "door/termination.hpp"

#include "platform/process.hpp"

void EndDoor(std::int16_t) { ExitProcess(0); }
void TerminateDoor(std::string_view, std::int16_t saveFlag) { EndDoor(saveFlag); }
