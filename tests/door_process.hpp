// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "testing/test_directory.hpp"

namespace hestra {

// What the caller waits for before a key: the prompt and the last line of each menu.
inline constexpr const char* kPressAKey = "Press a key ...";
inline constexpr const char* kTravelMenu = "]o, head back home.";
inline constexpr const char* kFirstMenu = "]o thanks. I was just on my way out.";
inline constexpr const char* kMenu = "]o Thanks. I was just on my way out.";
inline constexpr const char* kDrinks = "]hanged my mind. I'm not really in the mood.";

// Where the fields the tavern changes lie in a PLAYER.DAT record.
inline constexpr std::size_t kRecord = 236;
inline constexpr std::size_t kHitPoints = 72;
inline constexpr std::size_t kMaxHitPoints = 78;
inline constexpr std::size_t kGold = 109;
inline constexpr std::size_t kDefense = 117;
inline constexpr std::size_t kLevel = 127;

// The CR LF lines of a text file.
std::vector<std::string> Lines(const std::string& text);

// A temporary INFO file ("INFO$.<node>" or "INFO$<pid>.<node>", any case) left in the directory: of
// the node, or of any node for 0.
bool TemporaryInfoFileLeft(const std::string& directory, int node = 0);

// The built door run as LORD runs it, with the caller on a pty.
struct DoorProcess {
  pid_t pid = -1;
  int master = -1;
  std::string output;    // every byte the caller received
  std::size_t seen = 0;  // output before this point has been waited for
  bool answerCursorRequest = true;
  int exitStatus = -1;
  struct termios settingsAtExit {};  // the pty's, as the door left them
};

// Starts build/hestra (or another door, program) in workDir with the given arguments;
// HESTRA_LINE=stdio on the pty's slave side and HESTRA_CONSOLE=none unless env says otherwise.
DoorProcess StartDoorProcess(const std::string& workDir, const std::vector<std::string>& arguments,
                             const std::map<std::string, std::string>& env = {},
                             bool answerCursorRequest = true,
                             const std::string& program = HESTRA_BINARY);

// The same with the caller on a socket as the door's stdin and stdout, as a BBS that hands
// its socket on: the door speaks telnet on it, and master is the caller's end.
DoorProcess StartDoorOnSocket(const std::string& workDir,
                              const std::vector<std::string>& arguments);

// Writes bytes to the caller's end, taking in what the door sends meanwhile, until all are
// written or the door has gone; false when it went first.
bool SendAll(DoorProcess& door, std::string_view bytes);

// Reads until text arrives after the last point waited for; false at the time limit.
bool WaitForText(DoorProcess& door, std::string_view text, int timeoutMillis = 8000);

// Waits until the door has sent nothing for a moment (it is then in its key wait,
// which throws away whatever came before), then sends the keys.
void SendKeys(DoorProcess& door, std::string_view keys);

// Closes the caller's side, as a caller hanging up.
void HangUp(DoorProcess& door);

// Waits for the door to end; its exit status, or -1 if it had to be killed.
int WaitForExit(DoorProcess& door, int timeoutMillis = 8000);

// Waits for a child of the test to end: its exit status, 100 and up for a signal. A child
// still running after timeoutMillis is killed; `stuck` then tells what it was doing, and
// the result is -1.
int WaitForChild(pid_t child, int timeoutMillis, std::string& stuck);

// Runs a command line through the shell; its exit status.
int RunCommand(const std::string& command);
// What a shell command prints on its standard output.
std::string CommandOutput(const std::string& command);

std::string ReadFileBytes(const std::string& path);

}  // namespace hestra
