// SPDX-License-Identifier: MIT
#include "platform/dos_paths.hpp"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "base/fixed_text.hpp"
#include "platform/error_numbers.hpp"
#include "platform/fault_seam.hpp"
#include "platform/files.hpp"
#include "platform/settings.hpp"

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

// Reasons a name is simply not there; any other failure to look (EIO, ESTALE) is the disk's.
static bool NotThere(int error) {
  return error == ENOENT || error == ENOTDIR || error == EACCES || error == ELOOP ||
         error == ENAMETOOLONG;
}

static std::int16_t LookFailed(const std::string& path, int error) {
  NoteHostFailure(kErrorDeviceIO, path, error);
  return kErrorDeviceIO;
}

// stat or lstat, EINTR retried, ESTALE for the file layer's few seconds; a fault planted by a
// test counts as the call's.
static int Look(const std::string& path, bool follow) {
  std::int64_t staleDeadline = -1;
  for (;;) {
    struct stat status {};
    int result;
    if (int fault = HostFault(HostStep::Look, path); fault != 0) {
      errno = fault;
      result = -1;
    } else {
      result = follow ? stat(path.c_str(), &status) : lstat(path.c_str(), &status);
    }
    if (result == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != ESTALE) return result;
    if (!StaleTimeLeft(staleDeadline)) {
      errno = ESTALE;
      return result;
    }
  }
}

// 0 with `exists`, or 57 when the disk failed to say.
static std::int16_t EntryExists(const std::string& path, bool& exists) {
  int result = Look(path, false);
  exists = result == 0;
  return exists || NotThere(errno) ? 0 : LookFailed(path, errno);
}

// One listing of the directory for FindIgnoringCase: 0, or the errno of the opendir (with
// `opened` false) or of a readdir.
static int ListIgnoringCase(const std::string& listed, std::string_view component,
                            std::string& found, bool& opened) {
  found.clear();
  opened = false;
  DIR* listing;
  for (;;) {
    if (int fault = HostFault(HostStep::ListDirectory, listed); fault != 0) {
      errno = fault;
      listing = nullptr;
    } else {
      listing = opendir(listed.c_str());
    }
    if (listing != nullptr || errno != EINTR) break;
  }
  if (listing == nullptr) return errno;
  opened = true;
  bool any = false;
  for (;;) {
    errno = 0;
    struct dirent* entry = nullptr;
    if (int fault = HostFault(HostStep::ListDirectory, listed); fault != 0) {
      errno = fault;
    } else {
      entry = readdir(listing);
    }
    if (entry == nullptr) {
      if (errno == EINTR) continue;
      if (errno == 0) break;
      int error = errno;
      closedir(listing);
      found.clear();
      return error;
    }
    std::string_view name = entry->d_name;
    if (SameIgnoringCase(name, component) && (!any || name < found)) {
      found = name;
      any = true;
    }
  }
  closedir(listing);
  if (!any) found.clear();
  return 0;
}

// The entry of the directory whose name equals the component but for case; the first
// in name order when there are several, so the choice does not change between runs.
// 0, with `found` empty when there is none, or 57 when the directory cannot be read.
// A stale directory is listed again from its start for the file layer's few seconds.
static std::int16_t FindIgnoringCase(const std::string& directory, std::string_view component,
                                     std::string& found) {
  std::string listed = directory.empty() ? "." : directory;
  std::int64_t staleDeadline = -1;
  for (;;) {
    bool opened = false;
    int error = ListIgnoringCase(listed, component, found, opened);
    if (error == 0) return 0;
    if (error == ESTALE && StaleTimeLeft(staleDeadline)) continue;
    if (!opened && NotThere(error)) return 0;
    return LookFailed(listed, error);
  }
}

constexpr std::size_t kResolvedNamesKept = 64;

// 0 with `found` set when a kept name is still there; a disk that fails to say is 57.
static std::int16_t FindResolved(const std::string& directory, std::string_view component,
                                 std::string& found) {
  std::string key = UpperCase(component);
  for (auto named = resolvedNames.begin(); named != resolvedNames.end(); ++named) {
    if (named->component != key || named->directory != directory) continue;
    bool exists = false;
    if (std::int16_t error = EntryExists(directory + named->found, exists); error != 0)
      return error;
    if (!exists) {
      resolvedNames.erase(named);
      return 0;
    }
    found = named->found;
    return 0;
  }
  return 0;
}

static std::string LowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// Before a listing, whose cost grows with the directory, the two spellings a name mostly
// has: all capitals (of a name's spellings the first in name order, as the listing picks)
// and all small letters (as Linux names are mostly written).
static std::int16_t FindSpelling(const std::string& directory, std::string_view component,
                                 std::string& found) {
  for (const std::string& spelling : {UpperCase(component), LowerCase(component)}) {
    if (spelling == component) continue;
    bool exists = false;
    if (std::int16_t error = EntryExists(directory + spelling, exists); error != 0) return error;
    if (exists) {
      found = spelling;
      return 0;
    }
  }
  return 0;
}

// 0, with `found` empty when the directory has no such name, or 57 when the disk fails to say.
static std::int16_t FindName(const std::string& directory, std::string_view component,
                             std::string& found) {
  found.clear();
  if (std::int16_t error = FindResolved(directory, component, found); error != 0 || !found.empty())
    return error;
  if (std::int16_t error = FindSpelling(directory, component, found); error != 0 || !found.empty())
    return error;
  if (std::int16_t error = FindIgnoringCase(directory, component, found); error != 0) return error;
  if (found.empty()) return 0;
  if (directory.empty() || directory[0] != '/') return 0;  // the working directory may change
  if (resolvedNames.size() >= kResolvedNamesKept) resolvedNames.erase(resolvedNames.begin());
  resolvedNames.push_back({directory, UpperCase(component), found});
  return 0;
}

std::int16_t HostPath(std::string_view dosPath, std::string& hostPath) {
  std::string path = TrimBlanks(dosPath);
  std::replace(path.begin(), path.end(), '\\', '/');

  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    char drive = path[0] >= 'a' ? static_cast<char>(path[0] - 'a' + 'A') : path[0];
    const std::string& mapped = settings.drives[static_cast<std::size_t>(drive - 'A')];
    if (mapped.empty()) return kErrorPathNotFound;
    path = mapped + "/" + path.substr(2);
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
    bool exists = false;
    if (lookingUp && component != "." && component != "..") {
      if (std::int16_t error = EntryExists(resolved + std::string(component), exists); error != 0)
        return error;
    }
    if (!lookingUp || component == "." || component == ".." || exists) {
      resolved += component;
      continue;
    }
    std::string found;
    if (std::int16_t error = FindName(resolved, component, found); error != 0) return error;
    if (!found.empty()) {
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

std::int16_t LookUpHostFile(std::string_view dosPath, bool& exists) {
  exists = false;
  std::string path;
  std::int16_t error = HostPath(dosPath, path);
  if (error == kErrorPathNotFound) return 0;
  if (error != 0 || path.empty()) return error;
  int result = Look(path, true);
  exists = result == 0;
  return exists || NotThere(errno) ? 0 : LookFailed(path, errno);
}

bool HostFileExists(std::string_view dosPath) {
  bool exists = false;
  return LookUpHostFile(dosPath, exists) == 0 && exists;
}
