// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hestra {

// A lock that "another node" holds on a file, let go once the clock reaches its time.
// POSIX record locks and flock locks are held by a child process: closing any descriptor of a
// file drops the record locks its process holds there, and flocks held through this process's
// own open files are not another's. OFD locks by an open file description of their own.
enum class TestLockKind : std::uint8_t {
  PosixRead,
  PosixWrite,
  OfdRead,
  OfdWrite,
  FlockShared,
  FlockExclusive,
};

struct HeldTestLock {
  int descriptor = -1;
  int childProcess = -1;
  std::int64_t releaseAtMillis = 0;
};

// Let go of as soon as the clock is read or moved at or after their time.
struct TestLocks {
  std::vector<HeldTestLock> held;
};

extern TestLocks testLocks;

constexpr std::int64_t kHeldForGood = INT64_MAX;

// False when the lock could not be taken. An fcntl or OFD lock covers the bytes from start,
// length of them (0: to the end and beyond); a flock is always the whole file's.
bool HoldTestLock(const std::string& hostPath, TestLockKind kind, std::int64_t releaseAtMillis,
                  std::int64_t start = 0, std::int64_t length = 0);
void ReleaseDueTestLocks(std::int64_t now);
void ReleaseAllTestLocks();

}  // namespace hestra
