// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace hestra {

// A lock file held with flock for as long as its holder runs. The kernel drops the lock when
// the holder dies, and the file is never replaced or removed, so the lock is always on the
// file the next one opens.
struct HeldLock {
  int descriptor = -1;
};

// One door a node: the door, and the node maker while it writes, hold LOCK_EX on the node's
// lock file beside its configuration file.
extern HeldLock& nodeLock;
void ResetNodeLock();

// No PLAYER.DAT rewritten under a visit: every door of a LORD directory, whatever its node,
// holds LOCK_SH on VELKAR.LCK beside PLAYER.DAT, and the node maker takes LOCK_EX there before
// it writes the file.
extern HeldLock& playerFileLock;
void ResetPlayerFileLock();

enum class LockResult : unsigned char {
  Held,         // this process holds the node
  InUse,        // another holds it
  Unavailable,  // no lock file can be had here (a read-only directory): run without one
  Refused,      // the name is a link, a second name of another file or no regular file
  Failed,       // a disk or lock error; the system's reason is noted as the file layer's
};

enum class LockHold : unsigned char { Exclusive, Shared };

// Neither waits: a lock another holds is InUse.
LockResult TakeNodeLock(std::string_view dosPath);
LockResult TakePlayerFileLock(std::string_view dosPath, LockHold hold);

}  // namespace hestra
