// SPDX-License-Identifier: MIT
#pragma once

namespace hestra {

// Thrown by ExitProcess in place of ending the process, so that a test running the
// door in-process can observe the ends that never return.
struct ProcessExit {
  int status = 0;
};

}  // namespace hestra
