// SPDX-License-Identifier: MIT
#include "platform/dos_paths.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include <vector>

#include "base/fixed_text.hpp"
#include "platform/error_numbers.hpp"
#include "platform/fault_seam.hpp"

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
  if (HostFault(HostStep::ListDirectory) != 0) return false;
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

// Names found by reading their directory this run, so that the directories on the way of
// every open are read once, not on each open. An entry is used only while its name is still
// there; a name not in it, or gone since, reads the directory again.
struct ResolvedName {
  std::string directory;  // as resolved, with its "/"
  std::string component;  // in capitals: the same entry for any spelling
  std::string found;      // as on disk
};
constexpr std::size_t kResolvedNamesKept = 64;

static std::vector<ResolvedName> resolvedNames;

void ResetResolvedNames() {
  resolvedNames.clear();
}

static bool FindResolved(const std::string& directory, std::string_view component,
                         std::string& found) {
  std::string key = UpperCase(component);
  for (auto named = resolvedNames.begin(); named != resolvedNames.end(); ++named) {
    if (named->component != key || named->directory != directory) continue;
    if (!EntryExists(directory + named->found)) {
      resolvedNames.erase(named);
      return false;
    }
    found = named->found;
    return true;
  }
  return false;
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
static bool FindSpelling(const std::string& directory, std::string_view component,
                         std::string& found) {
  for (const std::string& spelling : {UpperCase(component), LowerCase(component)}) {
    if (spelling != component && EntryExists(directory + spelling)) {
      found = spelling;
      return true;
    }
  }
  return false;
}

static bool FindName(const std::string& directory, std::string_view component, std::string& found) {
  if (FindResolved(directory, component, found) || FindSpelling(directory, component, found)) {
    return true;
  }
  if (!FindIgnoringCase(directory, component, found)) return false;
  if (directory.empty() || directory[0] != '/') return true;  // the working directory may change
  if (resolvedNames.size() >= kResolvedNamesKept) resolvedNames.erase(resolvedNames.begin());
  resolvedNames.push_back({directory, UpperCase(component), found});
  return true;
}

std::int16_t HostPath(std::string_view dosPath, std::string& hostPath) {
  std::string path = TrimBlanks(dosPath);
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
    if (FindName(resolved, component, found)) {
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
