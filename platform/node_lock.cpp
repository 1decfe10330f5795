// SPDX-License-Identifier: MIT
#include "platform/node_lock.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/dos_paths.hpp"
#include "platform/error_numbers.hpp"
#include "platform/files.hpp"
#include "platform/host_call.hpp"

namespace hestra {

static void Release(HeldLock& lock) {
  if (lock.descriptor >= 0) close(lock.descriptor);
  lock = {};
}

void ResetNodeLock() {
  Release(nodeLock);
}

void ResetPlayerFileLock() {
  Release(playerFileLock);
}

static int OpenLockFile(const std::string& path, int flags) {
  return HostCall(HostStep::Open, path, [&] {
    return open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  });
}

// Any failure but the read-only volume's is no reason to run unlocked: a moment's EIO or
// ENOLCK on a shared volume would let two doors run on one node.
static LockResult LockFailed(const char* call, const std::string& path, int error) {
  NoteHostFailure(kErrorDeviceIO, call, path, error);
  return LockResult::Failed;
}

static LockResult TakeLock(std::string_view dosPath, LockHold hold, HeldLock& lock) {
  Release(lock);
  std::string path;
  FinalLook look;
  if (HostPathLooked(dosPath, path, look) != 0) return LockResult::Failed;  // its reason noted
  if (path.empty()) return LockFailed("open", std::string(dosPath), ENOENT);
  // A device is never opened: opening one acts. The lookup's lstat of the path serves.
  struct stat status {};
  bool there = look.made ? look.exists : lstat(path.c_str(), &status) == 0;
  if (look.made) status = look.status;
  if (there && !S_ISREG(status.st_mode)) return LockResult::Refused;
  int descriptor = OpenLockFile(path, O_RDWR | O_CREAT);
  // A read-only directory or file: flock needs no write access to an existing file.
  bool readOnly = descriptor < 0 && (errno == EROFS || errno == EACCES || errno == EPERM);
  int denied = readOnly ? errno : 0;
  if (readOnly) {
    descriptor = OpenLockFile(path, O_RDONLY);
    // A read-only directory without the file is the one place the door runs unlocked.
    if (descriptor < 0 && errno == ENOENT) return LockResult::Unavailable;
    if (descriptor < 0 && errno != ELOOP) return LockFailed("open", path, denied);
  }
  if (descriptor < 0) {
    return errno == ELOOP ? LockResult::Refused : LockFailed("open", path, errno);
  }
  descriptor = MoveAboveStandardDescriptors(descriptor);
  if (descriptor < 0) return LockFailed("fcntl", path, errno);
  if (HostCall(HostStep::Status, path, [&] { return fstat(descriptor, &status); }) != 0) {
    int error = errno;
    close(descriptor);
    return LockFailed("fstat", path, error);
  }
  if (!S_ISREG(status.st_mode) || status.st_nlink > 1) {
    close(descriptor);
    return LockResult::Refused;
  }
  if (HostCall(HostStep::Control, std::string(), [&] {
        return flock(descriptor, (hold == LockHold::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB);
      }) != 0) {
    int error = errno;
    close(descriptor);
    if (error == EWOULDBLOCK) return LockResult::InUse;
    // NFS and FUSE carry flock as a POSIX lock, which refuses a file opened only to read. On a
    // read-only volume no door writes anything there; a file the door may not write elsewhere
    // is no reason to let two doors run on one node.
    if (denied == EROFS && error == EBADF) return LockResult::Unavailable;
    return LockFailed("flock", path, error);
  }
  lock.descriptor = descriptor;
  return LockResult::Held;
}

LockResult TakeNodeLock(std::string_view dosPath) {
  return TakeLock(dosPath, LockHold::Exclusive, nodeLock);
}

LockResult TakePlayerFileLock(std::string_view dosPath, LockHold hold) {
  return TakeLock(dosPath, hold, playerFileLock);
}

}  // namespace hestra
