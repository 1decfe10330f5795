// SPDX-License-Identifier: MIT
#include "platform/dos_paths.hpp"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "hestra/fixed_text.hpp"
#include "platform/clock.hpp"
#include "platform/error_numbers.hpp"
#include "platform/files.hpp"
#include "platform/host_call.hpp"
#include "platform/settings.hpp"

namespace hestra {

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

static std::int16_t LookFailed(const char* call, const std::string& path, int error) {
  NoteHostFailure(kErrorDeviceIO, call, path, error);
  return kErrorDeviceIO;
}

static int Look(const std::string& path, bool follow, struct stat& status) {
  return HostCall(
      HostStep::Look, path,
      [&] {
        status = {};
        return follow ? stat(path.c_str(), &status) : lstat(path.c_str(), &status);
      },
      StaleCare::Again);
}

// 0 with what the lstat found, or 57 when the disk failed to say.
static std::int16_t LookAtEntry(const std::string& path, FinalLook& look) {
  look.made = true;
  int result = Look(path, false, look.status);
  look.exists = result == 0;
  return look.exists || NotThere(errno) ? 0 : LookFailed("lstat", path, errno);
}

void ExpectHostNames(std::vector<std::string> names) {
  for (std::string& name : names) name = UpperCase(name);
  expectedNames = std::move(names);
}

constexpr std::size_t kResolvedNamesKept = 64;
// An expected name a listing did not find is taken as absent for the moments of a start, not
// for the visit: another program may make it meanwhile.
constexpr std::int64_t kAbsenceKnownMillis = 5000;

static void KeepResolved(const std::string& directory, std::string_view component,
                         const std::string& found) {
  if (directory.empty() || directory[0] != '/') return;  // the working directory may change
  std::string key = UpperCase(component);
  std::int64_t absentUntil = found.empty() ? MonotonicMillis() + kAbsenceKnownMillis : 0;
  for (ResolvedName& named : resolvedNames) {
    if (named.directory == directory && named.component == key) {
      named.found = found;
      named.absentUntil = absentUntil;
      return;
    }
  }
  if (resolvedNames.size() >= kResolvedNamesKept) resolvedNames.erase(resolvedNames.begin());
  resolvedNames.push_back({directory, key, found, absentUntil});
}

// One listing of the directory for FindIgnoringCase: 0, or the errno of the opendir (with
// `opened` false) or of a readdir. The other names the run expects that it finds there are
// kept for their own lookups.
static int ListIgnoringCase(const std::string& listed, std::string_view component,
                            std::string& found, bool& opened) {
  found.clear();
  opened = false;
  std::vector<std::string> others(expectedNames.size());  // each expected name, as on disk
  DIR* listing = nullptr;
  if (HostCall(HostStep::ListDirectory, listed, [&] {
        listing = opendir(listed.c_str());
        return listing == nullptr ? -1 : 0;
      }) != 0)
    return errno;
  opened = true;
  bool any = false;
  for (;;) {
    struct dirent* entry = nullptr;
    // The end of the listing is a null entry with errno untouched.
    if (HostCall(HostStep::ListDirectory, listed, [&] {
          errno = 0;
          entry = readdir(listing);
          return entry == nullptr && errno != 0 ? -1 : 0;
        }) != 0) {
      int error = errno;
      closedir(listing);
      found.clear();
      return error;
    }
    if (entry == nullptr) break;
    std::string_view name = entry->d_name;
    if (SameIgnoringCase(name, component)) {
      if (!any || name < found) found = name;
      any = true;
      continue;
    }
    for (std::size_t at = 0; at < expectedNames.size(); ++at) {
      if (SameIgnoringCase(name, expectedNames[at]) && (others[at].empty() || name < others[at]))
        others[at] = name;
    }
  }
  closedir(listing);
  if (!any) found.clear();
  std::string directory = listed == "." ? "" : listed;
  for (std::size_t at = 0; at < expectedNames.size(); ++at) {
    if (!SameIgnoringCase(expectedNames[at], component))
      KeepResolved(directory, expectedNames[at], others[at]);
  }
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
    if (PassingFailure(error) && StaleTimeLeft(staleDeadline, error)) continue;
    if (!opened && NotThere(error)) return 0;
    return LookFailed(opened ? "readdir" : "opendir", listed, error);
  }
}

// 0 with `found` set when a kept name is still there; a disk that fails to say is 57.
// `absent` when a listing a moment ago found the name in no case.
static std::int16_t FindResolved(const std::string& directory, std::string_view component,
                                 std::string& found, FinalLook& look, bool& absent) {
  absent = false;
  std::string key = UpperCase(component);
  for (auto named = resolvedNames.begin(); named != resolvedNames.end(); ++named) {
    if (named->component != key || named->directory != directory) continue;
    if (named->found.empty()) {
      absent = MonotonicMillis() < named->absentUntil;
      resolvedNames.erase(named);  // taken once: the name is made next, or looked for again
      return 0;
    }
    if (std::int16_t error = LookAtEntry(directory + named->found, look); error != 0) return error;
    if (!look.exists) {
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
                                 std::string& found, FinalLook& look) {
  for (const std::string& spelling : {UpperCase(component), LowerCase(component)}) {
    if (spelling == component) continue;
    if (std::int16_t error = LookAtEntry(directory + spelling, look); error != 0) return error;
    if (look.exists) {
      found = spelling;
      return 0;
    }
  }
  return 0;
}

// 0, with `found` empty when the directory has no such name, or 57 when the disk fails to say.
// `look` is the lstat of the name found, when one was made.
static std::int16_t FindName(const std::string& directory, std::string_view component,
                             std::string& found, FinalLook& look) {
  found.clear();
  bool absent = false;
  if (std::int16_t error = FindResolved(directory, component, found, look, absent);
      error != 0 || !found.empty() || absent)
    return error;
  if (std::int16_t error = FindSpelling(directory, component, found, look);
      error != 0 || !found.empty())
    return error;
  look = FinalLook{};
  if (std::int16_t error = FindIgnoringCase(directory, component, found); error != 0) return error;
  if (!found.empty()) KeepResolved(directory, component, found);
  return 0;
}

// Appends the component to `resolved`: as written when it is there so, else the name it has
// on disk, else as written, and nothing below it is looked up (`lookingUp` false). `look`
// is the lstat of what was appended, when one was made.
static std::int16_t ResolveComponent(std::string& resolved, std::string_view component,
                                     bool& lookingUp, FinalLook& look) {
  look = FinalLook{};
  if (!resolved.empty() && resolved.back() != '/') resolved += '/';
  if (!lookingUp || component == "." || component == "..") {
    resolved += component;
    return 0;
  }
  std::string written = resolved + std::string(component);
  if (std::int16_t error = LookAtEntry(written, look); error != 0) return error;
  if (look.exists) {
    resolved = std::move(written);
    return 0;
  }
  FinalLook missed = look;
  std::string found;
  if (std::int16_t error = FindName(resolved, component, found, look); error != 0) return error;
  if (!found.empty()) {
    resolved += found;
    return 0;
  }
  resolved = std::move(written);
  look = missed;
  lookingUp = false;
  return 0;
}

// Resolves every component of the path before `end` onto `resolved`.
static std::int16_t ResolveComponents(const std::string& path, std::size_t end,
                                      std::string& resolved, bool& lookingUp, FinalLook& look) {
  resolved = !path.empty() && path[0] == '/' ? "/" : "";
  std::size_t at = 0;
  while (at < end) {
    std::size_t slash = std::min(path.find('/', at), end);
    std::string_view component = std::string_view(path).substr(at, slash - at);
    at = slash + 1;
    if (component.empty()) continue;
    if (std::int16_t error = ResolveComponent(resolved, component, lookingUp, look); error != 0)
      return error;
  }
  return 0;
}

constexpr std::size_t kResolvedDirectoriesKept = 32;

// The same directory however it is written: capitals, and one "/" where there are several.
static std::string DirectoryKey(std::string_view directory) {
  std::string key;
  for (char c : UpperCase(directory)) {
    if (c != '/' || key.empty() || key.back() != '/') key += c;
  }
  return key;
}

static std::string WithSlash(std::string directory) {
  if (directory.empty() || directory.back() != '/') directory += '/';
  return directory;
}

// The directory part of the path (up to its last "/", "" when it has none) resolved, kept for
// the run when it is absolute and every component of it is there.
static std::int16_t ResolveDirectory(const std::string& path, const std::string& directory,
                                     std::string& resolved, bool& lookingUp) {
  FinalLook look;
  if (std::int16_t error = ResolveComponents(path, directory.size(), resolved, lookingUp, look);
      error != 0)
    return error;
  if (!lookingUp || directory.empty() || directory[0] != '/') return 0;
  if (resolvedDirectories.size() >= kResolvedDirectoriesKept)
    resolvedDirectories.erase(resolvedDirectories.begin());
  resolvedDirectories.push_back({DirectoryKey(directory), WithSlash(resolved)});
  return 0;
}

// Whether the directory's key is the kept one, read as DirectoryKey writes it, with no copy.
static bool HasKey(std::string_view directory, std::string_view key) {
  std::size_t at = 0;
  char previous = 0;
  for (char c : directory) {
    if (c == '/' && previous == '/') continue;
    previous = c;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (at >= key.size() || key[at] != c) return false;
    ++at;
  }
  return at == key.size();
}

static std::vector<ResolvedDirectory>::iterator KeptDirectory(std::string_view directory) {
  return std::find_if(
      resolvedDirectories.begin(), resolvedDirectories.end(),
      [directory](const ResolvedDirectory& kept) { return HasKey(directory, kept.dosDirectory); });
}

static std::int16_t Finish(const std::string& path, std::string& resolved, FinalLook& look,
                           std::string& hostPath) {
  if (path.size() > 1 && path.back() == '/' && resolved.back() != '/') {
    resolved += '/';
    look = FinalLook{};  // the lstat was of the name without it, which is not followed
  }
  hostPath = resolved;
  return 0;
}

// Taken once, by the lookup that comes next, whatever its path.
static bool TakeRecentLook(std::string_view dosPath, std::string& hostPath, FinalLook& look) {
  if (recentLook.dosPath.empty()) return false;
  bool taken = recentLook.dosPath == dosPath && MonotonicMillis() - recentLook.madeAt <= 1;
  if (taken) {
    hostPath = std::move(recentLook.hostPath);
    look = recentLook.look;
  }
  recentLook = RecentLook{};
  return taken;
}

// The DOS path as Linux writes it, a drive mapped, split into its directory (up to its last
// "/") and its last component; false for a drive that is not mapped.
struct SplitPath {
  std::string path;
  std::size_t end = 0;  // of the last component, before any "/" after it
  std::string directory;
  std::string_view last;
};

static bool SplitDosPath(std::string_view dosPath, SplitPath& split) {
  std::string& path = split.path;
  path = TrimBlanks(dosPath);
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    char drive = path[0] >= 'a' ? static_cast<char>(path[0] - 'a' + 'A') : path[0];
    const std::string& mapped = settings.drives[static_cast<std::size_t>(drive - 'A')];
    if (mapped.empty()) return false;
    path = mapped + "/" + path.substr(2);
  }
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  std::size_t slash = end == 0 ? std::string::npos : path.rfind('/', end - 1);
  split.end = end;
  split.directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  split.last = std::string_view(path).substr(split.directory.size(), end - split.directory.size());
  return true;
}

std::int16_t HostPathLooked(std::string_view dosPath, std::string& hostPath, FinalLook& look) {
  look = FinalLook{};
  if (TakeRecentLook(dosPath, hostPath, look)) return 0;
  SplitPath split;
  if (!SplitDosPath(dosPath, split)) return kErrorPathNotFound;
  const std::string& path = split.path;
  std::size_t end = split.end;
  const std::string& directory = split.directory;
  // The last component is looked up on its own, in its directory as this run found it.
  std::string_view last = split.last;

  std::string resolved;
  bool lookingUp = true;
  // A directory named itself, as the run found it: one look that it is still there.
  if (!last.empty() && path[0] == '/') {
    auto named = KeptDirectory(path.substr(0, end) + "/");
    if (named != resolvedDirectories.end()) {
      resolved = named->hostDirectory.substr(0, named->hostDirectory.size() - 1);
      if (std::int16_t error = LookAtEntry(resolved, look); error != 0) return error;
      if (look.exists) return Finish(path, resolved, look, hostPath);
      resolvedDirectories.erase(named);
    }
  }
  auto kept = KeptDirectory(directory);
  bool hit = kept != resolvedDirectories.end();
  bool missedInKept = false;
  std::string keptDirectory;
  if (hit) {
    resolved = kept->hostDirectory;
    if (!last.empty()) {
      if (std::int16_t error = ResolveComponent(resolved, last, lookingUp, look); error != 0)
        return error;
    }
    // Not there: the directory may have been renamed, or another spelling of it made.
    missedInKept = !lookingUp;
    if (missedInKept) {
      keptDirectory = kept->hostDirectory;
      resolvedDirectories.erase(kept);
    }
  }
  if (!hit || missedInKept) {
    FinalLook missed = look;
    std::string missedPath = resolved;
    lookingUp = true;
    if (std::int16_t error = ResolveDirectory(path, directory, resolved, lookingUp); error != 0)
      return error;
    if (missedInKept && lookingUp && WithSlash(resolved) == keptDirectory) {
      // The same directory as the kept one, where the name was just looked for.
      resolved = std::move(missedPath);
      look = missed;
    } else if (!last.empty()) {
      if (std::int16_t error = ResolveComponent(resolved, last, lookingUp, look); error != 0)
        return error;
    }
  }
  return Finish(path, resolved, look, hostPath);
}

bool KeptHostPath(std::string_view dosPath, std::string& hostPath) {
  recentLook = RecentLook{};
  SplitPath split;
  if (!SplitDosPath(dosPath, split) || split.last.empty() || split.path[0] != '/') return false;
  bool slashAfter = split.path.size() > 1 && split.path.back() == '/';
  auto named = KeptDirectory(split.path.substr(0, split.end) + "/");
  if (named != resolvedDirectories.end()) {
    hostPath = named->hostDirectory;
    if (!slashAfter) hostPath.pop_back();
    return true;
  }
  auto kept = KeptDirectory(split.directory);
  if (kept == resolvedDirectories.end()) return false;
  // A name a listing found in another case is taken as it was found.
  std::string key = UpperCase(split.last);
  std::string name(split.last);
  for (const ResolvedName& resolved : resolvedNames) {
    if (resolved.directory == kept->hostDirectory && resolved.component == key &&
        !resolved.found.empty())
      name = resolved.found;
  }
  hostPath = kept->hostDirectory + name + (slashAfter ? "/" : "");
  return true;
}

std::int16_t HostPathAsWritten(std::string_view dosPath, std::string& hostPath) {
  std::string written(dosPath);
  std::size_t cut = written.find_last_of("\\/");
  if (cut == std::string::npos) {
    hostPath = written;
    return 0;
  }
  if (std::int16_t error = HostPath(written.substr(0, cut + 1), hostPath); error != 0) return error;
  if (!hostPath.empty() && hostPath.back() != '/') hostPath += '/';
  hostPath += written.substr(cut + 1);
  return 0;
}

std::int16_t HostPath(std::string_view dosPath, std::string& hostPath) {
  FinalLook look;
  return HostPathLooked(dosPath, hostPath, look);
}

std::int16_t LookUpHostFile(std::string_view dosPath, bool& exists) {
  exists = false;
  std::string path;
  FinalLook look;
  std::int16_t error = HostPathLooked(dosPath, path, look);
  if (error == kErrorPathNotFound) return 0;
  if (error != 0 || path.empty()) return error;
  if (look.made) recentLook = RecentLook{std::string(dosPath), path, look, MonotonicMillis()};
  // The lookup's own lstat answers but for a link, which is followed.
  if (look.made && !(look.exists && S_ISLNK(look.status.st_mode))) {
    exists = look.exists;
    return 0;
  }
  struct stat status {};
  int result = Look(path, true, status);
  exists = result == 0;
  return exists || NotThere(errno) ? 0 : LookFailed("stat", path, errno);
}

bool HostFileExists(std::string_view dosPath) {
  bool exists = false;
  return LookUpHostFile(dosPath, exists) == 0 && exists;
}

}  // namespace hestra
