// SPDX-License-Identifier: MIT
#include "platform/node_lock.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/dos_paths.hpp"

NodeLock nodeLock;

void ResetNodeLock() {
  if (nodeLock.descriptor >= 0) close(nodeLock.descriptor);
  nodeLock = {};
}

static int OpenLockFile(const std::string& path, int flags) {
  int descriptor;
  do {
    descriptor = open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

NodeLockResult TakeNodeLock(std::string_view dosPath) {
  ResetNodeLock();
  std::string path;
  if (HostPath(dosPath, path) != 0 || path.empty()) return NodeLockResult::Unavailable;
  // A device is never opened: opening one acts.
  struct stat status {};
  if (lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    return NodeLockResult::Refused;
  }
  int descriptor = OpenLockFile(path, O_RDWR | O_CREAT);
  // A read-only directory or file: flock needs no write access to an existing file.
  if (descriptor < 0 && (errno == EROFS || errno == EACCES || errno == EPERM)) {
    descriptor = OpenLockFile(path, O_RDONLY);
  }
  if (descriptor < 0) {
    return errno == ELOOP ? NodeLockResult::Refused : NodeLockResult::Unavailable;
  }
  if (descriptor <= STDERR_FILENO) {
    int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(descriptor);
    if (moved < 0) return NodeLockResult::Unavailable;
    descriptor = moved;
  }
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink > 1) {
    close(descriptor);
    return NodeLockResult::Refused;
  }
  int result;
  do {
    result = flock(descriptor, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    bool inUse = errno == EWOULDBLOCK;
    close(descriptor);
    return inUse ? NodeLockResult::InUse : NodeLockResult::Unavailable;
  }
  nodeLock.descriptor = descriptor;
  return NodeLockResult::Held;
}
