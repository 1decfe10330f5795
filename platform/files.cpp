#include "platform/files.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.hpp"

OpenHostFiles openHostFiles;

// Paths

static bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

static bool EntryExists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

// The entry of the directory whose name equals the component but for case; the first
// in name order when there are several, so the choice does not change between runs.
static bool FindIgnoringCase(const std::string& directory, std::string_view component,
                             std::string& found) {
  DIR* listing = opendir(directory.empty() ? "." : directory.c_str());
  if (listing == nullptr) return false;
  bool any = false;
  while (struct dirent* entry = readdir(listing)) {
    std::string_view name = entry->d_name;
    if (SameIgnoringCase(name, component) && (!any || name < found)) {
      found = name;
      any = true;
    }
  }
  closedir(listing);
  return any;
}

std::int16_t HostPath(std::string_view dosPath, std::string& hostPath) {
  std::size_t begin = dosPath.find_first_not_of(' ');
  std::size_t end = dosPath.find_last_not_of(' ');
  std::string path;
  if (begin != std::string_view::npos) path = dosPath.substr(begin, end - begin + 1);
  std::replace(path.begin(), path.end(), '\\', '/');

  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    char drive = path[0] >= 'a' ? static_cast<char>(path[0] - 'a' + 'A') : path[0];
    std::string variable = std::string("HESTRA_DRIVE_") + drive;
    const char* mapped = std::getenv(variable.c_str());
    if (mapped == nullptr || *mapped == '\0') return kErrorPathNotFound;
    path = std::string(mapped) + "/" + path.substr(2);
  }

  std::string resolved = !path.empty() && path[0] == '/' ? "/" : "";
  bool lookingUp = true;  // false once a component is missing: nothing below it exists
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    std::string_view component = std::string_view(path).substr(at, slash - at);
    at = slash + 1;
    if (component.empty()) continue;
    if (!resolved.empty() && resolved.back() != '/') resolved += '/';
    if (!lookingUp || component == "." || component == ".." ||
        EntryExists(resolved + std::string(component))) {
      resolved += component;
      continue;
    }
    std::string found;
    if (FindIgnoringCase(resolved, component, found)) {
      resolved += found;
    } else {
      resolved += component;
      lookingUp = false;
    }
  }
  if (path.size() > 1 && path.back() == '/' && resolved.back() != '/') resolved += '/';
  hostPath = resolved;
  return 0;
}

bool HostFileExists(std::string_view dosPath) {
  std::string path;
  if (HostPath(dosPath, path) != 0 || path.empty()) return false;
  struct stat status {};
  return stat(path.c_str(), &status) == 0;
}

// Error numbers

static bool ParentExists(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return true;
  std::string parent = slash == 0 ? "/" : path.substr(0, slash);
  struct stat status {};
  return stat(parent.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

static std::int16_t ErrorNumberOf(int error, const std::string& path) {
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
      return kErrorAccess;
  }
}

// Opening and closing

// A file's contents under /proc, read whole; false when it cannot be read.
static bool ReadProcFile(const std::string& path, std::string& text) {
  text.clear();
  int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  char chunk[4096];
  for (;;) {
    ssize_t got = read(descriptor, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      close(descriptor);
      return got == 0;
    }
    text.append(chunk, static_cast<std::size_t>(got));
  }
}

// A flock lock as the kernel lists it: "1: FLOCK  ADVISORY  WRITE 4711 fe:00:1234 0 EOF",
// the device as hexadecimal major and minor, then the inode.
struct FlockHolder {
  bool exclusive = false;
  long pid = 0;
  bool operator==(const FlockHolder&) const = default;
};

// The flock locks held on the file that conflict with an open: for one that writes any,
// for one that only reads LOCK_EX. A request still waiting ("1: -> FLOCK ...") holds nothing.
static void ConflictingFlocks(std::string_view text, std::string_view prefix,
                              const struct stat& file, bool writing,
                              std::vector<FlockHolder>& holders) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(at, end - at));
    at = end + 1;
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    char type[16];
    char access[16];
    long pid = 0;
    unsigned deviceMajor = 0;
    unsigned deviceMinor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(line.c_str() + prefix.size(), "%*d: %15s %*s %15s %ld %x:%x:%llu", type, access,
                    &pid, &deviceMajor, &deviceMinor, &inode) != 6) {
      continue;
    }
    if (std::strcmp(type, "FLOCK") != 0 || deviceMajor != major(file.st_dev) ||
        deviceMinor != minor(file.st_dev) || inode != file.st_ino) {
      continue;
    }
    bool exclusive = std::strcmp(access, "READ") != 0;
    if (writing || exclusive) holders.push_back(FlockHolder{exclusive, pid});
  }
}

// Every descriptor of this process on the file lists the locks held through its open file
// description in its fdinfo: those are this process's own, not another's.
static void LeaveOutOwnFlocks(const struct stat& file, bool writing,
                              std::vector<FlockHolder>& holders) {
  DIR* listing = opendir("/proc/self/fd");
  if (listing == nullptr) return;
  while (struct dirent* entry = readdir(listing)) {
    char* rest = nullptr;
    long descriptor = std::strtol(entry->d_name, &rest, 10);
    if (rest == entry->d_name || *rest != '\0' || descriptor == dirfd(listing)) continue;
    struct stat status {};
    if (fstat(static_cast<int>(descriptor), &status) != 0 || status.st_dev != file.st_dev ||
        status.st_ino != file.st_ino) {
      continue;
    }
    std::string text;
    if (!ReadProcFile("/proc/self/fdinfo/" + std::string(entry->d_name), text)) continue;
    std::vector<FlockHolder> own;
    ConflictingFlocks(text, "lock:\t", file, writing, own);
    for (const FlockHolder& lock : own) {
      auto same = std::find(holders.begin(), holders.end(), lock);
      if (same != holders.end()) holders.erase(same);
    }
  }
  closedir(listing);
}

// flock has no query. Taking one for an instant to see whether it is free is no answer:
// another door that looks at the same moment sees that instant as a held lock. The kernel's
// list of locks answers without taking any (it leaves out the locks of processes outside this
// one's pid namespace); only where it cannot be read is the lock tried.
static bool FlockedByOthers(int descriptor, const struct stat& file, bool writing) {
  std::string locks;
  if (!ReadProcFile("/proc/locks", locks)) {
    if (flock(descriptor, (writing ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      return errno == EWOULDBLOCK;
    }
    flock(descriptor, LOCK_UN);
    return false;
  }
  std::vector<FlockHolder> holders;
  ConflictingFlocks(locks, "", file, writing, holders);
  if (!holders.empty()) LeaveOutOwnFlocks(file, writing, holders);
  return !holders.empty();
}

static bool HeldByOthers(int descriptor, const struct stat& file, bool writing) {
  struct flock probe {};
  probe.l_type = writing ? F_WRLCK : F_RDLCK;
  probe.l_whence = SEEK_SET;
  // OFD probes see the record locks of every other open file description, ours included.
  if (fcntl(descriptor, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) return true;
  return FlockedByOthers(descriptor, file, writing);
}

std::int16_t OpenHostFile(std::string_view dosPath, HostAccess access, HostFile& file) {
  file = HostFile{};
  std::string path;
  if (std::int16_t error = HostPath(dosPath, path); error != 0) return error;
  if (path.empty()) return kErrorFileNotFound;

  int flags = O_CLOEXEC;
  switch (access) {
    case HostAccess::Read:
      flags |= O_RDONLY;
      break;
    case HostAccess::ReadOrCreate:
      flags |= O_RDONLY | O_CREAT;
      break;
    case HostAccess::Write:
      flags |= O_WRONLY | O_CREAT;  // emptied below, once it is known not to be busy
      break;
    case HostAccess::Append:
      flags |= O_WRONLY | O_CREAT | O_APPEND;
      break;
    case HostAccess::ReadWrite:
      flags |= O_RDWR | O_CREAT;
      break;
  }
  int descriptor = open(path.c_str(), flags, 0666);
  if (descriptor < 0) return ErrorNumberOf(errno, path);

  struct stat status {};
  if (fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode)) {
    close(descriptor);
    return kErrorAccess;
  }
  bool writing = access != HostAccess::Read && access != HostAccess::ReadOrCreate;
  if (HeldByOthers(descriptor, status, writing)) {
    close(descriptor);
    return kErrorPermissionDenied;
  }
  if (access == HostAccess::Write && ftruncate(descriptor, 0) != 0) {
    int error = errno;
    close(descriptor);
    return ErrorNumberOf(error, path);
  }
  file.descriptor = descriptor;
  file.path = path;
  openHostFiles.descriptors.push_back(descriptor);
  return 0;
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

// Text

static constexpr char kDosEndOfFile = 26;

static std::int16_t ReadAhead(HostFile& file) {
  if (file.endOfText) return 0;
  if (file.pendingAt > 0) {
    file.pending.erase(0, file.pendingAt);
    file.pendingAt = 0;
  }
  char chunk[4096];
  ssize_t got;
  do {
    got = read(file.descriptor, chunk, sizeof chunk);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return ErrorNumberOf(errno, file.path);
  std::string_view piece(chunk, static_cast<std::size_t>(got));
  std::size_t stop = piece.find(kDosEndOfFile);
  if (got == 0 || stop != std::string_view::npos) file.endOfText = true;
  file.pending += piece.substr(0, stop);
  return 0;
}

std::int16_t ReadHostLine(HostFile& file, std::string& line) {
  if (file.descriptor < 0) return kErrorBadFileNumber;
  std::size_t scanned = 0;  // bytes after pendingAt known to hold no line end
  for (;;) {
    std::size_t stop = file.pending.find_first_of("\r\n", file.pendingAt + scanned);
    // A CR at the end of what is there may be the first half of a CR LF.
    bool waitForMore = stop == std::string::npos ||
                       (file.pending[stop] == '\r' && stop + 1 == file.pending.size());
    if (!waitForMore || file.endOfText) {
      if (stop == std::string::npos) {
        if (file.pendingAt >= file.pending.size()) return kErrorPastEndOfFile;
        stop = file.pending.size();
      }
      line.assign(file.pending, file.pendingAt, stop - file.pendingAt);
      std::size_t next = stop + 1;
      if (file.pending.compare(stop, 2, "\r\n") == 0) ++next;
      file.pendingAt = std::min(next, file.pending.size());
      return 0;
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
  while (!bytes.empty()) {
    ssize_t put = write(file.descriptor, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return ErrorNumberOf(errno, file.path);
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return 0;
}

// Records

std::int16_t ReadHostAt(HostFile& file, std::int64_t offset, std::size_t length,
                        std::string& bytes) {
  bytes.clear();
  if (file.descriptor < 0) return kErrorBadFileNumber;
  if (offset < 0) return kErrorInvalidArgument;
  bytes.resize(length);
  std::size_t got = 0;
  while (got < length) {
    ssize_t piece = pread(file.descriptor, bytes.data() + got, length - got,
                          static_cast<off_t>(offset + static_cast<std::int64_t>(got)));
    if (piece < 0 && errno == EINTR) continue;
    if (piece < 0) {
      bytes.clear();
      return ErrorNumberOf(errno, file.path);
    }
    if (piece == 0) break;
    got += static_cast<std::size_t>(piece);
  }
  bytes.resize(got);
  return 0;
}

// A record that grows the file gets its space before a byte of it is written: on a full
// disk it is then not written at all, where a short write would leave half a record.
// File systems without fallocate write as before.
static std::int16_t ReserveGrowth(const HostFile& file, std::int64_t offset, std::size_t length) {
  struct stat status {};
  if (fstat(file.descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  if (offset + static_cast<std::int64_t>(length) <= status.st_size) return 0;
  if (fallocate(file.descriptor, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                static_cast<off_t>(length)) == 0) {
    return 0;
  }
  return errno == ENOSPC || errno == EDQUOT ? kErrorDiskFull : 0;
}

std::int16_t WriteHostAt(HostFile& file, std::int64_t offset, std::string_view bytes) {
  if (file.descriptor < 0) return kErrorBadFileNumber;
  if (offset < 0) return kErrorInvalidArgument;
  if (std::int16_t error = ReserveGrowth(file, offset, bytes.size()); error != 0) return error;
  while (!bytes.empty()) {
    ssize_t put = pwrite(file.descriptor, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return ErrorNumberOf(errno, file.path);
    bytes.remove_prefix(static_cast<std::size_t>(put));
    offset += put;
  }
  return 0;
}

std::int16_t HostFileLength(HostFile& file, std::int64_t& length) {
  length = 0;
  if (file.descriptor < 0) return kErrorBadFileNumber;
  struct stat status {};
  if (fstat(file.descriptor, &status) != 0) return ErrorNumberOf(errno, file.path);
  length = status.st_size;
  return 0;
}

std::int16_t SyncHostFile(HostFile& file) {
  if (file.descriptor < 0) return kErrorBadFileNumber;
  if (fsync(file.descriptor) != 0 && errno != EINVAL) return ErrorNumberOf(errno, file.path);
  return 0;
}

// Directory entries

std::int16_t DeleteHostFile(std::string_view dosPath) {
  std::string path;
  if (std::int16_t error = HostPath(dosPath, path); error != 0) return error;
  if (unlink(path.c_str()) != 0) return ErrorNumberOf(errno, path);
  return 0;
}

std::int16_t RenameHostFile(std::string_view fromDosPath, std::string_view toDosPath) {
  std::string from;
  std::string to;
  if (std::int16_t error = HostPath(fromDosPath, from); error != 0) return error;
  if (std::int16_t error = HostPath(toDosPath, to); error != 0) return error;
  struct stat replaced {};
  if (stat(to.c_str(), &replaced) == 0) chmod(from.c_str(), replaced.st_mode & 07777);
  if (rename(from.c_str(), to.c_str()) != 0) return ErrorNumberOf(errno, from);
  return 0;
}

std::int16_t ChangeHostDirectory(std::string_view dosPath) {
  std::string path;
  if (std::int16_t error = HostPath(dosPath, path); error != 0) return error;
  if (path.empty()) return kErrorPathNotFound;
  if (chdir(path.c_str()) != 0)
    return errno == ENOENT ? kErrorPathNotFound : ErrorNumberOf(errno, path);
  return 0;
}
