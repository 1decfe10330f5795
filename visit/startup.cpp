// SPDX-License-Identifier: MIT
#include "visit/startup.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>

#include "base/number_text.hpp"
#include "door/node_config.hpp"
#include "door/node_info.hpp"
#include "hestra/door.hpp"
#include "hestra/player.hpp"
#include "hestra/terminal.hpp"
#include "platform/caller_line.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/node_lock.hpp"
#include "platform/process.hpp"
#include "platform/run_end.hpp"
#include "platform/settings.hpp"
#include "player/error_trap.hpp"
#include "player/player_file.hpp"
#include "serial/line_steps.hpp"
#include "serial/serial.hpp"
#include "term/color_output.hpp"
#include "term/key_input.hpp"
#include "term/local_screen.hpp"
#include "term/status_line.hpp"
#include "term/termination.hpp"

namespace hestra {

namespace {

// The banner lines are kept scrambled so that they cannot be read or patched
// with a plain look at the binary; the scrambling happens at compile time.
constexpr unsigned char kScrambleKey = 0xA7;

template <std::size_t N>
struct ScrambledText {
  std::array<unsigned char, N - 1> bytes{};
  consteval ScrambledText(const char (&text)[N]) {
    for (std::size_t at = 0; at + 1 < N; ++at) {
      bytes[at] =
          static_cast<unsigned char>(text[at]) ^ static_cast<unsigned char>(kScrambleKey + at);
    }
  }
  std::string Plain() const {
    std::string text(bytes.size(), ' ');
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      text[at] = static_cast<char>(bytes[at] ^ static_cast<unsigned char>(kScrambleKey + at));
    }
    return text;
  }
};

constexpr ScrambledText kBannerLine1("Hestra's Tavern door kit for LORD - Linux edition");
constexpr ScrambledText kBannerLine2("Written for sysops who keep their callers");

// The terminal detection: ask the caller's terminal where its cursor is. A terminal that
// answers within two seconds keeps ANSI; otherwise the visit goes on without.
void DetectAnsiTerminal() {
  SendToCaller("\x1b[6n");
  bool answered = false;  // the reply so far holds an ESC
  for (int waits = 1;; ++waits) {
    PauseForCaller(1000);
    // Read as the key reading throws type-ahead away: the rest of a reply split over reads
    // is then no key, and a caller who floods the line gets a bounded read a second.
    std::string reply;
    DrainRemoteInput(reply);
    if (reply.find('\x1b') != std::string::npos) answered = true;
    if (waits == 3) {
      ConsoleBeepTone(3000, 9);
      doorInfo.ansi = 0;
      return;
    }
    if (answered) {
      SendToCaller("\x1b[1;24r");
      SendToCaller("\x1b[?6h");
      doorInfo.terminalSetUp = true;
      HandBackOnFatalSignal();
      return;
    }
  }
}

}  // namespace

void OpenComPort() {
  if (doorInfo.lockedBaud > 0) doorInfo.baud = doorInfo.lockedBaud;
  if (doorInfo.useFossil == 1) {
    if (doorInfo.baud > 38400) doorInfo.baud = 0;
    doorInfo.comIrq = 0;
    doorInfo.handshake = 0;
  }
  if (!SerialOpen(doorInfo.comPort, doorInfo.comIrq, 8, 0, doorInfo.baud, doorInfo.handshake,
                  doorInfo.useFossil)) {
    // The line's reason goes to syslog too, beside the log's line.
    endCause.text = serialLine.failure;
    TerminateDoor(serialLine.failure + ", Terminating...", 0);
  }
  if (doorInfo.useFossil == 1 && doorInfo.comIrq != 0x1954) {
    TerminateDoor("Fossil Initialization error!!!, Terminating...", 0);
  }
  SetCarrierWatch(kRaiseCarrierLoss);
  ArmCarrierLoss();
}

void ReadCommandTail(std::string& configDir, std::string& configFile) {
  std::string tail = CommandTail();
  tail = UpperCase(tail.substr(std::min(tail.find_first_not_of(' '), tail.size())));
  std::size_t configSwitch = tail.find("/CP");
  if (configSwitch == std::string::npos) {
    TerminateDoor("Invalid Path Data on CommandLine!!!, Terminating...", 0);
  }
  // The directory runs up to the "/N", less the one blank before it; the last
  // character of the tail is never searched.
  std::string afterSwitch = tail.substr(configSwitch + 3);
  if (!afterSwitch.empty()) afterSwitch.pop_back();
  std::size_t nodeInDirectory = afterSwitch.find("/N");
  if (nodeInDirectory == std::string::npos || nodeInDirectory == 0) {
    ErrorTrap(5);
    EndDoor(0);  // not reached: the trap ends the run for this number
  }
  configDir = afterSwitch.substr(0, nodeInDirectory - 1);

  if (std::size_t node = tail.find("/N"); node != std::string::npos) {
    doorInfo.nodeNumber = Int16InText(tail.substr(node + 2, 2));
    configFile = configDir + "\\VELKAR" + std::to_string(doorInfo.nodeNumber) + ".DAT";
  }
  if (std::size_t handshake = tail.find("/HS"); handshake != std::string::npos) {
    doorInfo.handshake = Int16InText(tail.substr(handshake + 3, 1));
  }
  if (tail.find("/DB") != std::string::npos) doorInfo.debug = 1;
}

// A second door on a node in use tells its console and log, and ends; it has only read the
// node's files, and writes none of them. Its caller is told only on a line handed to this
// process: a serial device is the running door's, and its caller gets nothing from this one.
[[noreturn]] static void RefuseNodeInUse() {
  std::string message = "Node " + std::to_string(doorInfo.nodeNumber) +
                        " is in use by another door!!!, Terminating...";
  if (doorInfo.comPort != 0 && CallerLineInherited()) {
    // Nothing was set up on the caller's terminal: the end has nothing to reset.
    doorInfo.ansi = 0;
    OpenComPort();
    DisarmCarrierLoss();
    SendToCaller(message + "\r\n");
  }
  EndNodeInUse(message);
}

// With no descriptor free at all neither the log nor syslog can hear of it: standard error
// is the one way left.
[[noreturn]] static void RefuseForDescriptors() {
  std::string message = "Too few file descriptors for a visit (the limit is " +
                        std::to_string(DescriptorLimit()) + "), Terminating...";
  if (processState.endDescriptors.empty()) {
    std::string line = "hestra: " + message + "\n";
    [[maybe_unused]] ssize_t written = write(STDERR_FILENO, line.data(), line.size());
  }
  TerminateDoor(message, 0);
}

// Held shared for the whole run, from before the player is read, so that the node maker
// never rewrites PLAYER.DAT under this visit. A node maker writing it now is waited for as a
// busy file is.
static void HoldPlayerFile() {
  std::string lockFile = doorInfo.lordDir.Trimmed() + "VELKAR.LCK";
  for (;;) {
    switch (TakePlayerFileLock(lockFile, LockHold::Shared)) {
      case LockResult::Held:
      case LockResult::Unavailable:
        doorInfo.retryCount = 0;
        return;
      case LockResult::InUse:
        NoteHostFailure(kErrorPermissionDenied, "VELKAR.LCK",
                        "held by hestra-mknode or another program");
        ErrorTrap(kErrorPermissionDenied);
        break;
      case LockResult::Refused:
        TerminateDoor("PLAYER.DAT lock file is no plain file!!!, Terminating...", 0);
      case LockResult::Failed:
        endCause.text = HostFailureText(hostFailure.errorNumber);
        TerminateDoor("PLAYER.DAT lock file cannot be used!!!, Terminating...", 0);
    }
  }
}

void StartDoor(int argc, char** argv) {
  TakeStandardDescriptors();
  ReadSettings();
  CallerLine line = ChosenCallerLine();
  int keep = line.kind == CallerLineKind::Descriptor && line.descriptor ? *line.descriptor : -1;
  CloseInheritedDescriptors(keep);
  SetArguments(argc, argv);
  if (!ReserveEndDescriptors(keep)) RefuseForDescriptors();
  StartDoor();
}

void StartDoor() {
  HoldLineSignals();
  doorInfo.crlf = "\r\n";
  doorInfo.boolNames = {"FALSE", "TRUE"};
  doorInfo.currentColor.foreground = 3;

  OpenConsole();
  ConsoleSetColor(7);
  ConsoleClear();
  ConsoleHideCursor();
  InitLocalScreen();

  if (doorInfo.doorName.IsBlank() || doorInfo.doorVersion.IsBlank()) {
    TerminateDoor("DoorName or version not defined!!!, Terminating...", 0);
  }

  ConsolePrintLine(kBannerLine1.Plain());
  ConsolePrintLine(kBannerLine2.Plain());
  Pause(1000);

  std::string configDir;
  std::string configFile;
  ReadCommandTail(configDir, configFile);

  // The node is locked once its configuration is found, before LORD's node file is read:
  // a node that is not there gets no lock file.
  // LORD's files, which a sysop's copy from DOS may have in any case: one listing of a
  // directory finds them all.
  std::string node = std::to_string(doorInfo.nodeNumber);
  ExpectHostNames({"VELKAR" + node + ".DAT", "VELKAR" + node + ".LCK", "INFO." + node, "PLAYER.DAT",
                   "VELKAR.LCK", "VELKAR.ERR", "VELKAR1.DAT", "LOGNOW.TXT"});
  ReadNodeConfig(configFile);
  LockResult nodeLocked =
      TakeNodeLock(configDir + "\\VELKAR" + std::to_string(doorInfo.nodeNumber) + ".LCK");
  if (nodeLocked == LockResult::Refused) {
    TerminateDoor("Node lock file is no plain file!!!, Terminating...", 0);
  }
  if (nodeLocked == LockResult::Failed) {
    endCause.text = HostFailureText(hostFailure.errorNumber);
    TerminateDoor("Node lock file cannot be used!!!, Terminating...", 0);
  }
  if (nodeLocked == LockResult::Held) RemoveKilledDoorsInfoFile();
  NodeInfoFile(kReadInfo);
  if (nodeLocked == LockResult::InUse) RefuseNodeInUse();
  doorInfo.playerFilePath = doorInfo.lordDir.Trimmed() + "PLAYER.DAT";
  HoldPlayerFile();
  PlayerRecordAccess(kLoadPlayerByNumber, "", playerRecord.recordNumber);
  if (UpperCase(doorInfo.infoPlayerName.Trimmed()) != UpperCase(playerRecord.name.Trimmed())) {
    TerminateDoor("Lord PLAYER.DAT Corrupt!!!, Terminating...", 0);
  }
  // The save and the INFO file's write-back are found impossible before the caller plays, not
  // after the visit.
  for (const std::string& target :
       {doorInfo.playerFilePath.Trimmed(), doorInfo.lordDir.Trimmed()}) {
    if (std::int16_t error = HostWritable(target); error != 0) {
      EndForFailure(error, error == kErrorPermissionDenied);
    }
  }
  doorInfo.statusLineName = playerRecord.longName.stored;

  if (doorInfo.comPort == 0) {
    // The sysop named a line, so a caller waits on it; a local visit would leave that
    // caller a blank screen and dead keys until the time-out.
    if (CallerLineChosen()) {
      TerminateDoor("HESTRA_LINE is set but INFO." + std::to_string(doorInfo.nodeNumber) +
                        " names port 0 (a local visit), Terminating...",
                    0);
    }
    doorInfo.localMode = 1;
    ArmLocalEndRequests();
  } else {
    // A line refused on the way (a failed FOSSIL start) gets no reset of a terminal the door
    // never set up, whatever level LORD gave it.
    std::int16_t lordsLevel = doorInfo.ansi;
    doorInfo.ansi = 0;
    OpenComPort();
    doorInfo.ansi = lordsLevel;
    DetectAnsiTerminal();
  }

  if (doorInfo.ansi == 1) PrintText(0, 0, 0, "\x1b[0;40;37m", 0);
  ClearScreen();
  StatusLine();
  if (std::int16_t error = ChangeHostDirectory(configDir); error != 0) ErrorTrap(error);
}

}  // namespace hestra
