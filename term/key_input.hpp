// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hestra {

enum class SequenceStage : std::uint8_t { None, Escape, Body };

// How far the key reading is into an escape sequence from the caller's terminal.
struct CallerSequence {
  SequenceStage stage = SequenceStage::None;
  std::size_t length = 0;     // parameter and intermediate bytes so far
  std::int64_t escapeAt = 0;  // when the ESC was read (monotonic milliseconds)
};

extern CallerSequence& callerSequence;

void GetKey(std::string& key);
void LineInput(std::string_view prompt, std::string& result);
void DrainRemoteInput(std::string& result);
void ReadRemoteChar(std::string& result);

}  // namespace hestra
