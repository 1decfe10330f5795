// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

#include "hestra/terminal.hpp"

namespace hestra {

enum class SequenceStage : std::uint8_t { None, Escape, Body };

// How far the key reading is into an escape sequence from the caller's terminal.
struct CallerSequence {
  SequenceStage stage = SequenceStage::None;
  std::size_t length = 0;     // parameter and intermediate bytes so far
  std::int64_t escapeAt = 0;  // when the ESC was read (monotonic milliseconds)
};

extern CallerSequence& callerSequence;

}  // namespace hestra
