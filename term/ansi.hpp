#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

extern AnsiInterpreter interpreter;

// Tests: every LocalWrite call as its own piece, kept only while on, so a test
// can compare what the local screen got with what the caller got.
struct LocalWriteTrace {
  bool on = false;
  std::vector<std::string> pieces;
};

extern LocalWriteTrace localWriteTrace;

void LocalWrite(std::string_view text);
void LocalPutChar(unsigned char c);
void ReportCursorPosition(std::int16_t column, std::int16_t row);
