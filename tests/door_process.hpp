#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

// The built door run as LORD runs it, with the caller on a pty.
struct DoorProcess {
  pid_t pid = -1;
  int master = -1;
  std::string output;    // every byte the caller received
  std::size_t seen = 0;  // output before this point has been waited for
  bool answerCursorRequest = true;
  int exitStatus = -1;
};

// Starts build/hestra in workDir with the given arguments; HESTRA_LINE=stdio on the
// pty's slave side and HESTRA_CONSOLE=none unless env says otherwise.
DoorProcess StartDoorProcess(const std::string& workDir, const std::vector<std::string>& arguments,
                             const std::map<std::string, std::string>& env = {},
                             bool answerCursorRequest = true);

// Reads until text arrives after the last point waited for; false at the time limit.
bool WaitForText(DoorProcess& door, std::string_view text, int timeoutMillis = 8000);

// Waits until the door has sent nothing for a moment (it is then in its key wait,
// which throws away whatever came before), then sends the keys.
void SendKeys(DoorProcess& door, std::string_view keys);

// Closes the caller's side, as a caller hanging up.
void HangUp(DoorProcess& door);

// Waits for the door to end; its exit status, or -1 if it had to be killed.
int WaitForExit(DoorProcess& door, int timeoutMillis = 8000);

// Runs a command line through the shell; its exit status.
int RunCommand(const std::string& command);

std::string ReadFileBytes(const std::string& path);
