#pragma once

#include <cstdint>

// Returns only for a file that is busy or not there yet (53, 70, 75) with retries left;
// every other failure ends the run.
void ErrorTrap(std::int16_t errorNumber);
[[noreturn]] void CarrierLost();
