// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

#include "hestra/terminal.hpp"

namespace hestra {

// Where the key reading is in an escape sequence from the caller's terminal (ECMA-48).
enum class SequenceStage : std::uint8_t {
  None,
  Escape,              // ESC
  EscapeIntermediate,  // ESC and bytes 0x20-0x2F, to a final byte 0x30-0x7E
  ControlEntry,        // CSI (ESC [ or 0x9B) with nothing after it yet
  Control,             // CSI's parameter and intermediate bytes, to a final byte
  LinuxFunction,       // the Linux console's F1-F5, ESC [ [ and one letter
  SingleShift,         // SS2 or SS3, to its one character
  String,              // OSC, DCS, SOS, PM or APC, to BEL or ST
};

struct CallerSequence {
  SequenceStage stage = SequenceStage::None;
  std::int64_t lastByteAt = 0;  // when its last byte was read (monotonic milliseconds)
  // On a UTF-8 line: the continuation bytes the character being read still has, and
  // whether its lead byte was C2 (C2 and a byte 0x80-0x9F is a C1 control).
  std::uint8_t utf8Left = 0;
  bool afterC2 = false;
};

extern CallerSequence& callerSequence;

// A sequence the line has been quiet after for this long is over, and so is an Esc key alone:
// longer than a byte takes at 300 bit/s, shorter than the least that a person's Esc and next
// key came apart over the slow links README's figures come from.
constexpr std::int64_t kEscapeTimeMillis = 50;

}  // namespace hestra
