// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace hestra {

struct ProcessState {
  std::vector<std::string> arguments;  // argv[1..], as the BBS passed them
  std::vector<int> endDescriptors;     // held for the end; see ReserveEndDescriptors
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

// Closes every descriptor above 2 that the BBS left open but `keep` (an fd:N line, or -1): the
// door does not own them, and a leaky BBS's would take the ones the end needs.
void CloseInheritedDescriptors(int keep);
// The end opens a few files at once (the player file, the INFO file, its temporary and their
// directory, then the log): that many are held from the start, so that a visit played is never
// lost for a descriptor, and the limit must leave the visit's own beside them. Made once the
// inherited descriptors are closed, all but `keep`. The soft limit is raised towards the hard
// one where they are short. False when they could not all be had.
bool ReserveEndDescriptors(int keep);
// Gives them back for the end's files; the next reserve takes them again.
void ReleaseEndDescriptors();
// The descriptor limit, for the message of a start refused for it.
long DescriptorLimit();

// Restores the console and ends the process; the line is the caller's to release first.
[[noreturn]] void ExitProcess(int status);

// The last step of ExitProcess, one per program: the door and the node maker exit; the
// test library, which runs the kit in-process, throws instead.
[[noreturn]] void EndProcess(int status);

}  // namespace hestra
