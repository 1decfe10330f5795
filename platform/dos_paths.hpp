// SPDX-License-Identifier: MIT
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hestra {

// Turns a DOS path into a Linux path: blanks around it removed, "\" read as "/", a drive
// "X:" replaced by the directory in HESTRA_DRIVE_X, and every component that does not
// exist as written found case-insensitively in its directory. Components that are found
// nowhere stay as written, so a file that is created keeps its name. Returns 0, or 76
// for a drive that is not mapped, or 57 when a directory on the way cannot be read.
std::int16_t HostPath(std::string_view dosPath, std::string& hostPath);

// What HostPathLooked's lookup found of the path it gives, where its last step was an lstat
// of that path: what a caller would otherwise ask again at once.
struct FinalLook {
  bool made = false;
  bool exists = false;
  struct stat status {};
};
std::int16_t HostPathLooked(std::string_view dosPath, std::string& hostPath, FinalLook& look);
// For a call that fails by itself on a name not there (access, chdir): the path as this run
// last found it, with no look, when the run has resolved its directory; the caller looks it up
// afresh when the call finds nothing there. False when the run has not resolved it yet.
bool KeptHostPath(std::string_view dosPath, std::string& hostPath);
// For a name the door itself gives: the directory found as HostPath finds it, the last name
// as written, never looked for in a listing of a directory that may hold thousands.
std::int16_t HostPathAsWritten(std::string_view dosPath, std::string& hostPath);

// True when a directory entry of that name exists.
bool HostFileExists(std::string_view dosPath);
// The same, where a disk that fails to say (EIO, ESTALE) is error 57, never "not there".
std::int16_t LookUpHostFile(std::string_view dosPath, bool& exists);

// Names found by reading their directory this run, so that the directories on the way of
// every open are read once, not on each open. An entry is used only while its name is still
// there; a name not in it, or gone since, reads the directory again.
struct ResolvedName {
  std::string directory;         // as resolved, with its "/"
  std::string component;         // in capitals: the same entry for any spelling
  std::string found;             // as on disk; empty: in no case there when the listing was made
  std::int64_t absentUntil = 0;  // how long that absence is taken as known (monotonic ms)
};
extern std::vector<ResolvedName>& resolvedNames;

// The names the run will look up, in capitals: a listing made for one of them notes where the
// others are too, so that a crowded directory is listed once for all of them.
extern std::vector<std::string>& expectedNames;
void ExpectHostNames(std::vector<std::string> names);

// The look a check of a name made, which the next lookup takes in place of its own when it is of
// the same path and comes at once (a file found, then opened): the gap between the two is then
// that between any look and its open.
struct RecentLook {
  std::string dosPath;  // empty: none
  std::string hostPath;
  FinalLook look;
  std::int64_t madeAt = 0;  // monotonic ms
};
extern RecentLook& recentLook;

// The directories of absolute paths resolved this run, so that a path in one of them costs one
// look at its last component. A last component not found there walks the whole path again:
// the directory may have been renamed since.
struct ResolvedDirectory {
  std::string dosDirectory;   // in capitals, up to its last "/", one "/" for several
  std::string hostDirectory;  // as on disk, with its "/"
};
extern std::vector<ResolvedDirectory>& resolvedDirectories;

}  // namespace hestra
