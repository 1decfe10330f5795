// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.hpp"
#include "term/local_screen.hpp"

namespace hestra {

enum class InterpreterMode : std::uint8_t { Normal, AfterEscape, InSequence };

// The local ANSI interpreter's own state; it survives between LocalWrite calls,
// so a sequence split across two pieces of output is read as one.
struct AnsiInterpreter {
  InterpreterMode mode = InterpreterMode::Normal;
  std::int16_t number = 0;
  bool digitSeen = false;
  std::int16_t count = 0;
  std::array<std::int16_t, 11> parameters{};
};

extern AnsiInterpreter& interpreter;

// Draws text on the local screen through the interpreter. In the door it is
// InterpretLocally; a test build notes each piece first.
void LocalWrite(std::string_view text);
void InterpretLocally(std::string_view text);
void LocalPutChar(unsigned char c);
// With no cells kept: a line of text, with its line end or without, that fits the rest of
// its row moves the cursor by its length, as the interpreter would move it. False for any
// other piece, which is the interpreter's.
bool FollowTextLine(std::string_view text);

// Whether the cursor is within the window; the cursor placed anywhere that is found so is
// known to be within it from then on.
bool CursorFoundInWindow();

// Whether a whole colour sequence can change what the local screen keeps: not while it keeps
// no cells, reads no sequence and has its cursor within the window.
inline bool ColorReachesLocalScreen() {
  return console.cellsKept || interpreter.mode != InterpreterMode::Normal ||
         (localScreen.placedAnywhere && !CursorFoundInWindow());
}

void ReportCursorPosition(std::int16_t column, std::int16_t row);

}  // namespace hestra
