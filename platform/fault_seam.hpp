// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The system calls of the file operations that tests can make fail.
enum class HostStep : std::uint8_t { Open, Read, Write, Sync, Rename };

// Before each such call on the file or directory at path: 0 to make it, or the errno to fail
// it with. A write may also be allowed fewer bytes. Only the test library's build of the file
// operations asks (testing/); the door's build compiles these away.
#ifdef HESTRA_FAULT_SEAM
int HostFault(HostStep step, const std::string& path);
int HostWriteFault(std::size_t& length, const std::string& path);
#else
inline int HostFault(HostStep, const std::string&) {
  return 0;
}
inline int HostWriteFault(std::size_t&, const std::string&) {
  return 0;
}
#endif
