// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "hestra/door.hpp"
#include "hestra/terminal.hpp"
#include "platform/console.hpp"
#include "serial/serial.hpp"
#include "term/ansi.hpp"
#include "term/color_output.hpp"
#include "term/local_screen.hpp"
#include "tests/support.hpp"

using namespace hestra;

namespace {

TEST(ClearScreen, ClearsTheLocalWindowAndSendsTheCallerItsClear) {
  struct Case {
    // Only kTrue counts as ANSI: with -1 the caller gets the form feed, just as with kFalse.
    std::int16_t ansi;
    bool lineOpen;
    std::vector<std::string> sent;
  };
  const Case cases[] = {
      {kTrue, true, {"\x1b[2J\x1b[H"}},
      {kFalse, true, {"\x0c"}},
      {-1, true, {"\x0c"}},
      {kTrue, false, {}},
  };
  for (const Case& c : cases) {
    ResetRunState();
    InitLocalScreen();
    doorInfo.crlf = "\r\n";
    doorInfo.ansi = c.ansi;
    serialLine.open = c.lineOpen;
    doorInfo.currentColor = CurrentColor{11, 0, 0};
    // Every cell, row 25 included, starts as an x in 0x4F, so a cell that the clear misses or
    // wrongly touches shows up below.
    for (int row = 1; row <= kConsoleRows; ++row) {
      for (int column = 1; column <= kConsoleColumns; ++column) {
        ConsolePutCell(row, column, 'x', 0x4F);
      }
    }
    // Bright yellow on blue is attribute 0x1E, which the cleared cells must take. The trace goes
    // on after this write, so it can hold only what ClearScreen writes locally.
    LocalWrite("\x1b[1;33;44m\x1b[12;40H");
    localWriteTrace.on = true;

    ClearScreen();

    std::string label = "ansi " + std::to_string(c.ansi);
    EXPECT_EQ(SentPieces(), c.sent) << label;
    EXPECT_TRUE(localWriteTrace.pieces.empty()) << label;
    for (int row = 1; row <= 24; ++row) {
      ASSERT_EQ(ScreenRow(row), std::string(80, ' ')) << label << " row " << row;
    }
    EXPECT_EQ(CellAt(24, 80).attribute, 0x1E) << "the caller's clear is not seen locally";
    // The clear stops at row 24, so row 25 keeps its contents.
    EXPECT_EQ(ScreenRow(25), std::string(80, 'x'));
    EXPECT_EQ(localScreen.attribute, 0x1E);
    EXPECT_EQ(localScreen.x, 1);
    EXPECT_EQ(localScreen.y, 1);
    EXPECT_EQ(localScreen.writeX, 1);
    EXPECT_EQ(localScreen.writeY, 1);
    // The colour 11, 0, 0 was stored without being sent to the screen, so it differs from the
    // window's 0x1E. Clearing must leave both as they were.
    EXPECT_EQ(doorInfo.currentColor, (CurrentColor{11, 0, 0}));
    EXPECT_EQ(colorEncoder.lastBackground, 0);
  }
}

}  // namespace
