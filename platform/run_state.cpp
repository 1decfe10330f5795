// SPDX-License-Identifier: MIT
#include "platform/run_state.hpp"

namespace hestra {

// Keeps the platform layer's records in one object and gives them short names as references to its
// members. A reset closes what the records hold open, then assigns fresh values in place.
PlatformRunState platformRunState;

// The descriptors are closed before the fresh value forgets them.
void ResetPlatformRunState() {
  ResetOpenHostFiles();
  ResetNodeLock();
  ResetPlayerFileLock();
  ReleaseEndDescriptors();
  // Assignment keeps the object's address, so the references below stay valid across resets and
  // none needs binding again.
  platformRunState = {};
}

ProcessState& processState = platformRunState.processState;
OpenHostFiles& openHostFiles = platformRunState.openHostFiles;
std::vector<FileSystemKind>& fileSystemKinds = platformRunState.fileSystemKinds;
HostFailure& hostFailure = platformRunState.hostFailure;
UnsyncedRename& unsyncedRename = platformRunState.unsyncedRename;
HeldLock& nodeLock = platformRunState.nodeLock;
HeldLock& playerFileLock = platformRunState.playerFileLock;
std::vector<ResolvedName>& resolvedNames = platformRunState.resolvedNames;
std::vector<std::string>& expectedNames = platformRunState.expectedNames;
std::vector<ResolvedDirectory>& resolvedDirectories = platformRunState.resolvedDirectories;
RecentLook& recentLook = platformRunState.recentLook;
Console& console = platformRunState.console;
MinuteClock& minuteClock = platformRunState.minuteClock;

}  // namespace hestra
