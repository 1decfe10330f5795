// SPDX-License-Identifier: MIT
#include "platform/file_locks.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "platform/files.hpp"
#include "platform/host_call.hpp"

namespace hestra {

enum class LockProbe : std::uint8_t { Conflict, None, Failed };

// Whether another holds a lock over any byte the probe asks about, which `held` then describes.
static LockProbe ProbeLock(int descriptor, short type, off_t start, off_t length,
                           struct flock& held) {
  held = {};
  held.l_type = type;
  held.l_whence = SEEK_SET;
  held.l_start = start;
  held.l_len = length;
  // OFD probes see the record locks of every other open file description, ours included.
  int result = HostCall(HostStep::Lock, std::string(),
                        [&] { return fcntl(descriptor, F_OFD_GETLK, &held); });
  if (result != 0) return LockProbe::Failed;
  return held.l_type != F_UNLCK ? LockProbe::Conflict : LockProbe::None;
}

static bool ConflictingLock(int descriptor, short type, off_t start, off_t length,
                            struct flock& held) {
  return ProbeLock(descriptor, type, start, length, held) == LockProbe::Conflict;
}

// Byte-range locks on part of a file are DOS record locks: they make only the reads and writes
// of their bytes busy. A lock from byte 0 to the end or beyond holds the whole file. A probe
// answers with one conflicting lock, which may be a record lock beside the whole-file one: the
// lock on the file's last possible byte is asked for then. A probe of the whole file that meets
// no lock at all has answered both.
static bool WholeFileLocked(int descriptor, const struct stat& file, bool writing) {
  short type = writing ? F_WRLCK : F_RDLCK;
  auto coversFile = [&file](const struct flock& held) {
    return held.l_start == 0 && (held.l_len == 0 || held.l_len >= file.st_size);
  };
  struct flock held {};
  LockProbe whole = ProbeLock(descriptor, type, 0, 0, held);
  if (whole == LockProbe::None) return false;
  if (whole == LockProbe::Conflict && coversFile(held)) return true;
  constexpr off_t kLastByte = std::numeric_limits<off_t>::max() - 1;
  return ConflictingLock(descriptor, type, kLastByte, 1, held) && coversFile(held);
}

// flock has no query. A shared lock taken and let go at once conflicts only with another's
// LOCK_EX, never with another door looking at the same moment, and needs no scan of the
// kernel's list of every lock.
static bool FlockedByOthers(int descriptor) {
  int result =
      HostCall(HostStep::Lock, std::string(), [&] { return flock(descriptor, LOCK_SH | LOCK_NB); });
  if (result != 0) return errno == EWOULDBLOCK;
  flock(descriptor, LOCK_UN);
  return false;
}

// A network file system (GlusterFS, NFS) may carry flock between machines as POSIX locks over
// the whole file. There the flock probe would conflict with any record lock on the file and with
// other doors' probes, while the OFD probe already sees a flock holder: it is not made.
// Our own LOCK_SH, seen from a second open of the file, shows as a POSIX read lock where flock
// is carried that way. Someone else's lock in the way, or flock itself refused, leaves the file
// system's type to tell.
static bool FlockIsPosixUnderneath(int descriptor, const FileSystemKind& kind) {
  auto networkType = [&kind] { return kind.care == FileSystemCare::FlockMayBePosix; };
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", descriptor);
  int other = open(self, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (other < 0) return networkType();
  struct flock held {};
  bool posix;
  if (ConflictingLock(other, F_WRLCK, 0, 0, held) || flock(descriptor, LOCK_SH | LOCK_NB) != 0) {
    posix = networkType();
  } else {
    posix = ConflictingLock(other, F_WRLCK, 0, 0, held);
    flock(descriptor, LOCK_UN);
  }
  close(other);
  return posix;
}

// Found once per file system in a run.
static bool FlockIsPosix(int descriptor, const struct stat& file) {
  FileSystemKind& kind = FileSystemKindOf(descriptor, file);
  // A local disk's flock is the kernel's own, apart from its POSIX locks.
  if (kind.local) return false;
  if (!kind.flockAsPosixLocks) kind.flockAsPosixLocks = FlockIsPosixUnderneath(descriptor, kind);
  return *kind.flockAsPosixLocks;
}

bool HeldByOthers(int descriptor, const struct stat& file, bool writing) {
  if (WholeFileLocked(descriptor, file, writing)) return true;
  return !FlockIsPosix(descriptor, file) && FlockedByOthers(descriptor);
}

bool FlockCarriedAsPosixLocks(int descriptor, const struct stat& file) {
  return FlockIsPosix(descriptor, file);
}

// Busy (70) while another holds a conflicting lock on any of the bytes.
bool RangeLocked(int descriptor, short type, std::int64_t offset, std::size_t length) {
  struct flock held {};
  return length > 0 && ConflictingLock(descriptor, type, static_cast<off_t>(offset),
                                       static_cast<off_t>(length), held);
}

}  // namespace hestra
