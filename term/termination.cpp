// SPDX-License-Identifier: MIT
#include "term/termination.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include "door/node_info.hpp"
#include "hestra/door.hpp"
#include "hestra/player.hpp"
#include "hestra/terminal.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/run_end.hpp"
#include "platform/signals.hpp"
#include "platform/system_log.hpp"
#include "player/player_file.hpp"
#include "player/shared_files.hpp"
#include "serial/line_steps.hpp"
#include "serial/serial.hpp"
#include "term/local_screen.hpp"
#include "term/time_limit.hpp"

namespace hestra {

void ResetEndCause() {
  endCause = {};
}

// Plain colours, the whole screen to scroll and no origin mode for whatever the BBS
// draws next; both resets home the cursor, so it goes back where the door left it. A
// caller at LORD's ASCII level whose terminal answered the probe was set up all the same.
static void HandBackTerminal() {
  if (doorInfo.ansi != kTrue && !doorInfo.terminalSetUp) return;
  auto row = std::clamp<int>(localScreen.writeY, 1, kConsoleRows - 1);
  auto column = std::clamp<int>(localScreen.writeX, 1, kConsoleColumns);
  SendText(std::string(kTerminalHandBack) + "\x1b[" + std::to_string(row) + ";" +
           std::to_string(column) + "H");
}

// INFO.n claims the visit for LORD: it is written back only after a whole save. A step the
// trap let pass is an error of the end, never a normal one.
static void SaveVisit(std::int16_t saveFlag) {
  ReleaseEndDescriptors();
  if (saveFlag != 1) return;
  std::int16_t passed =
      PlayerRecordAccess(kSavePlayer, playerRecord.name.stored, playerRecord.recordNumber);
  if (passed == 0) {
    infoWriteBack.recordSaved = true;
    passed = NodeInfoFile(kWriteInfoBack);
    if (passed == 0) infoWriteBack.recordSaved = false;
  }
  if (passed != 0) EndForFailure(passed);
}

[[noreturn]] static void LeaveDoor(int status) {
  // On DOS the directory outlived the door; here it ends with the process, so a
  // directory that is gone is no reason to start another termination.
  if (doorInfo.configLoaded == 1) {
    std::string lordDir = doorInfo.lordDir.Trimmed();
    if (!lordDir.empty()) lordDir.pop_back();
    ChangeHostDirectory(lordDir);
  }
  CloseAllHostFiles();
  if (doorInfo.localMode == 0) {
    HandBackTerminal();
    SerialClose();
  }
  SetWindow(-1, 1, 1, 80, 25);
  ConsoleSetColor(7);
  ConsoleClear();
  ReleaseLine();
  ExitProcess(status);
}

void EndDoor(std::int16_t saveFlag) {
  SaveVisit(saveFlag);
  LeaveDoor(saveFlag == 1 ? kExitVisitEnded : kExitFailed);
}

// MM-DD-YYYY-HH:MM:SS, the time running straight into the message.
static std::string LogLine(std::string_view message) {
  WallTime now = WallClockNow();
  char stamp[80];
  std::snprintf(stamp, sizeof stamp, "%02d-%02d-%04d-%02d:%02d:%02d", now.month, now.day, now.year,
                now.hour, now.minute, now.second);
  return std::string(stamp) + std::string(message);
}

// The line goes to VELKAR.ERR; syslog has it too when the log could not take it or when the
// end has a cause of the system's, which follows it there (VELKAR.ERR keeps the rules' lines).
static void LogTermination(const std::string& line) {
  std::string cause = endCause.text;
  ResetEndCause();
  ResetHostFailure();
  std::string kitDir = doorInfo.kitDir.Trimmed();
  std::string logName =
      HostFileExists(kitDir + "VELKAR1.DAT") ? kitDir + "VELKAR.ERR" : "VELKAR.ERR";
  bool logged = false;
  HostFile log;
  if (OpenLogFile(logName, log)) {
    logged = WriteHostBytes(log, HostLineStart(log) + line + "\r\n") == 0;
    CloseSharedFile(log);
  }
  if (logged && cause.empty()) return;
  SystemLog(doorInfo.nodeNumber, line);
  if (!cause.empty()) SystemLog(doorInfo.nodeNumber, cause);
  if (std::string failure = HostFailureText(hostFailure.errorNumber); !logged && !failure.empty())
    SystemLog(doorInfo.nodeNumber, failure);
}

[[noreturn]] static void Terminate(std::string_view message, std::int16_t saveFlag, int status) {
  // The caller's last lines go out first: a loss seen now ends the visit as a loss,
  // as it did when each piece was written at once.
  FlushToCaller();
  // What the failed step left open is closed before the log is opened, which may need the
  // last descriptor; a temporary INFO file it left is removed.
  CloseAllHostFiles();
  RemoveLeftoverInfoFile();

  ConsoleSetColor(7);
  ConsoleClear();
  ConsoleBeepTone(3000, 18);
  ConsolePrintLine(message);
  // Saved before the pause: a BBS that kills the door within that second loses nothing. The
  // line of an end that saves claims the save, so it is written once the save is made; a save
  // that fails ends the run with its own line in its place.
  SaveVisit(saveFlag);
  LogTermination(LogLine(message));
  Pause(1000);
  LeaveDoor(status);
}

void TerminateDoor(std::string_view message, std::int16_t saveFlag) {
  Terminate(message, saveFlag, saveFlag == 1 ? kExitVisitEnded : kExitFailed);
}

void EndNodeInUse(std::string_view message) {
  Terminate(message, 0, kExitNodeInUse);
}

void CarrierLost() {
  if (serialLine.stalled) {
    // The minutes the line stood still were the caller's: they count against the time left.
    UpdateTimeLeft(doorInfo.timeLeft);
    TerminateDoor("Caller took nothing for 3 minutes!!, Terminating...", 1);
  }
  TerminateDoor("Carrier Lost!!, Terminating...", 1);
}

void EndForEndRequest(int signal) {
  TerminateDoor(
      std::string("Terminated by the BBS (") + EndSignalName(signal) + "), Terminating...", 1);
}

void EndForFailure(std::int16_t errorNumber, bool waitedOut) {
  // This end saves nothing and logs this error: a hang-up seen while the caller is told
  // must not start the carrier-loss end, which saves, in its place.
  DisarmCarrierLoss();
  endCause.text = HostFailureText(errorNumber);
  // The failure's line says the visit failed; the sysop hears first that only LORD's node
  // file lacks it.
  if (infoWriteBack.recordSaved) {
    infoWriteBack.recordSaved = false;
    SystemLog(doorInfo.nodeNumber, "the visit is saved in PLAYER.DAT; INFO." +
                                       std::to_string(doorInfo.nodeNumber) +
                                       " was not written back");
  }
  PrintText(2, 0, 0, "Program ERROR, please notify the SysOp ...", 1);
  if (waitedOut) TerminateDoor("File access error #" + std::to_string(errorNumber), 0);
  TerminateDoor("Program error #" + std::to_string(errorNumber) + ", Terminating...", 0);
}

}  // namespace hestra
