// SPDX-License-Identifier: MIT
// The yardsticks' way to write their answer to the pty, on nothing but the C library.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <string_view>

namespace hestra {

inline bool WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t count = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (count <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

}  // namespace hestra
