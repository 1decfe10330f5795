// SPDX-License-Identifier: MIT
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hestra/door.hpp"
#include "platform/console.hpp"
#include "serial/serial.hpp"
#include "term/ansi.hpp"
#include "term/color_output.hpp"
#include "term/local_screen.hpp"
#include "testing/run_state.hpp"

namespace hestra {

// assert() is gone under NDEBUG; a broken rule must still stop the fuzzer.
inline void Require(bool holds, const char* rule) {
  if (!holds) {
    std::fprintf(stderr, "broken: %s\n", rule);
    std::abort();
  }
}

constexpr std::uint8_t kStatusMark = '#';
constexpr std::uint8_t kStatusMarkAttribute = 0x2F;

// The output records as at the start of a visit: the test console with a marked
// status row, the test line open, the window rows 1 to 24, colour 3, 0, 0.
inline void ResetOutputState(std::int16_t ansi) {
  ResetRunState();
  doorInfo.crlf = "\r\n";
  doorInfo.ansi = ansi;
  doorInfo.currentColor = CurrentColor{3, 0, 0};
  InitLocalScreen();
  for (int column = 1; column <= kConsoleColumns; ++column) {
    ConsolePutCell(kConsoleRows, column, kStatusMark, kStatusMarkAttribute);
  }
}

// What holds after every LocalWrite while the window is rows 1 to 24.
inline void RequireScreenInvariants() {
  const LocalScreen& s = localScreen;
  Require(s.left == 1 && s.top == 1 && s.right == 80 && s.bottom == 24, "window unchanged");
  Require(s.x >= s.left && s.x <= s.right, "cursor column within the window");
  Require(s.y >= s.top && s.y <= s.bottom, "cursor row within the window");
  Require(s.attribute >= 0 && s.attribute <= 0xFF, "attribute is a byte");
  Require(interpreter.count >= 0 && interpreter.count <= 10, "at most ten parameters");
  Require(interpreter.number >= 0 && interpreter.number <= 1999, "parameter stays small");
  for (int column = 1; column <= kConsoleColumns; ++column) {
    const ConsoleCell& cell = CellAt(kConsoleRows, column);
    Require(cell.character == kStatusMark && cell.attribute == kStatusMarkAttribute,
            "status row untouched");
  }
}

// A colour sequence of the door: ESC "[", digits and semicolons, "m".
inline bool IsColorSequence(std::string_view piece) {
  return piece.size() >= 3 && piece.substr(0, 2) == "\x1b[" && piece.back() == 'm' &&
         piece.find_first_not_of("0123456789;", 2) == piece.size() - 1;
}

}  // namespace hestra
