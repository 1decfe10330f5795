// SPDX-License-Identifier: MIT
#include "serial/run_state.hpp"

#include <utility>

namespace hestra {

SerialRunState serialRunState;

void ResetSerialRunState() {
  // Swapped, not assigned: an assigned empty string keeps a big buffer's capacity,
  // which a test of the bounded read-ahead would then see.
  SerialRunState fresh;
  std::swap(serialRunState, fresh);
}

SerialLine& serialLine = serialRunState.serialLine;
PosixLine& posixLine = serialRunState.posixLine;

}  // namespace hestra
