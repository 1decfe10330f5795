// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace hestra {

struct ProcessState {
  std::vector<std::string> arguments;  // argv[1..], as the BBS passed them
};

extern ProcessState& processState;

void SetArguments(int argc, char** argv);

// argv joined with single blanks; in an argument that begins with /CP every later
// "/" is written as "\", so a Linux directory's separators are not read as switches.
std::string CommandTail();

int ProcessId();

// Puts /dev/null on descriptors 0-2 that the BBS left closed, so that no file the program opens
// later becomes its standard input, output or error.
void TakeStandardDescriptors();

// Restores the console and ends the process; the line is the caller's to release first.
[[noreturn]] void ExitProcess(int status);

// The last step of ExitProcess, one per program: the door and the node maker exit; the
// test library, which runs the kit in-process, throws instead.
[[noreturn]] void EndProcess(int status);

}  // namespace hestra
