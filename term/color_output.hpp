// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "hestra/terminal.hpp"

namespace hestra {

// The last blink and background that AnsiColorCode put into a sequence.
struct ColorEncoder {
  std::int16_t lastBlink = 0;
  std::int16_t lastBackground = 0;
};

extern ColorEncoder& colorEncoder;

// Room for the longest colour sequence, ESC [ 0;5;1;4x;3xm.
using ColorCode = std::array<char, 16>;
// The sequence is built in code; the view is of it.
std::string_view AnsiColorCode(std::int16_t foreground, std::int16_t background, std::int16_t blink,
                               ColorCode& code);

// Gives a piece first to the local screen, then to the caller.
void OutputPiece(std::string_view piece);

}  // namespace hestra
