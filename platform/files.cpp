// SPDX-License-Identifier: MIT
#include "platform/files.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

#include "platform/clock.hpp"
#include "platform/file_locks.hpp"
#include "platform/host_call.hpp"

namespace hestra {

void ResetOpenHostFiles() {
  CloseAllHostFiles();
}

void ResetHostFailure() {
  hostFailure = {};
}

void ResetUnsyncedRename() {
  unsyncedRename = {};
}

static void NoteFailure(std::int16_t errorNumber, const std::string& path, const char* call,
                        int error, std::string reason) {
  std::size_t slash = path.find_last_of('/');
  hostFailure.errorNumber = errorNumber;
  hostFailure.fileName =
      slash == std::string::npos || slash + 1 == path.size() ? path : path.substr(slash + 1);
  hostFailure.call = call;
  hostFailure.error = error;
  hostFailure.reason = std::move(reason);
}

void NoteHostFailure(std::int16_t errorNumber, const char* call, const std::string& path,
                     int error) {
  NoteFailure(errorNumber, path, call, error, std::strerror(error));
}

void NoteHostFailure(std::int16_t errorNumber, const std::string& path, std::string reason) {
  NoteFailure(errorNumber, path, "", 0, std::move(reason));
}

std::string HostFailureText(std::int16_t errorNumber) {
  if (hostFailure.errorNumber == 0 || hostFailure.errorNumber != errorNumber) return "";
  std::string call = hostFailure.call.empty() ? "" : hostFailure.call + ": ";
  return hostFailure.fileName + ": " + call + hostFailure.reason;
}

// Error numbers

static std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

static bool ParentExists(const std::string& path) {
  struct stat status {};
  return stat(DirectoryOf(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

static std::int16_t NumberOf(int error, const std::string& path) {
  switch (error) {
    case ENOENT:
      return ParentExists(path) ? kErrorFileNotFound : kErrorPathNotFound;
    case ENOTDIR:
      return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
      return kErrorPermissionDenied;
    case ENOSPC:
    case EDQUOT:
      return kErrorDiskFull;
    case EEXIST:
      return kErrorFileExists;
    default:
      return kErrorDeviceIO;
  }
}

FaultSeam faultSeam;

// The number of the call's failure, with the call, the file and the system's words kept for
// the log's second channel. Only an open meets another program's hold on a file; any other
// call refused so (a rename over an immutable file) is refused for good, never waited for.
static std::int16_t CallFailed(const char* call, int error, const std::string& path) {
  std::int16_t number = NumberOf(error, path);
  if (number == kErrorPermissionDenied && std::strcmp(call, "open") != 0) number = kErrorDeviceIO;
  NoteHostFailure(number, call, path, error);
  return number;
}

static std::int16_t Refused(const std::string& path, const char* reason) {
  NoteFailure(kErrorDeviceIO, path, "", 0, reason);
  return kErrorDeviceIO;
}

static std::int16_t Busy(const std::string& path) {
  NoteFailure(kErrorPermissionDenied, path, "", 0, "locked by another program");
  return kErrorPermissionDenied;
}

// Opening and closing

static int Fcntl(int descriptor, int command, int argument) {
  return HostCall(HostStep::Control, std::string(),
                  [&] { return fcntl(descriptor, command, argument); });
}

static int Fstat(int descriptor, const std::string& path, struct stat& status) {
  return HostCall(HostStep::Status, path, [&] { return fstat(descriptor, &status); });
}

// A fresh file in place of whatever entry had the name: a link planted there is removed, never
// followed, and O_EXCL makes sure nothing came back in its place meanwhile.
static int CreateFresh(const std::string& path, int flags) {
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return -1;  // a directory: EISDIR
  return open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
}

static int OpenFlags(HostAccess access) {
  // Nothing the door writes or creates is reached through a link; a FIFO or device must not
  // block the open or become the door's terminal, and is refused once it is open.
  int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  switch (access) {
    case HostAccess::Read:
      flags |= O_RDONLY;
      break;
    case HostAccess::ReadOrCreate:
      flags |= O_RDONLY | O_CREAT | O_NOFOLLOW;
      break;
    case HostAccess::Write:
      flags |= O_WRONLY | O_NOFOLLOW;
      break;
    case HostAccess::Append:
      flags |= O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW;
      break;
    case HostAccess::ReadWrite:
      flags |= O_RDWR | O_CREAT | O_NOFOLLOW;
      break;
  }
  return flags;
}

// On a network file system ESTALE means another machine renamed a new file over this one
// (a restore, LORD's maintenance, an editor), not a dead disk: for a few seconds the step is
// made again on the file the path names now. A client reconnecting to its servers (ENOTCONN,
// EBADFD) takes longer than a rename. Then it is 57, never a number the trap skips.
constexpr std::int64_t kStaleMillis = 3000;
constexpr std::int64_t kReconnectMillis = 10000;
constexpr std::int64_t kStalePauseMillis = 50;

bool StaleTimeLeft(std::int64_t& since, int error) {
  std::int64_t now = MonotonicMillis();
  if (since < 0) since = now;
  if (now >= since + (error == ESTALE ? kStaleMillis : kReconnectMillis)) return false;
  SleepMillis(kStalePauseMillis);
  return true;
}

static int OpenWithRetry(const std::string& path, HostAccess access, int flags) {
  std::int64_t staleDeadline = -1;
  int stale = 0;  // the passing failure met, if any
  for (;;) {
    int descriptor = HostCall(HostStep::Open, path, [&] {
      return access == HostAccess::Write ? CreateFresh(path, flags)
                                         : open(path.c_str(), flags, 0666);
    });
    if (descriptor >= 0) return descriptor;
    // Just after a rename on another machine the name may be missing for a moment too.
    int error = errno;
    if (PassingFailure(error) || (stale != 0 && error == ENOENT)) {
      if (PassingFailure(error)) stale = error;
      if (StaleTimeLeft(staleDeadline, stale)) continue;
    }
    if (stale != 0) errno = stale;
    return -1;
  }
}

// Opens the file anew by its path at the same descriptor and file offset, after a step on it
// met a passing failure (`error`), refusing what the open refuses. 0, or 57 with the reason
// noted.
static std::int16_t ReopenStale(HostFile& file, std::int64_t& since, int error) {
  // Only a file opened to be read is reached through a link.
  bool following = (file.flags & O_NOFOLLOW) == 0;
  while (StaleTimeLeft(since, error)) {
    // A device is refused before it is opened, as by the open; a FIFO or directory too.
    struct stat status {};
    int looked = HostCall(HostStep::Look, file.path, [&] {
      return following ? stat(file.path.c_str(), &status) : lstat(file.path.c_str(), &status);
    });
    if (looked != 0) {
      if (PassingFailure(errno) || errno == ENOENT) continue;
      return CallFailed(following ? "stat" : "lstat", errno, file.path);
    }
    if (S_ISLNK(status.st_mode)) return Refused(file.path, "a symbolic link");
    if (!S_ISREG(status.st_mode)) return Refused(file.path, "not a regular file");
    off_t at = lseek(file.descriptor, 0, SEEK_CUR);
    int fresh = HostCall(HostStep::Open, file.path, [&] {
      return open(file.path.c_str(), file.flags & ~(O_CREAT | O_EXCL), 0666);
    });
    if (fresh < 0) {
      if (PassingFailure(errno) || errno == ENOENT) continue;
      if (errno == ELOOP && !following) return Refused(file.path, "a symbolic link");
      if (errno == ENXIO) return Refused(file.path, "not a regular file");
      return CallFailed("open", errno, file.path);
    }
    const char* refusal = nullptr;
    const char* failed = nullptr;
    if (Fstat(fresh, file.path, status) != 0) {
      failed = "fstat";
    } else if (!S_ISREG(status.st_mode)) {
      refusal = "not a regular file";
    } else if ((file.flags & O_ACCMODE) == O_WRONLY && status.st_nlink > 1) {
      // A second name of a file the door appends to or makes is a way to write another file.
      refusal = "a file with more than one link";
    } else if (Fcntl(fresh, F_SETFL, file.flags & ~O_NONBLOCK) != 0) {
      failed = "fcntl";
    } else if (dup3(fresh, file.descriptor, O_CLOEXEC) < 0) {
      // The old descriptor's number stays the file's, in the list of open ones too.
      failed = "dup3";
    }
    int failure = errno;
    close(fresh);
    if (refusal != nullptr) return Refused(file.path, refusal);
    if (failed != nullptr) return CallFailed(failed, failure, file.path);
    if (at > 0) lseek(file.descriptor, at, SEEK_SET);
    return 0;
  }
  return CallFailed("open", error, file.path);
}

// The file systems the door knows by their types, from <linux/magic.h> and the file systems'
// own sources: what the door may leave out on each. Any type not here is treated as a network
// file system whose flock the door probes.
struct KnownFileSystem {
  std::uint32_t type;
  FileSystemCare care;
};

constexpr KnownFileSystem kKnownFileSystems[] = {
    {0xEF53, FileSystemCare::LocalDisk},            // ext2, ext3, ext4
    {0x58465342, FileSystemCare::LocalDisk},        // xfs
    {0x9123683E, FileSystemCare::LocalDisk},        // btrfs
    {0x01021994, FileSystemCare::LocalDisk},        // tmpfs
    {0x858458F6, FileSystemCare::LocalDisk},        // ramfs
    {0xF2F52010, FileSystemCare::LocalDisk},        // f2fs
    {0x794C7630, FileSystemCare::LocalDisk},        // overlayfs
    {0x2FC12FC1, FileSystemCare::LocalDisk},        // zfs
    {0xCA451A4E, FileSystemCare::LocalDisk},        // bcachefs
    {0x4D44, FileSystemCare::LocalDisk},            // vfat, msdos
    {0x2011BAB0, FileSystemCare::LocalDisk},        // exfat
    {0x5346544E, FileSystemCare::LocalDisk},        // ntfs
    {0x7366746E, FileSystemCare::LocalDisk},        // ntfs3
    {0x3153464A, FileSystemCare::LocalDisk},        // jfs
    {0x52654973, FileSystemCare::LocalDisk},        // reiserfs
    {0x3434, FileSystemCare::LocalDisk},            // nilfs2
    {0x482B, FileSystemCare::LocalDisk},            // hfsplus
    {0xE0F5E1E2, FileSystemCare::LocalDisk},        // erofs
    {0x73717368, FileSystemCare::LocalDisk},        // squashfs
    {0x9660, FileSystemCare::LocalDisk},            // iso9660
    {0x15013346, FileSystemCare::LocalDisk},        // udf
    {0x65735546, FileSystemCare::FlockMayBePosix},  // fuse: GlusterFS and its kind
    {0x6969, FileSystemCare::FlockMayBePosix},      // nfs
};

std::optional<FileSystemCare> CareFor(std::uint32_t fileSystemType) {
  for (const KnownFileSystem& known : kKnownFileSystems) {
    if (known.type == fileSystemType) return known.care;
  }
  return std::nullopt;
}

bool LocalFileSystem(std::uint32_t fileSystemType) {
  return CareFor(fileSystemType) == FileSystemCare::LocalDisk;
}

// A file system that cannot say what it is counts as a network one.
FileSystemKind& FileSystemKindOf(int descriptor, const struct stat& file) {
  auto device = static_cast<std::uint64_t>(file.st_dev);
  for (FileSystemKind& kind : fileSystemKinds) {
    if (kind.device == device) return kind;
  }
  struct statfs system {};
  bool known = HostCall(HostStep::FileSystemType, std::string(),
                        [&] { return fstatfs(descriptor, &system); }) == 0;
  std::optional<FileSystemCare> care;
  if (known) care = CareFor(static_cast<std::uint32_t>(system.f_type));
  return fileSystemKinds.emplace_back(
      FileSystemKind{device, care == FileSystemCare::LocalDisk, care, std::nullopt});
}

bool OnLocalFileSystem(int descriptor, const struct stat& file) {
  return FileSystemKindOf(descriptor, file).local;
}

int MoveAboveStandardDescriptors(int descriptor) {
  if (descriptor > STDERR_FILENO) return descriptor;
  int moved = Fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  int error = errno;
  close(descriptor);
  errno = error;
  return moved;
}

std::int16_t OpenHostFile(std::string_view dosPath, HostAccess access, HostFile& file,
                          NameLookup lookup) {
  file = HostFile{};
  std::string path;
  FinalLook look;
  std::int16_t found = lookup == NameLookup::AsWritten ? HostPathAsWritten(dosPath, path)
                                                       : HostPathLooked(dosPath, path, look);
  if (found != 0) return found;
  if (path.empty()) return kErrorFileNotFound;

  // A device is refused before it is opened: opening a serial port or a watchdog acts. The
  // lookup's lstat of the path serves, but for a link that a read follows.
  struct stat status {};
  bool follow = access == HostAccess::Read;
  int looked;
  if (look.made && !(follow && look.exists && S_ISLNK(look.status.st_mode))) {
    looked = look.exists ? 0 : -1;
    status = look.status;
  } else {
    looked = follow ? stat(path.c_str(), &status) : lstat(path.c_str(), &status);
  }
  if (looked == 0 && !S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode) &&
      !S_ISFIFO(status.st_mode) && !S_ISDIR(status.st_mode)) {
    return Refused(path, "not a regular file");
  }
  int openFlags = OpenFlags(access);
  int descriptor = OpenWithRetry(path, access, openFlags);
  if (descriptor < 0) {
    if (errno == ELOOP && access != HostAccess::Read) return Refused(path, "a symbolic link");
    if (errno == ENXIO) return Refused(path, "not a regular file");  // a FIFO without a reader
    return CallFailed("open", errno, path);
  }
  descriptor = MoveAboveStandardDescriptors(descriptor);
  if (descriptor < 0) return CallFailed("fcntl", errno, path);
  if (Fstat(descriptor, path, status) != 0) {
    int error = errno;
    close(descriptor);
    return CallFailed("fstat", error, path);
  }
  if (!S_ISREG(status.st_mode)) {
    close(descriptor);
    return Refused(path, "not a regular file");
  }
  // A second name of a file the door appends to or makes is a way to write another file.
  if ((access == HostAccess::Append || access == HostAccess::Write) && status.st_nlink > 1) {
    close(descriptor);
    return Refused(path, "a file with more than one link");
  }
  // Of the flags F_SETFL sets, the file has only those it was opened with.
  if (Fcntl(descriptor, F_SETFL, openFlags & ~O_NONBLOCK) != 0) {
    int error = errno;
    close(descriptor);
    return CallFailed("fcntl", error, path);
  }
  // A fresh file (Write) is nobody else's yet.
  bool writing = access != HostAccess::Read && access != HostAccess::ReadOrCreate;
  if (access != HostAccess::Write && HeldByOthers(descriptor, status, writing)) {
    close(descriptor);
    return Busy(path);
  }
  file.descriptor = descriptor;
  file.path = path;
  file.flags = openFlags;
  file.dropsCachedPages = !OnLocalFileSystem(descriptor, status);
  openHostFiles.descriptors.push_back(descriptor);
  return 0;
}

std::int16_t MatchHostFileMode(HostFile& file, const HostFile& model) {
  if (file.descriptor < 0 || model.descriptor < 0) return kErrorBadFileNumber;
  struct stat status {};
  struct stat own {};
  if (Fstat(model.descriptor, model.path, status) != 0)
    return CallFailed("fstat", errno, model.path);
  if (Fstat(file.descriptor, file.path, own) != 0) return CallFailed("fstat", errno, file.path);
  // The group too, where the door may give it (it belongs to the group, or is root): a BBS's
  // other programs may read the file by its group. Set before the mode, which a change of
  // group may clear bits of.
  if (own.st_gid != status.st_gid &&
      HostCall(HostStep::Control, std::string(),
               [&] { return fchown(file.descriptor, static_cast<uid_t>(-1), status.st_gid); }) !=
          0 &&
      errno != EPERM) {
    return CallFailed("fchown", errno, file.path);
  }
  int result = HostCall(HostStep::Control, std::string(),
                        [&] { return fchmod(file.descriptor, status.st_mode & 0777); });
  return result != 0 ? CallFailed("fchmod", errno, file.path) : 0;
}

void CloseHostFile(HostFile& file) {
  if (file.descriptor < 0) return;
  auto& open = openHostFiles.descriptors;
  auto listed = std::find(open.begin(), open.end(), file.descriptor);
  // A copy of a file that is already closed must not close a descriptor reused since.
  if (listed != open.end()) {
    open.erase(listed);
    close(file.descriptor);
  }
  file.descriptor = -1;
}

void CloseAllHostFiles() {
  for (int descriptor : openHostFiles.descriptors) close(descriptor);
  openHostFiles.descriptors.clear();
}

// Reads, writes and syncs

// Pages cached from an earlier open may be another machine's old bytes on a network file
// system: the whole pages under a read are dropped before it. On a local disk the cache is
// the file, and a dropped page makes the read wait for the disk.
static void DropCachedPages(const HostFile& file, std::int64_t offset, std::size_t length) {
  if (!file.dropsCachedPages) return;
  if (offset < 0) offset = lseek(file.descriptor, 0, SEEK_CUR);
  if (offset < 0) return;
  static const std::int64_t page = sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096;
  // Only pages wholly in the range are dropped, so it is widened to whole pages.
  std::int64_t from = offset / page * page;
  std::int64_t to = (offset + static_cast<std::int64_t>(length) + page - 1) / page * page;
  // posix_fadvise gives its error back rather than in errno.
  HostCall(HostStep::DropPages, file.path, [&] {
    int error = posix_fadvise(file.descriptor, static_cast<off_t>(from),
                              static_cast<off_t>(to - from), POSIX_FADV_DONTNEED);
    errno = error;
    return error == 0 ? 0 : -1;
  });
}

// A read or write of an open file whose path now names a new file (ESTALE) is made again on
// that file, opened in its place. `reopened` is the number of a stale file that could not be
// opened again, its reason noted.
static ssize_t ReadAt(HostFile& file, char* into, std::size_t length, std::int64_t offset,
                      std::int16_t& reopened) {
  std::int64_t staleDeadline = -1;
  reopened = 0;
  for (;;) {
    DropCachedPages(file, offset, length);
    ssize_t got = HostCall(HostStep::Read, file.path, [&] {
      return offset < 0 ? read(file.descriptor, into, length)
                        : pread(file.descriptor, into, length, static_cast<off_t>(offset));
    });
    if (got >= 0) return got;
    if (PassingFailure(errno) && (reopened = ReopenStale(file, staleDeadline, errno)) == 0)
      continue;
    return got;
  }
}

static ssize_t WriteAt(HostFile& file, const char* from, std::size_t length, std::int64_t offset,
                       std::int16_t& reopened) {
  std::int64_t staleDeadline = -1;
  reopened = 0;
  for (;;) {
    std::size_t allowed = length;
    ssize_t put = HostCall(
        HostStep::Write, file.path,
        [&] {
          return offset < 0 ? write(file.descriptor, from, allowed)
                            : pwrite(file.descriptor, from, allowed, static_cast<off_t>(offset));
        },
        StaleCare::Fail, &allowed);
    if (put >= 0) return put;
    if (PassingFailure(errno) && (reopened = ReopenStale(file, staleDeadline, errno)) == 0)
      continue;
    return put;
  }
}

static const char* ReadCall(std::int64_t offset) {
  return offset < 0 ? "read" : "pread";
}

static const char* WriteCall(std::int64_t offset) {
  return offset < 0 ? "write" : "pwrite";
}

// Writes the bytes whole at the offset, or at the end when it is negative (append).
static std::int16_t WriteAll(HostFile& file, std::string_view bytes, std::int64_t offset) {
  while (!bytes.empty()) {
    std::int16_t reopened;
    ssize_t put = WriteAt(file, bytes.data(), bytes.size(), offset, reopened);
    if (put < 0) return reopened != 0 ? reopened : CallFailed(WriteCall(offset), errno, file.path);
    bytes.remove_prefix(static_cast<std::size_t>(put));
    if (offset >= 0) offset += put;
  }
  return 0;
}

// The file-size limit (ulimit -f) and the disk are asked before the bytes are written: a write
// that cannot end whole is not begun (61), where a short write would leave half
// a record or line. SIGXFSZ is ignored, so a limit missed here still fails the write, not the
// door. File systems without fallocate write as before.
static std::int16_t MakeRoom(const HostFile& file, std::int64_t offset, std::size_t length) {
  struct stat status {};
  // A stale file is left to the write, which opens it again.
  if (Fstat(file.descriptor, file.path, status) != 0)
    return PassingFailure(errno) ? 0 : CallFailed("fstat", errno, file.path);
  const char* call = WriteCall(offset);
  if (offset < 0) offset = status.st_size;
  std::int64_t end = offset + static_cast<std::int64_t>(length);
  // The limit holds for every byte written past it, in place or not.
  struct rlimit limit {};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<std::uint64_t>(end) > static_cast<std::uint64_t>(limit.rlim_cur)) {
    NoteHostFailure(kErrorDiskFull, call, file.path, EFBIG);
    return kErrorDiskFull;
  }
  if (end <= status.st_size) return 0;
  int result = HostCall(HostStep::Allocate, file.path, [&] {
    return fallocate(file.descriptor, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                     static_cast<off_t>(length));
  });
  if (result != 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) {
    NoteHostFailure(kErrorDiskFull, "fallocate", file.path, errno);
    return kErrorDiskFull;
  }
  return 0;
}

// EAGAIN from a read is busy only where another holds a lock over the bytes; anywhere else
// it is no reason to wait, and the lines or the record must not go on as if it were.
static std::int16_t ReadFailure(HostFile& file, int error, std::int64_t offset, std::size_t length,
                                const char* call) {
  if (error == EAGAIN && !RangeLocked(file.descriptor, F_RDLCK, offset, length)) {
    NoteHostFailure(kErrorDeviceIO, call, file.path, error);
    return kErrorDeviceIO;
  }
  return CallFailed(call, error, file.path);
}

// Text

static constexpr char kDosEndOfFile = 26;

static std::int16_t ReadAhead(HostFile& file) {
  if (file.endOfText) return 0;
  if (file.pendingAt > 0) {
    file.pending.erase(0, file.pendingAt);
    file.pendingAt = 0;
  }
  char chunk[16384];
  std::int16_t reopened;
  ssize_t got = ReadAt(file, chunk, sizeof chunk, -1, reopened);
  if (got < 0) {
    if (reopened != 0) return reopened;
    int error = errno;
    off_t at = lseek(file.descriptor, 0, SEEK_CUR);
    return ReadFailure(file, error, at < 0 ? 0 : at, sizeof chunk, ReadCall(-1));
  }
  std::string_view piece(chunk, static_cast<std::size_t>(got));
  std::size_t stop = piece.find(kDosEndOfFile);
  if (got == 0 || stop != std::string_view::npos) file.endOfText = true;
  file.pending += piece.substr(0, stop);
  return 0;
}

// memchr for each of the two ends, a stretch at a time so that a file with only one
// kind of line end is not searched to its buffer's end for the other at every line.
static std::size_t LineEndFrom(const std::string& text, std::size_t from) {
  constexpr std::size_t kStretch = 256;
  for (std::size_t at = from; at < text.size(); at += kStretch) {
    const char* start = text.data() + at;
    std::size_t length = std::min(kStretch, text.size() - at);
    if (const void* cr = std::memchr(start, '\r', length); cr != nullptr) {
      length = static_cast<std::size_t>(static_cast<const char*>(cr) - start);
    }
    if (const void* lf = std::memchr(start, '\n', length); lf != nullptr) {
      return at + static_cast<std::size_t>(static_cast<const char*>(lf) - start);
    }
    if (length < std::min(kStretch, text.size() - at)) return at + length;
  }
  return std::string::npos;
}

std::int16_t ReadHostLine(HostFile& file, std::string& line) {
  if (file.descriptor < 0) return kErrorBadFileNumber;
  std::size_t scanned = 0;  // bytes after pendingAt known to hold no line end
  for (;;) {
    std::size_t stop = LineEndFrom(file.pending, file.pendingAt + scanned);
    // A CR at the end of what is there may be the first half of a CR LF.
    bool waitForMore = stop == std::string::npos ||
                       (file.pending[stop] == '\r' && stop + 1 == file.pending.size());
    if (!waitForMore || file.endOfText) {
      if (stop == std::string::npos) {
        if (file.pendingAt >= file.pending.size()) return kErrorPastEndOfFile;
        stop = file.pending.size();
      }
      line.assign(file.pending, file.pendingAt, std::min(stop - file.pendingAt, kLongestLine));
      std::size_t next = stop + 1;
      if (file.pending.compare(stop, 2, "\r\n") == 0) ++next;
      file.pendingAt = std::min(next, file.pending.size());
      return 0;
    }
    // The rest of a line past the bound is read and dropped, never kept.
    if (stop == std::string::npos && file.pending.size() - file.pendingAt > kLongestLine) {
      file.pending.resize(file.pendingAt + kLongestLine);
    }
    scanned = (stop == std::string::npos ? file.pending.size() : stop) - file.pendingAt;
    if (std::int16_t error = ReadAhead(file); error != 0) return error;
  }
}

bool HostEndOfText(HostFile& file) {
  if (file.descriptor < 0) return true;
  while (file.pendingAt >= file.pending.size() && !file.endOfText) {
    if (ReadAhead(file) != 0) return true;
  }
  return file.pendingAt >= file.pending.size();
}

std::int16_t WriteHostBytes(HostFile& file, std::string_view bytes) {
  if (file.descriptor < 0) return kErrorBadFileNumber;
  if (std::int16_t error = MakeRoom(file, -1, bytes.size()); error != 0) return error;
  return WriteAll(file, bytes, -1);
}

std::string HostLineStart(const HostFile& file) {
  struct stat status {};
  if (file.descriptor < 0 || Fstat(file.descriptor, file.path, status) != 0 || status.st_size == 0)
    return "";
  // The file is open to append only: its last byte is read through a second open of it.
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", file.descriptor);
  int reader = HostCall(HostStep::Open, file.path,
                        [&] { return open(self, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
  if (reader < 0) return "";
  char last = '\n';
  ssize_t got = HostCall(HostStep::Read, file.path,
                         [&] { return pread(reader, &last, 1, status.st_size - 1); });
  close(reader);
  if (got != 1 || last == '\n') return "";
  return last == '\r' ? "\n" : "\r\n";
}

// Records

std::int16_t ReadHostAt(HostFile& file, std::int64_t offset, std::size_t length,
                        std::string& bytes) {
  bytes.clear();
  if (file.descriptor < 0) return kErrorBadFileNumber;
  if (offset < 0) return kErrorInvalidArgument;
  if (RangeLocked(file.descriptor, F_RDLCK, offset, length)) return Busy(file.path);
  bytes.resize(length);
  std::size_t got = 0;
  while (got < length) {
    std::int16_t reopened;
    ssize_t piece = ReadAt(file, bytes.data() + got, length - got,
                           offset + static_cast<std::int64_t>(got), reopened);
    if (piece < 0) {
      int error = errno;
      bytes.clear();
      return reopened != 0 ? reopened : ReadFailure(file, error, offset, length, ReadCall(offset));
    }
    if (piece == 0) break;
    got += static_cast<std::size_t>(piece);
  }
  bytes.resize(got);
  return 0;
}

// A record written through a file that another program (a restore, LORD's maintenance, a door
// on another machine) has since replaced by rename would be lost without a word; it goes to the
// file the name holds now.
std::int16_t FollowReplacement(HostFile& file) {
  struct stat opened {};
  struct stat named {};
  if (Fstat(file.descriptor, file.path, opened) != 0 ||
      HostCall(HostStep::Look, file.path, [&] { return stat(file.path.c_str(), &named); }) != 0)
    return 0;
  if (opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) return 0;
  std::int64_t staleDeadline = -1;
  return ReopenStale(file, staleDeadline, ESTALE);
}

std::int16_t HostFileStillNamed(HostFile& file, bool& named) {
  named = false;
  if (file.descriptor < 0) return kErrorBadFileNumber;
  struct stat opened {};
  struct stat current {};
  if (Fstat(file.descriptor, file.path, opened) != 0) return CallFailed("fstat", errno, file.path);
  if (HostCall(
          HostStep::Look, file.path, [&] { return stat(file.path.c_str(), &current); },
          StaleCare::Again) != 0) {
    // Gone for the moment of another's rename: not the file written.
    return errno == ENOENT ? 0 : CallFailed("stat", errno, file.path);
  }
  named = opened.st_dev == current.st_dev && opened.st_ino == current.st_ino;
  return 0;
}

std::int16_t WriteHostAt(HostFile& file, std::int64_t offset, std::string_view bytes) {
  if (file.descriptor < 0) return kErrorBadFileNumber;
  if (offset < 0) return kErrorInvalidArgument;
  if (std::int16_t error = FollowReplacement(file); error != 0) return error;
  if (RangeLocked(file.descriptor, F_WRLCK, offset, bytes.size())) return Busy(file.path);
  if (std::int16_t error = MakeRoom(file, offset, bytes.size()); error != 0) return error;
  return WriteAll(file, bytes, offset);
}

std::int16_t HostFileLength(HostFile& file, std::int64_t& length) {
  length = 0;
  if (file.descriptor < 0) return kErrorBadFileNumber;
  struct stat status {};
  if (Fstat(file.descriptor, file.path, status) != 0) return CallFailed("fstat", errno, file.path);
  length = status.st_size;
  return 0;
}

// File systems that cannot sync (EINVAL) have nothing to wait for.
static std::int16_t Sync(int descriptor, bool dataOnly, const std::string& path) {
  int result = HostCall(HostStep::Sync, path,
                        [&] { return dataOnly ? fdatasync(descriptor) : fsync(descriptor); });
  if (result == 0 || errno == EINVAL) return 0;
  return CallFailed(dataOnly ? "fdatasync" : "fsync", errno, path);
}

// fdatasync makes the record durable, not seen by other machines: on a network file system
// they see it through their mount's settings and the reads that drop cached pages. A stale
// file is not opened again here: the bytes the sync should confirm went to the old file.
static std::int16_t SyncFile(HostFile& file, bool dataOnly) {
  if (file.descriptor < 0) return kErrorBadFileNumber;
  return Sync(file.descriptor, dataOnly, file.path);
}

std::int16_t SyncHostFile(HostFile& file) {
  return SyncFile(file, false);
}

std::int16_t SyncHostData(HostFile& file) {
  return SyncFile(file, true);
}

// Directory entries

std::int16_t DeleteHostFile(std::string_view dosPath) {
  std::string path;
  if (std::int16_t error = HostPath(dosPath, path); error != 0) return error;
  if (HostCall(HostStep::Remove, path, [&] { return unlink(path.c_str()); }) != 0)
    return CallFailed("unlink", errno, path);
  return 0;
}

// The call on the path as the run last found it, then, where nothing is there, on the path
// looked up afresh: the directory may have been renamed, or the name made in another case.
// 0 or -1 with errno; `looked` the lookup's error number.
template <typename Call>
static int OnFoundPath(std::string_view dosPath, std::string& path, std::int16_t& looked,
                       Call call) {
  looked = 0;
  bool kept = KeptHostPath(dosPath, path);
  if (kept) {
    int result = call();
    if (result == 0 || (errno != ENOENT && errno != ENOTDIR)) return result;
  }
  looked = HostPath(dosPath, path);
  if (looked != 0) return -1;
  if (path.empty()) {
    errno = ENOENT;
    return -1;
  }
  return call();
}

std::int16_t HostWritable(std::string_view dosPath) {
  std::string path;
  std::int16_t looked = 0;
  if (OnFoundPath(dosPath, path, looked, [&] {
        return HostCall(HostStep::Access, path,
                        [&] { return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS); });
      }) == 0)
    return 0;
  if (looked != 0) return looked;
  if (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY) {
    NoteHostFailure(kErrorPermissionDenied, "access", path, errno);
    return kErrorPermissionDenied;
  }
  return CallFailed("access", errno, path);
}

std::int16_t DeleteOwnHostFile(std::string_view dosPath) {
  std::string path;
  if (std::int16_t error = HostPathAsWritten(dosPath, path); error != 0) return error;
  // Looked at first: on a read-only file system even a name that is not there cannot be
  // unlinked.
  struct stat status {};
  if (HostCall(HostStep::Look, path, [&] { return lstat(path.c_str(), &status); }) != 0)
    return errno == ENOENT ? 0 : CallFailed("lstat", errno, path);
  if (HostCall(HostStep::Remove, path, [&] { return unlink(path.c_str()); }) != 0 &&
      errno != ENOENT)
    return CallFailed("unlink", errno, path);
  return 0;
}

// The new entry is on the disk once the rename returns.
std::int16_t RenameHostFile(std::string_view fromDosPath, std::string_view toDosPath) {
  std::string from;
  std::string to;
  if (std::int16_t error = HostPath(fromDosPath, from); error != 0) return error;
  if (std::int16_t error = HostPath(toDosPath, to); error != 0) return error;
  // The directory is opened first: once the rename is made, nothing may fail as if it
  // had not been.
  std::string directory = DirectoryOf(to);
  auto openDirectory = [&directory] {
    return open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  };
  int descriptor = HostCall(HostStep::Open, directory, openDirectory, StaleCare::Again);
  if (descriptor < 0) return CallFailed("open", errno, directory);
  if (HostCall(
          HostStep::Rename, to, [&] { return rename(from.c_str(), to.c_str()); },
          StaleCare::Again) != 0) {
    int error = errno;
    close(descriptor);
    return CallFailed("rename", error, from);
  }
  std::int64_t staleDeadline = -1;
  std::int16_t error;
  while ((error = Sync(descriptor, false, directory)) != 0 && PassingFailure(errno) &&
         StaleTimeLeft(staleDeadline, errno)) {
    int fresh = HostCall(HostStep::Open, directory, openDirectory);
    if (fresh >= 0) {
      close(descriptor);
      descriptor = fresh;
    }
  }
  unsyncedRename = {};
  if (error != 0) unsyncedRename.reason = HostFailureText(error);
  close(descriptor);
  return 0;
}

std::int16_t ChangeHostDirectory(std::string_view dosPath) {
  std::string path;
  std::int16_t looked = 0;
  int result = OnFoundPath(dosPath, path, looked, [&] {
    return HostCall(HostStep::Control, std::string(), [&] { return chdir(path.c_str()); });
  });
  if (result == 0) return 0;
  if (looked != 0) return looked;
  if (path.empty()) return kErrorPathNotFound;
  if (errno == ENOENT) return kErrorPathNotFound;
  return CallFailed("chdir", errno, path);
}

}  // namespace hestra
