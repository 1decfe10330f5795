// SPDX-License-Identifier: MIT
#include "testing/test_directory.hpp"

#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdlib>

namespace hestra {

// Picks /dev/shm when it is a tmpfs this process may create entries in, else /tmp; mkdtemp then
// writes the unique name into pattern itself, which is returned.
std::string MakeTestDirectory(const std::string& prefix) {
  struct statfs memory {};
  bool inMemory = statfs("/dev/shm", &memory) == 0 && memory.f_type == TMPFS_MAGIC &&
                  access("/dev/shm", W_OK | X_OK) == 0;
  std::string pattern = std::string(inMemory ? "/dev/shm/" : "/tmp/") + prefix + "-XXXXXX";
  return mkdtemp(pattern.data()) != nullptr ? pattern : "";
}

}  // namespace hestra
