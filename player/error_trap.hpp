// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

namespace hestra {

// Returns only for a file that is busy or not there yet (53, 70, 75) with retries left, after
// the wait and the notice: the failed step had no effect. Every other failure ends the run.
void ErrorTrap(std::int16_t errorNumber);
// Hands a step's result to the trap when it is a failure: true when the step succeeded; false
// when the trap let the program go on past it, which the caller must not build on.
bool StepThroughTrap(std::int16_t errorNumber);
// The same, as a number: 0 when the step succeeded, else the number of the failure that the
// trap let pass.
std::int16_t FailureThroughTrap(std::int16_t errorNumber);
// The trap's wait for a file that is busy or not there yet, counted in `retries`: true after
// the wait and the notice; false, with nothing done, for any other failure or with no retry
// left.
bool WaitForFileAccess(std::int16_t errorNumber, std::int16_t& retries);

}  // namespace hestra
