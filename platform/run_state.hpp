// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/dos_paths.hpp"
#include "platform/files.hpp"
#include "platform/node_lock.hpp"
#include "platform/process.hpp"

namespace hestra {

// The platform layer's records of one run; a record of the run is added here as a member,
// so that a fresh value puts all of them back at once. Kept outside: what the signal
// handlers read (handlerState, with its fenced reset), the wake pipe (wakeSignal, opened once
// for the process: a fresh value would leak it) and the ncurses backend's terminal, which a
// handler reads too.
struct PlatformRunState {
  ProcessState processState;
  OpenHostFiles openHostFiles;
  std::vector<FileSystemKind> fileSystemKinds;
  HostFailure hostFailure;
  UnsyncedRename unsyncedRename;
  HeldLock nodeLock;
  HeldLock playerFileLock;
  std::vector<ResolvedName> resolvedNames;
  std::vector<std::string> expectedNames;
  std::vector<ResolvedDirectory> resolvedDirectories;
  RecentLook recentLook;
  Console console;
  MinuteClock minuteClock;
};

extern PlatformRunState platformRunState;
void ResetPlatformRunState();

}  // namespace hestra
