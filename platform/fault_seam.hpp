// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

// The system calls of the file operations that tests can make fail. Look is a stat that
// finds a name, ListDirectory the directory read of a case-insensitive lookup, Control an
// fcntl, fchmod or chdir.
enum class HostStep : std::uint8_t {
  Open,
  Read,
  Write,
  Sync,
  Rename,
  Look,
  ListDirectory,
  Control
};

// Before each such call: 0 to make it, or the errno to fail it with. A write may also be
// allowed fewer bytes. Only the test library's build of the file operations asks (testing/);
// the door's build compiles these away.
#ifdef HESTRA_FAULT_SEAM
int HostFault(HostStep step);
int HostWriteFault(std::size_t& length);
#else
inline int HostFault(HostStep) {
  return 0;
}
inline int HostWriteFault(std::size_t&) {
  return 0;
}
#endif
