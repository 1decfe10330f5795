// SPDX-License-Identifier: MIT
#include "testing/test_locks.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

namespace hestra {

// Holds file locks that conflict with those of the code under test, as another process's would.
// HoldTestLock takes a lock, through its own descriptor or in a forked child, and records it here
// only once it is held. The release functions close the descriptor or kill the child, and so end
// the lock.
TestLocks testLocks;

static bool TakeLock(int descriptor, TestLockKind kind, std::int64_t start, std::int64_t length) {
  struct flock lock {};
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(start);
  lock.l_len = static_cast<off_t>(length);
  switch (kind) {
    case TestLockKind::PosixRead:
    case TestLockKind::OfdRead:
      lock.l_type = F_RDLCK;
      break;
    case TestLockKind::PosixWrite:
    case TestLockKind::OfdWrite:
      lock.l_type = F_WRLCK;
      break;
    case TestLockKind::FlockShared:
      return flock(descriptor, LOCK_SH | LOCK_NB) == 0;
    case TestLockKind::FlockExclusive:
      return flock(descriptor, LOCK_EX | LOCK_NB) == 0;
  }
  // The OFD commands require l_pid to be 0, which the empty initializer of lock provides.
  bool posix = kind == TestLockKind::PosixRead || kind == TestLockKind::PosixWrite;
  return fcntl(descriptor, posix ? F_SETLK : F_OFD_SETLK, &lock) == 0;
}

bool HoldTestLock(const std::string& hostPath, TestLockKind kind, std::int64_t releaseAtMillis,
                  std::int64_t start, std::int64_t length) {
  int descriptor = open(hostPath.c_str(), O_RDWR | O_CLOEXEC);
  if (descriptor < 0) return false;
  HeldTestLock held;
  held.releaseAtMillis = releaseAtMillis;
  if (kind == TestLockKind::OfdRead || kind == TestLockKind::OfdWrite) {
    if (!TakeLock(descriptor, kind, start, length)) {
      close(descriptor);
      return false;
    }
    held.descriptor = descriptor;
    testLocks.held.push_back(held);
    return true;
  }
  // The child reports through this pipe whether it got the lock, so the function does not return
  // before the lock is held or refused.
  int ready[2];
  if (pipe(ready) != 0) {
    close(descriptor);
    return false;
  }
  pid_t child = fork();
  if (child == 0) {
    // Only the lock's own descriptor stays open, or the child would keep other locks alive.
    for (int other = 3; other < 1024; ++other) {
      if (other != descriptor && other != ready[1]) close(other);
    }
    char answer = TakeLock(descriptor, kind, start, length) ? 'y' : 'n';
    if (write(ready[1], &answer, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(descriptor);
  // With the parent's write end closed, a child that dies without answering ends the read at once
  // instead of leaving it blocked.
  close(ready[1]);
  char answer = 'n';
  bool told = child > 0 && read(ready[0], &answer, 1) == 1;
  close(ready[0]);
  // A failed fork gives -1, which must not reach kill: there it means every process the caller may
  // signal.
  if (child > 0 && (!told || answer != 'y')) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  if (!told || answer != 'y') return false;
  held.childProcess = child;
  testLocks.held.push_back(held);
  return true;
}

static void Release(const HeldTestLock& held) {
  if (held.descriptor >= 0) close(held.descriptor);
  if (held.childProcess > 0) {
    kill(held.childProcess, SIGKILL);
    // Waiting reaps the child and makes sure its locks are gone before the caller goes on.
    waitpid(held.childProcess, nullptr, 0);
  }
}

void ReleaseDueTestLocks(std::int64_t now) {
  if (testLocks.held.empty()) return;
  auto& held = testLocks.held;
  // Locks with time left stay in front in their order; one whose time equals now counts as due.
  auto due = std::stable_partition(held.begin(), held.end(), [now](const HeldTestLock& lock) {
    return lock.releaseAtMillis > now;
  });
  for (auto lock = due; lock != held.end(); ++lock) Release(*lock);
  held.erase(due, held.end());
}

void ReleaseAllTestLocks() {
  for (const HeldTestLock& lock : testLocks.held) Release(lock);
  testLocks.held.clear();
}

}  // namespace hestra
