// SPDX-License-Identifier: MIT
#include "platform/run_state.hpp"

namespace hestra {

PlatformRunState platformRunState;

// The descriptors are closed before the fresh value forgets them.
void ResetPlatformRunState() {
  ResetOpenHostFiles();
  ResetNodeLock();
  ReleaseEndDescriptors();
  platformRunState = {};
}

ProcessState& processState = platformRunState.processState;
OpenHostFiles& openHostFiles = platformRunState.openHostFiles;
std::vector<FileSystemKind>& fileSystemKinds = platformRunState.fileSystemKinds;
HostFailure& hostFailure = platformRunState.hostFailure;
UnsyncedRename& unsyncedRename = platformRunState.unsyncedRename;
NodeLock& nodeLock = platformRunState.nodeLock;
std::vector<ResolvedName>& resolvedNames = platformRunState.resolvedNames;
std::vector<ResolvedDirectory>& resolvedDirectories = platformRunState.resolvedDirectories;
Console& console = platformRunState.console;
MinuteClock& minuteClock = platformRunState.minuteClock;

}  // namespace hestra
