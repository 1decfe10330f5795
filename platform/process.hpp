#pragma once

#include <string>
#include <vector>

// Thrown instead of ending the process when a test runs the door in-process,
// so that the ends that never return can be observed.
struct ProcessExit {
  int status = 0;
};

struct ProcessState {
  std::vector<std::string> arguments;  // argv[1..], as the BBS passed them
  bool exitThrows = false;             // tests: ExitProcess throws ProcessExit
};

extern ProcessState processState;

void SetArguments(int argc, char** argv);

// argv joined with single blanks; in an argument that begins with /CP every later
// "/" is written as "\", so a Linux directory's separators are not read as switches.
std::string CommandTail();

// Restores the console, closes the line and ends the process.
[[noreturn]] void ExitProcess(int status);
