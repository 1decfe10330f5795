// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace hestra {

// One door a node: the door, and the node maker while it writes, hold flock's LOCK_EX on the
// node's lock file beside its configuration file for as long as they run. The kernel drops it
// when the holder dies, and the file is never replaced or removed, so the lock is always on
// the file the next one opens.
struct NodeLock {
  int descriptor = -1;
};

extern NodeLock& nodeLock;
void ResetNodeLock();

enum class NodeLockResult : unsigned char {
  Held,         // this process holds the node
  InUse,        // another holds it
  Unavailable,  // no lock file can be had here (a read-only directory): run without one
  Refused,      // the name is a link, a second name of another file or no regular file
  Failed,       // a disk or lock error; the system's reason is noted as the file layer's
};

NodeLockResult TakeNodeLock(std::string_view dosPath);

}  // namespace hestra
