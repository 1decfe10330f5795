// SPDX-License-Identifier: MIT
#include "player/error_trap.hpp"

#include <string>

#include "hestra/door.hpp"
#include "platform/console.hpp"
#include "platform/error_numbers.hpp"
#include "platform/files.hpp"
#include "platform/run_end.hpp"
#include "serial/line_steps.hpp"

namespace hestra {

// Sorts a failed file step into one to wait out or one that ends the run. ErrorTrap leaves the
// pause and the count to WaitForFileAccess; the step is not repeated here, so that falls to the
// caller.
constexpr std::int16_t kWaitsAllowed = 6;
constexpr std::uint8_t kNoticeAttribute = 0xF0;  // colour 0 on 15

// Row 25 until the status line is next drawn.
static void ShowRetryNotice(std::int16_t retries, std::int16_t errorNumber) {
  ConsoleSetColor(kNoticeAttribute);
  ConsoleGoto(kConsoleRows, 1);
  // Blanks the row first, so a longer text there leaves no tail.
  ConsoleWrite(std::string(kConsoleColumns, ' '));
  ConsoleGoto(kConsoleRows, 1);
  ConsoleWrite("Waiting for file access # " + std::to_string(retries) + " (" +
               std::to_string(errorNumber) + ")");
  ConsoleRefresh();
}

bool WaitForFileAccess(std::int16_t errorNumber, std::int16_t& retries) {
  if (retries >= kWaitsAllowed || KindOfFailure(errorNumber) == FailureKind::Fatal) return false;
  PauseForCaller(1000);
  ++retries;
  ShowRetryNotice(retries, errorNumber);
  return true;
}

void ErrorTrap(std::int16_t errorNumber) {
  // Read before the wait raises the count: a sixth wait takes it from 5 to 6 and still returns
  // true.
  bool retriesUsedUp = doorInfo.retryCount >= kWaitsAllowed;
  if (WaitForFileAccess(errorNumber, doorInfo.retryCount)) {
    ResetHostFailure();
    doorInfo.retryFlag = 1;
    return;
  }
  EndForFailure(errorNumber, retriesUsedUp);
}

bool StepThroughTrap(std::int16_t errorNumber) {
  return FailureThroughTrap(errorNumber) == 0;
}

std::int16_t FailureThroughTrap(std::int16_t errorNumber) {
  // A nonzero number goes back only when ErrorTrap returned, with retryFlag set to 1.
  if (errorNumber != 0) ErrorTrap(errorNumber);
  return errorNumber;
}

}  // namespace hestra
