// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Turns a DOS path into a Linux path: blanks around it removed, "\" read as "/", a drive
// "X:" replaced by the directory in HESTRA_DRIVE_X, and every component that does not
// exist as written found case-insensitively in its directory. Components that are found
// nowhere stay as written, so a file that is created keeps its name. Returns 0, or 76
// for a drive that is not mapped.
std::int16_t HostPath(std::string_view dosPath, std::string& hostPath);

// True when a directory entry of that name exists.
bool HostFileExists(std::string_view dosPath);

// Forgets the names found in their directories this run.
void ResetResolvedNames();
