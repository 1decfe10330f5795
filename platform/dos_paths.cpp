// SPDX-License-Identifier: MIT
#include "platform/dos_paths.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "base/fixed_text.hpp"
#include "platform/error_numbers.hpp"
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
