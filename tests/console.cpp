#include "platform/console.hpp"

#include <gtest/gtest.h>

#include "tests/support.hpp"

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

// A door that rings the bell all visit long must not keep a record of every ring.
TEST(ConsoleBeeps, OnlyTheTestConsoleRecordsThem) {
  ResetRunState();
  console.kind = ConsoleKind::None;
  for (int ring = 0; ring < 1000; ++ring) ConsoleBeepTone(3140, 1.25);
  EXPECT_TRUE(testConsole.beeps.empty());
  console.kind = ConsoleKind::Test;
  ConsoleBeepTone(3000, 9);
  ASSERT_EQ(testConsole.beeps.size(), 1u);
  EXPECT_EQ(testConsole.beeps[0].frequency, 3000);
}
