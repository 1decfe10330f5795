// SPDX-License-Identifier: MIT
#pragma once
// The door's life: its record, its start and its ends.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "hestra/fixed_text.hpp"

namespace hestra {

// Colour as last given to SetColor; the prompts and the key input save and restore it.
struct CurrentColor {
  std::int16_t foreground = 0;
  std::int16_t background = 0;
  std::int16_t blink = 0;
  bool operator==(const CurrentColor&) const = default;
};

// The door kit's one record of the run, grouped by where each part comes from.
struct DoorInfo {
  // Identity, written by the game before start-up.
  FixedText<30> doorName;
  FixedText<10> doorVersion;

  // Command line.
  std::int16_t nodeNumber = 0;
  std::int16_t handshake = 0;
  std::int16_t debug = 0;

  // Node configuration file.
  FixedText<31> lordDir;
  FixedText<31> kitDir;
  std::int16_t comIrq = 0;
  std::int16_t configLoaded = 0;

  // Node INFO file.
  FixedText<43> infoPath;
  std::int16_t ansi = 0;
  std::int16_t fairy = 0;
  std::int16_t timeLeft = 0;
  FixedText<30> infoPlayerName;
  std::int16_t comPort = 0;
  std::int32_t baud = 0;
  std::int32_t lockedBaud = 0;
  std::int16_t useFossil = 0;

  // Derived at start-up.
  FixedText<43> playerFilePath;
  std::int16_t localMode = 0;
  FixedText<50> statusLineName;
  // The probe's answer set the caller's scroll region and origin mode, which every
  // end must give back, whatever the INFO file's ANSI level.
  bool terminalSetUp = false;

  // Output constants, set first thing at start-up.
  std::string crlf;
  std::array<std::string, 2> boolNames;

  // Kept here on behalf of the output, the error trap and the key input.
  CurrentColor currentColor;
  std::int16_t retryCount = 0;
  std::int16_t retryFlag = 0;
  std::string lastKey;
};

extern DoorInfo& doorInfo;

constexpr std::int16_t kTrue = 1;
constexpr std::int16_t kFalse = 0;

// The door's exit statuses.
constexpr int kExitVisitEnded = 0;  // a normal end, or a carrier loss or BBS signal, saved
constexpr int kExitFailed = 1;      // a refused start, the trap's end, a save not made
// Another door runs on the node; nothing was touched. EX_TEMPFAIL of sysexits.h, "try again
// later": no shell gives it on its own, as it gives 2 for a script's failed cd.
constexpr int kExitNodeInUse = 75;

// An IGM's main calls this first, after naming the door in doorInfo: it takes the standard
// descriptors, reads the settings and the command line, and starts the visit. A start that
// fails ends the process; on return the player is loaded and both screens are clear.
void StartDoor(int argc, char** argv);
// The normal end: with saveFlag 1 the player is saved and INFO is written back, exit status
// kExitVisitEnded; with any other flag nothing is saved, kExitFailed. Never returns.
[[noreturn]] void EndDoor(std::int16_t saveFlag);
// The end for a failure: the message goes to VELKAR.ERR and the sysop's screen, then the
// player is saved as EndDoor saves it for the same flag, with the same exit status. Never
// returns.
[[noreturn]] void TerminateDoor(std::string_view message, std::int16_t saveFlag);

// The Environment section of an IGM's --help: the settings the kit reads.
std::string SettingsHelp();

}  // namespace hestra
