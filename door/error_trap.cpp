#include "door/error_trap.hpp"

#include <string>

#include "door/door_info.hpp"
#include "door/termination.hpp"
#include "platform/console.hpp"
#include "serial/serial.hpp"
#include "term/color_output.hpp"

constexpr std::int16_t kRetriesAllowed = 5;
constexpr std::uint8_t kNoticeAttribute = 0xF0;  // colour 0 on 15

static bool FileNotReady(std::int16_t errorNumber) {
  return errorNumber == 53 || errorNumber == 70 || errorNumber == 75;
}

// Row 25 until the status line is next drawn.
static void ShowRetryNotice(std::int16_t errorNumber) {
  ConsoleSetColor(kNoticeAttribute);
  ConsoleGoto(kConsoleRows, 1);
  ConsoleWrite(std::string(kConsoleColumns, ' '));
  ConsoleGoto(kConsoleRows, 1);
  ConsoleWrite("Waiting for file access # " + std::to_string(doorInfo.retryCount) + " (" +
               std::to_string(errorNumber) + ")");
  ConsoleRefresh();
}

void ErrorTrap(std::int16_t errorNumber) {
  bool retriesUsedUp = doorInfo.retryCount > kRetriesAllowed;
  if (!retriesUsedUp && FileNotReady(errorNumber)) {
    FlushOutput();
    Pause(1000);
    ++doorInfo.retryCount;
    doorInfo.retryFlag = 1;
    ShowRetryNotice(errorNumber);
    return;
  }
  // A termination is already writing its log: the failed step is given up, and that
  // termination goes on to end the run.
  if (doorInfo.writingErrorLog) {
    doorInfo.retryFlag = 0;
    return;
  }
  // This end saves nothing and logs this error: a hang-up seen while the caller is told
  // must not start the carrier-loss end, which saves, in its place.
  serialLine.carrierHandlerArmed = false;
  PrintText(2, 0, 0, "Program ERROR, please notify the SysOp ...", 1);
  if (retriesUsedUp) TerminateDoor("File access error #" + std::to_string(errorNumber), 0);
  TerminateDoor("Program error #" + std::to_string(errorNumber) + ", Terminating...", 0);
}

void CarrierLost() {
  TerminateDoor("Carrier Lost!!, Terminating...", 1);
}
