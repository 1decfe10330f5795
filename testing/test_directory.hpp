// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace hestra {

// A new directory for one test's or fuzz run's files, named prefix-XXXXXX, or "" if none can
// be made. It is on the memory file system where the machine has one: a sync there does not
// wait for the disk, which another program may keep busy for minutes.
std::string MakeTestDirectory(const std::string& prefix);

}  // namespace hestra
