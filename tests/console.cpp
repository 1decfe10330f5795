// SPDX-License-Identifier: MIT
#include "platform/console.hpp"

#include <gtest/gtest.h>

#include <array>

#include "tests/support.hpp"

using namespace hestra;

TEST(ConsoleText, RowTwentyFiveIsWrittenWholeWithoutScrolling) {
  ResetRunState();
  ConsoleGoto(24, 1);
  ConsoleWrite("above");
  ConsoleSetColor(0x2F);
  ConsoleGoto(25, 1);
  ConsoleWrite(std::string(80, ' '));
  ConsoleGoto(25, 1);
  ConsoleWrite("status");
  EXPECT_EQ(ScreenRow(24).substr(0, 5), "above");
  EXPECT_EQ(ScreenRow(25), "status" + std::string(74, ' '));
  EXPECT_EQ(CellAt(25, 80).attribute, 0x2F);
}

TEST(ConsoleText, PrintedLinesScrollTheWholeScreen) {
  ResetRunState();
  for (int line = 1; line <= 26; ++line) ConsolePrintLine("line " + std::to_string(line));
  EXPECT_EQ(ScreenRow(1).substr(0, 6), "line 3");
  EXPECT_EQ(ScreenRow(24).substr(0, 7), "line 26");
}

using ScreenModel = std::array<std::array<ConsoleCell, kConsoleColumns>, kConsoleRows>;

void ModelFill(ScreenModel& model, int left, int top, int right, int bottom,
               std::uint8_t attribute) {
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) {
      model[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)] =
          ConsoleCell{' ', attribute};
    }
  }
}

void ModelScrollUp(ScreenModel& model, int left, int top, int right, int bottom,
                   std::uint8_t attribute) {
  for (int row = top; row < bottom; ++row) {
    for (int column = left; column <= right; ++column) {
      auto c = static_cast<std::size_t>(column - 1);
      model[static_cast<std::size_t>(row - 1)][c] = model[static_cast<std::size_t>(row)][c];
    }
  }
  ModelFill(model, left, bottom, right, bottom, attribute);
}

::testing::AssertionResult ScreenIs(const ScreenModel& model) {
  for (int row = 1; row <= kConsoleRows; ++row) {
    for (int column = 1; column <= kConsoleColumns; ++column) {
      const ConsoleCell& expected =
          model[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
      if (!(CellAt(row, column) == expected)) {
        return ::testing::AssertionFailure() << "row " << row << " column " << column;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Scrolls of whole rows turn the order the rows are kept in, not the cells: after many of
// them, with narrow scrolls, fills and single cells between, every cell reads as on a
// screen that moves its cells.
TEST(ConsoleCells, ReadAsMovedAfterManyScrollsOfEveryShape) {
  ResetRunState();
  ScreenModel model{};
  std::uint32_t seed = 7;
  auto next = [&seed](int below) {
    seed = seed * 1103515245U + 12345U;
    return static_cast<int>((seed >> 16) % static_cast<std::uint32_t>(below));
  };
  for (int step = 0; step < 3000; ++step) {
    int top = 1 + next(kConsoleRows);
    int bottom = top + next(kConsoleRows - top + 1);
    bool wholeRows = next(2) == 0;
    int left = wholeRows ? 1 : 1 + next(kConsoleColumns);
    int right = wholeRows ? kConsoleColumns : left + next(kConsoleColumns - left + 1);
    auto attribute = static_cast<std::uint8_t>(next(256));
    switch (next(4)) {
      case 0: {
        auto character = static_cast<std::uint8_t>('!' + next(90));
        ConsolePutCell(top, left, character, attribute);
        model[static_cast<std::size_t>(top - 1)][static_cast<std::size_t>(left - 1)] =
            ConsoleCell{character, attribute};
        break;
      }
      case 1:
        ConsoleFill(left, top, right, bottom, attribute);
        ModelFill(model, left, top, right, bottom, attribute);
        break;
      default:
        ConsoleScrollUp(left, top, right, bottom, attribute);
        ModelScrollUp(model, left, top, right, bottom, attribute);
        break;
    }
    if (step % 100 == 0) {
      ASSERT_TRUE(ScreenIs(model)) << "step " << step;
    }
  }
  EXPECT_TRUE(ScreenIs(model));
}

// A door that rings the bell all visit long must not keep a record of every ring.
TEST(ConsoleBeeps, OnlyTheTestConsoleRecordsThem) {
  ResetRunState();
  testConsole.on = false;
  for (int ring = 0; ring < 1000; ++ring) ConsoleBeepTone(3140, 1.25);
  EXPECT_TRUE(testConsole.beeps.empty());
  testConsole.on = true;
  ConsoleBeepTone(3000, 9);
  ASSERT_EQ(testConsole.beeps.size(), 1u);
  EXPECT_EQ(testConsole.beeps[0].frequency, 3000);
}

// Nothing a key wait shows changes between the clock's minutes, so it sleeps to the
// next turn unless a key comes first or the line asks to be looked at sooner.
TEST(KeyWait, WakesAtTheMinutesTurnAKeyOrTheLinesNextLook) {
  struct Case {
    int second;
    std::int64_t extraMillis;
    std::int64_t keyAfter;        // -1: no key
    std::int64_t lookAgainAfter;  // -1: none
    std::int64_t wokeAfter;
  };
  const Case cases[] = {
      {0, 0, -1, -1, 60000},     {30, 0, -1, -1, 30000},    {59, 999, -1, -1, 1},
      {10, 0, 5000, -1, 5000},   {10, 0, -1, 1000, 1000},   {10, 0, 7000, 2000, 2000},
      {10, 0, 2000, 7000, 2000}, {10, 0, -1, 90000, 50000}, {10, 0, -1, -5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.second) + " " + std::to_string(c.keyAfter) + " " +
                 std::to_string(c.lookAgainAfter));
    ResetRunState();
    SetManualClock(2026, 12, 22, 12, 0, c.second);
    AdvanceManualClock(c.extraMillis);
    std::int64_t start = MonotonicMillis();
    if (c.keyAfter >= 0) testConsole.keys.push_back(ConsoleKeyPress{"k", start + c.keyAfter});
    WaitForInput(-1, c.lookAgainAfter == -1 ? -1 : start + c.lookAgainAfter);
    EXPECT_EQ(MonotonicMillis() - start, c.wokeAfter);
  }
}

// A pause ends on a key pressed during it, and leaves it unread; a key already waiting when
// it began does not end it, or after one early key every pause would last no time at all.
// The manual clock's pause keeps the host's promise (TtyConsole has the host's own in a pane).
TEST(ConsolePause, OnTheManualClockOnlyAKeyPressedDuringThePauseEndsIt) {
  struct Case {
    std::int64_t keyAt;  // from the pause's start; negative: pressed before it
    std::int64_t lasted;
  };
  const Case cases[] = {{-1, 1000}, {0, 1000}, {300, 300}, {999, 999}, {1000, 1000}, {5000, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyAt);
    ResetRunState();
    std::int64_t start = MonotonicMillis();
    testConsole.keys.push_back(ConsoleKeyPress{"k", start + c.keyAt});
    Pause(1000);
    EXPECT_EQ(MonotonicMillis() - start, c.lasted);
    ASSERT_EQ(testConsole.keys.size(), 1u) << "the key stays unread";
  }
  ResetRunState();
  std::int64_t start = MonotonicMillis();
  testConsole.keys.push_back(ConsoleKeyPress{"k", start});
  for (int pause = 1; pause <= 3; ++pause) Pause(1000);
  EXPECT_EQ(MonotonicMillis() - start, 3000) << "one early key, three whole pauses";
}
