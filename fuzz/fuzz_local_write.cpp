// SPDX-License-Identifier: MIT
// The local ANSI interpreter on any byte string, fed in pieces of a size the
// input picks, optionally after SetCursorPos has put the cursor anywhere. The same
// bytes fed one at a time, which the interpreter reads by its state machine alone,
// must leave the same screen, cursor, state and reports. With no console the pieces
// draw nothing and leave the same cursor, state and reports.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/run_state.hpp"
#include "testing/test_console.hpp"

using namespace hestra;

namespace {

struct Outcome {
  std::vector<ConsoleCell> cells;
  LocalScreen screen;
  AnsiInterpreter interpreter;
  std::vector<std::string> sent;
  std::size_t beeps = 0;
};

Outcome Interpret(const std::uint8_t* data, std::string_view bytes, std::size_t step,
                  bool cellsKept = true) {
  ResetOutputState(kTrue);
  if (!cellsKept) {
    OpenConsoleOfKind(ConsoleKind::None);
    console.cells.fill(ConsoleCell{kStatusMark, kStatusMarkAttribute});
  }
  if ((data[0] & 0x80) != 0) {
    SetCursorPos(static_cast<std::int8_t>(data[1]), static_cast<std::int8_t>(data[2]));
    if ((data[0] & 0x40) != 0) UpdateCursor();
  }
  for (std::size_t at = 0; at < bytes.size(); at += step) {
    LocalWrite(bytes.substr(at, step));
    RequireScreenInvariants();
  }
  for (const std::string& report : testLine.sent) {
    Require(report.size() == 8 && report.substr(0, 2) == "\x1b[" && report[4] == ';' &&
                report.back() == 'R',
            "cursor report ESC [ rr ; cc R");
  }
  Outcome outcome{{}, localScreen, interpreter, testLine.sent, testConsole.beeps.size()};
  for (int row = 1; row <= kConsoleRows; ++row) {
    for (int column = 1; column <= kConsoleColumns; ++column) {
      outcome.cells.push_back(CellAt(row, column));
    }
  }
  return outcome;
}

bool SameCursor(const LocalScreen& a, const LocalScreen& b) {
  return a.x == b.x && a.y == b.y && a.savedX == b.savedX && a.savedY == b.savedY &&
         a.writeX == b.writeX && a.writeY == b.writeY;
}

bool SameScreen(const LocalScreen& a, const LocalScreen& b) {
  return a.attribute == b.attribute && SameCursor(a, b);
}

bool SameState(const AnsiInterpreter& a, const AnsiInterpreter& b) {
  return a.mode == b.mode && a.number == b.number && a.digitSeen == b.digitSeen &&
         a.count == b.count && a.parameters == b.parameters;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  std::uint8_t pieceSize = data[0] & 0x3F;  // 0: the whole input at once
  std::string_view bytes(reinterpret_cast<const char*>(data + 3), size - 3);
  Outcome pieces = Interpret(data, bytes, pieceSize == 0 ? bytes.size() : pieceSize);
  Outcome single = Interpret(data, bytes, 1);
  Require(pieces.cells == single.cells, "the cells as the bytes one by one draw them");
  Require(SameScreen(pieces.screen, single.screen), "the cursor as the bytes one by one leave it");
  Require(SameState(pieces.interpreter, single.interpreter), "the interpreter's state");
  Require(pieces.sent == single.sent && pieces.beeps == single.beeps, "the reports and beeps");
  Outcome alone = Interpret(data, bytes, pieceSize == 0 ? bytes.size() : pieceSize, false);
  Require(std::all_of(alone.cells.begin(), alone.cells.end(),
                      [](const ConsoleCell& cell) {
                        return cell == ConsoleCell{kStatusMark, kStatusMarkAttribute};
                      }),
          "no cell drawn with no console");
  Require(
      SameCursor(alone.screen, single.screen) && alone.interpreter.mode == single.interpreter.mode,
      "the cursor and the reading with no console");
  Require(alone.sent == single.sent && alone.beeps == single.beeps,
          "the reports and beeps with no console");
  return 0;
}
