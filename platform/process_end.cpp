// SPDX-License-Identifier: MIT
#include <cstdlib>

#include "platform/process.hpp"

namespace hestra {

// Ends through std::exit, so atexit handlers and static destructors still run.
void EndProcess(int status) {
  std::exit(status);
}

}  // namespace hestra
