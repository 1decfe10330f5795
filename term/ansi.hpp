// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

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
void ReportCursorPosition(std::int16_t column, std::int16_t row);

}  // namespace hestra
