// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace hestra {

// The system calls of the file operations that tests can make fail. Look is a stat that
// finds a name, ListDirectory the directory read of a case-insensitive lookup, Control an
// fcntl, fchmod, flock or chdir, FileSystemType the fstatfs that tells whether cached pages
// may be stale, DropPages the drop of those pages before a read, Status the fstat of an open
// file, Remove an unlink, Allocate the fallocate that makes room before a write, Lock a look
// for another's lock on an open file, Access the kernel's answer whether a file may be written.
enum class HostStep : std::uint8_t {
  Open,
  Read,
  Write,
  Sync,
  Rename,
  Look,
  ListDirectory,
  Control,
  FileSystemType,
  DropPages,
  Status,
  Remove,
  Allocate,
  Lock,
  Access
};

// Whether the file operations ask before each such call. The door never switches it on; the
// test library does at run time, and defines PlantedFault for its faults.
enum class FaultSeamKind : std::uint8_t { None, Planted };

struct FaultSeam {
  FaultSeamKind kind = FaultSeamKind::None;
};

extern FaultSeam faultSeam;

// 0 to make the call on the file or directory at path, or the errno to fail it with; a write
// (length given) may also be allowed fewer bytes. The door's definition is never reached:
// HostCall asks it only while the seam is on.
int PlantedFault(HostStep step, const std::string& path, std::size_t* length);

}  // namespace hestra
