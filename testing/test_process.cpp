// SPDX-License-Identifier: MIT
#include "testing/test_process.hpp"

#include "platform/process.hpp"

namespace hestra {

// Unwinds to the caller's handler, carrying the status in the exception.
void EndProcess(int status) {
  throw ProcessExit{status};
}

}  // namespace hestra
