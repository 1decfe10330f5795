// SPDX-License-Identifier: MIT
#include "door/error_trap.hpp"

#include <string>

#include "door/line_steps.hpp"
#include "door/termination.hpp"
#include "hestra/door.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "serial/serial.hpp"
#include "term/color_output.hpp"

namespace hestra {

// Decides whether a failed file step may be tried again or ends the run. ErrorTrap passes the
// shared count in doorInfo to WaitForFileAccess, which pauses, counts and shows a notice; if that
// declines, EndWithError tells the caller and terminates.
constexpr std::int16_t kWaitsAllowed = 6;
constexpr std::uint8_t kNoticeAttribute = 0xF0;  // colour 0 on 15

static bool FileNotReady(std::int16_t errorNumber) {
  return errorNumber == 53 || errorNumber == 70 || errorNumber == 75;
}

// Row 25 until the status line is next drawn.
static void ShowRetryNotice(std::int16_t retries, std::int16_t errorNumber) {
  ConsoleSetColor(kNoticeAttribute);
  ConsoleGoto(kConsoleRows, 1);
  // Blanks the whole row first, so that no older, longer text shows behind the notice.
  ConsoleWrite(std::string(kConsoleColumns, ' '));
  ConsoleGoto(kConsoleRows, 1);
  ConsoleWrite("Waiting for file access # " + std::to_string(retries) + " (" +
               std::to_string(errorNumber) + ")");
  ConsoleRefresh();
}

bool WaitForFileAccess(std::int16_t errorNumber, std::int16_t& retries) {
  // Counts 0 to 5 allow a wait, so the sixth leaves the count at 6 and the next failure is refused
  // at once.
  if (retries >= kWaitsAllowed || !FileNotReady(errorNumber)) return false;
  PauseForCaller(1000);
  ++retries;
  ShowRetryNotice(retries, errorNumber);
  return true;
}

[[noreturn]] static void EndWithError(std::int16_t errorNumber, bool retriesUsedUp) {
  // This end saves nothing and logs this error: a hang-up seen while the caller is told
  // must not start the carrier-loss end, which saves, in its place.
  DisarmCarrierLoss();
  endCause.text = HostFailureText(errorNumber);
  PrintText(2, 0, 0, "Program ERROR, please notify the SysOp ...", 1);
  // TerminateDoor does not come back, so only one of the two messages is used.
  if (retriesUsedUp) TerminateDoor("File access error #" + std::to_string(errorNumber), 0);
  TerminateDoor("Program error #" + std::to_string(errorNumber) + ", Terminating...", 0);
}

void ErrorTrap(std::int16_t errorNumber) {
  bool retriesUsedUp = doorInfo.retryCount >= kWaitsAllowed;
  if (WaitForFileAccess(errorNumber, doorInfo.retryCount)) {
    ResetHostFailure();
    // Nothing is retried here: the return leaves that to the calling code, with the flag set.
    doorInfo.retryFlag = 1;
    return;
  }
  EndWithError(errorNumber, retriesUsedUp);
}

void EndForFailure(std::int16_t errorNumber) {
  EndWithError(errorNumber, false);
}

bool StepThroughTrap(std::int16_t errorNumber) {
  // False also when the trap waited and returned: the step itself still failed.
  return FailureThroughTrap(errorNumber) == 0;
}

std::int16_t FailureThroughTrap(std::int16_t errorNumber) {
  // A non-zero result therefore means a failure that the trap let pass, not a success after
  // waiting.
  if (errorNumber != 0) ErrorTrap(errorNumber);
  return errorNumber;
}

}  // namespace hestra
