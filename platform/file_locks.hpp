// SPDX-License-Identifier: MIT
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

namespace hestra {

// How another node's locks show, as DOS share modes and record locks would. The kit takes no
// lock itself; these only look.

// An open is busy while another holds a conflicting lock on the whole file: for an open that
// writes any fcntl or OFD lock, for one that only reads a write lock; and either way LOCK_EX.
bool HeldByOthers(int descriptor, const struct stat& file, bool writing);

// Whether flock on the file's file system is carried as whole-file POSIX locks, as on a
// network file system; found at the first file of each file system in a run.
bool FlockCarriedAsPosixLocks(int descriptor, const struct stat& file);

// A read or write is busy while another holds a conflicting lock on any of its bytes.
bool RangeLocked(int descriptor, short type, std::int64_t offset, std::size_t length);

}  // namespace hestra
