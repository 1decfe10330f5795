// SPDX-License-Identifier: MIT
#include "term/local_screen.hpp"

#include <gtest/gtest.h>

#include "platform/console.hpp"
#include "term/ansi.hpp"
#include "tests/support.hpp"

using namespace hestra;

namespace {

// localScreen and console are globals, so each test first resets the run's state and sets the
// screen up anew; otherwise one test's window or cursor would carry over into the next.
class LocalScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    InitLocalScreen();
  }
};

// Every cell of the display holds the letter of its row ('A' for row 1), in the given attribute.
void FillRowsWithLetters(std::uint8_t attribute) {
  // Row 1 gets 'A', row 24 'X' and row 25 'Y', so a row that moved can be told by its letter.
  for (int row = 1; row <= kConsoleRows; ++row) {
    for (int column = 1; column <= kConsoleColumns; ++column) {
      ConsolePutCell(row, column, static_cast<std::uint8_t>('A' + row - 1), attribute);
    }
  }
}

// A whole display row of one letter, to compare with ScreenRow().
std::string Letters(char letter) {
  return std::string(kConsoleColumns, letter);
}

// The initial window ends at row 24, which keeps row 25 out of the reach of clearing and
// scrolling.
TEST_F(LocalScreenTest, StartsWithTheWindowAboveTheStatusRow) {
  EXPECT_EQ(localScreen.attribute, 7);
  EXPECT_FALSE(localScreen.cursorVisible);
  EXPECT_EQ(localScreen.monochrome, 0);
  EXPECT_EQ(localScreen.left, 1);
  EXPECT_EQ(localScreen.top, 1);
  EXPECT_EQ(localScreen.right, 80);
  EXPECT_EQ(localScreen.bottom, 24);
  EXPECT_EQ(localScreen.x, 1);
  EXPECT_EQ(localScreen.y, 1);
  EXPECT_EQ(localScreen.writeX, 1);
  EXPECT_EQ(localScreen.writeY, 1);
  EXPECT_FALSE(console.cursorShown);
  EXPECT_EQ(VideoSegment(), 0xB800);
  // The segment is worked out from the monochrome field at each call, so changing the field is
  // enough to switch it.
  localScreen.monochrome = 1;
  EXPECT_EQ(VideoSegment(), 0xB000);
}

// A window is taken when it lies within 80 by 25 and its edges are not crossed; a single cell such
// as 3,3,3,3 counts. A left of exactly -1 selects the full 80 by 25 whatever the other edges are,
// while -5 is refused like any other bad edge.
TEST_F(LocalScreenTest, SetWindowTakesOnlyAWindowThatFits) {
  struct Case {
    std::int16_t left, top, right, bottom;
    std::int16_t wantLeft, wantTop, wantRight, wantBottom;
  };
  const Case cases[] = {
      {1, 1, 80, 24, 1, 1, 80, 24},  {1, 1, 80, 25, 1, 1, 80, 25},   {10, 5, 40, 20, 10, 5, 40, 20},
      {3, 3, 3, 3, 3, 3, 3, 3},      {1, 1, 81, 24, 1, 1, 80, 24},   {1, 1, 80, 26, 1, 1, 80, 24},
      {41, 1, 40, 24, 1, 1, 80, 24}, {1, 13, 80, 12, 1, 1, 80, 24},  {0, 1, 80, 24, 1, 1, 80, 24},
      {1, 0, 80, 24, 1, 1, 80, 24},  {-5, -5, 80, 24, 1, 1, 80, 24}, {-1, 7, 9, 9, 1, 1, 80, 25},
      {-1, 99, -9, 0, 1, 1, 80, 25},
  };
  for (const Case& c : cases) {
    // Every case starts from the same window, so no result depends on the case before it. A
    // refused case is expected to show these same edges.
    SetWindow(-1, 1, 1, 80, 24);
    // These positions differ from every expected home, so the checks below prove that the cursor
    // and the saved cursor were moved, even when the window was refused.
    localScreen.x = 30;
    localScreen.y = 9;
    localScreen.savedX = 31;
    localScreen.savedY = 10;
    SetWindow(-1, c.left, c.top, c.right, c.bottom);
    SCOPED_TRACE(testing::Message() << c.left << "," << c.top << "," << c.right << "," << c.bottom);
    EXPECT_EQ(localScreen.left, c.wantLeft);
    EXPECT_EQ(localScreen.top, c.wantTop);
    EXPECT_EQ(localScreen.right, c.wantRight);
    EXPECT_EQ(localScreen.bottom, c.wantBottom);
    EXPECT_EQ(localScreen.x, c.wantLeft);
    EXPECT_EQ(localScreen.y, c.wantTop);
    EXPECT_EQ(localScreen.savedX, c.wantLeft);
    EXPECT_EQ(localScreen.savedY, c.wantTop);
    EXPECT_EQ(localScreen.writeX, c.wantLeft);
    EXPECT_EQ(localScreen.writeY, c.wantTop);
  }
}

TEST_F(LocalScreenTest, ClearWindowBlanksTheWindowOnlyAndHomesTheCursor) {
  FillRowsWithLetters(0x4F);
  // Differs from the fill's 0x4F, to show that cleared cells take the current attribute and not
  // the one they had.
  localScreen.attribute = 0x1E;
  // The row comes first: this sets y to 9 and x to 30.
  SetCursorPos(9, 30);
  ClearWindow();
  for (int row = 1; row <= 24; ++row) {
    ASSERT_EQ(ScreenRow(row), std::string(80, ' ')) << row;
    for (int column = 1; column <= 80; ++column) ASSERT_EQ(CellAt(row, column).attribute, 0x1E);
  }
  // Row 25 lies below the window, so it keeps both its letter and its old attribute.
  EXPECT_EQ(ScreenRow(25), Letters('Y'));
  EXPECT_EQ(CellAt(25, 1).attribute, 0x4F);
  EXPECT_EQ(localScreen.x, 1);
  EXPECT_EQ(localScreen.y, 1);
  EXPECT_EQ(localScreen.writeX, 1);
  EXPECT_EQ(localScreen.writeY, 1);
}

TEST_F(LocalScreenTest, ClearWindowOfANarrowWindowLeavesTheRestAlone) {
  FillRowsWithLetters(7);
  SetWindow(-1, 10, 5, 20, 6);
  ClearWindow();
  // Column 10 is index 9 in the string, and columns 10 to 20 are 11 cells, both edges included.
  EXPECT_EQ(ScreenRow(5), Letters('E').replace(9, 11, std::string(11, ' ')));
  EXPECT_EQ(ScreenRow(6), Letters('F').replace(9, 11, std::string(11, ' ')));
  EXPECT_EQ(ScreenRow(4), Letters('D'));
  EXPECT_EQ(ScreenRow(7), Letters('G'));
  EXPECT_EQ(localScreen.x, 10);
  EXPECT_EQ(localScreen.y, 5);
}

TEST_F(LocalScreenTest, ScrollWindowUpMovesRowsUpAndBlanksTheBottomRow) {
  FillRowsWithLetters(7);
  localScreen.attribute = 0x1E;
  SetCursorPos(9, 30);
  // Brings the write position to row 9, column 30 as well; without it the write checks at the end
  // would find 1,1.
  UpdateCursor();
  ScrollWindowUp();
  for (int row = 1; row <= 23; ++row) {
    // Each row now holds the letter of the row below: row 1 shows 'B' and row 23 shows 'X'.
    EXPECT_EQ(ScreenRow(row), Letters(static_cast<char>('A' + row))) << row;
  }
  // Row 24 turns blank instead of taking the 'Y' of row 25, which is outside the window.
  EXPECT_EQ(ScreenRow(24), std::string(80, ' '));
  EXPECT_EQ(CellAt(24, 80).attribute, 0x1E);
  EXPECT_EQ(ScreenRow(25), Letters('Y'));
  EXPECT_EQ(localScreen.x, 30);
  EXPECT_EQ(localScreen.y, 9);
  EXPECT_EQ(localScreen.writeX, 30);
  EXPECT_EQ(localScreen.writeY, 9);
}

TEST_F(LocalScreenTest, ScrollOfAFullWidthWindowMovesOnlyItsRows) {
  FillRowsWithLetters(7);
  SetWindow(-1, 1, 5, 80, 9);
  ScrollWindowUp();
  for (int row = 5; row <= 8; ++row) {
    // Rows 5 to 8 now show 'F' to 'I'; row 9 is blank, and rows 4 and 10 keep their letters.
    EXPECT_EQ(ScreenRow(row), Letters(static_cast<char>('A' + row))) << row;
  }
  EXPECT_EQ(ScreenRow(9), std::string(80, ' '));
  EXPECT_EQ(ScreenRow(4), Letters('D'));
  EXPECT_EQ(ScreenRow(10), Letters('J'));
  // A window of one row has nothing to move up, so scrolling only blanks it.
  SetWindow(-1, 1, 24, 80, 24);
  ScrollWindowUp();
  EXPECT_EQ(ScreenRow(24), std::string(80, ' '));
  EXPECT_EQ(ScreenRow(23), Letters('W'));
  EXPECT_EQ(ScreenRow(25), Letters('Y'));
}

TEST_F(LocalScreenTest, ScrollOfANarrowWindowLeavesTheColumnsBesideIt) {
  FillRowsWithLetters(7);
  SetWindow(-1, 2, 1, 79, 24);
  ScrollWindowUp();
  for (int row = 1; row <= 23; ++row) {
    std::string expected = Letters(static_cast<char>('A' + row));
    // Columns 1 and 80 are outside the window and keep the row's own letter: row 1 reads 'A', then
    // 78 times 'B', then 'A'.
    expected.front() = expected.back() = static_cast<char>('A' + row - 1);
    EXPECT_EQ(ScreenRow(row), expected) << row;
  }
  EXPECT_EQ(ScreenRow(24), "X" + std::string(78, ' ') + "X");
}

// The cursor and the write position are separate. The 'A' lands at 1,1 although the cursor is at
// row 5, column 10, yet it still advances x to 11. UpdateCursor() then copies 5,11 to the write
// position, and that is where 'B' lands.
TEST_F(LocalScreenTest, SetCursorPosLeavesTheWritePositionUntilUpdateCursor) {
  SetCursorPos(5, 10);
  EXPECT_EQ(localScreen.y, 5);
  EXPECT_EQ(localScreen.x, 10);
  LocalWrite("A");
  EXPECT_EQ(CellAt(1, 1).character, 'A');
  EXPECT_EQ(CellAt(5, 10).character, ' ');
  EXPECT_EQ(localScreen.x, 11);
  UpdateCursor();
  LocalWrite("B");
  EXPECT_EQ(CellAt(5, 11).character, 'B');
}

TEST_F(LocalScreenTest, UpdateCursorShowsTheDisplayCursorOnlyWhenVisible) {
  SetCursorPos(7, 12);
  UpdateCursor();
  EXPECT_FALSE(console.cursorShown);
  // Any nonzero value is taken as visible, and the field holds plain true. The display's own
  // cursor is checked only after the UpdateCursor() that follows.
  SetCursorVisible(5);
  EXPECT_TRUE(localScreen.cursorVisible);
  UpdateCursor();
  EXPECT_TRUE(console.cursorShown);
  EXPECT_EQ(console.cursorRow, 7);
  EXPECT_EQ(console.cursorColumn, 12);
  SetCursorVisible(0);
  EXPECT_FALSE(localScreen.cursorVisible);
  UpdateCursor();
  EXPECT_FALSE(console.cursorShown);
}

// LocalWrite() brings the display's cursor along by itself, with no UpdateCursor() call: after two
// characters it stands at column 3. Once hidden, the next write takes it off the display.
TEST_F(LocalScreenTest, PrintingMovesTheDisplayCursorWhenVisible) {
  SetCursorVisible(1);
  LocalWrite("ab");
  EXPECT_TRUE(console.cursorShown);
  EXPECT_EQ(console.cursorRow, 1);
  EXPECT_EQ(console.cursorColumn, 3);
  SetCursorVisible(0);
  LocalWrite("c");
  EXPECT_FALSE(console.cursorShown);
}

}  // namespace
