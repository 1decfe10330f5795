// SPDX-License-Identifier: MIT
#include "term/status_line.hpp"

#include <gtest/gtest.h>

#include "hestra/door.hpp"
#include "hestra/player.hpp"
#include "platform/console.hpp"
#include "term/key_input.hpp"
#include "term/local_screen.hpp"
#include "tests/key_script.hpp"
#include "tests/support.hpp"

using namespace hestra;

namespace {

// Checks StatusLine(), which draws row 25 of the local console: name, door and time left normally,
// the player's numbers in debug mode. The fixture resets the run state and fills doorInfo, so a
// test changes just the values it is about, draws, and compares the row's text, colours or cursor.
// What was last shown is kept in statusLineState between calls, and an unchanged line is not drawn
// again. Tests that draw more than once depend on that. The last test reaches the line through
// GetKey instead of calling it directly.
constexpr std::uint8_t kWhiteOnGreen = 0x2F;

class StatusLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    doorInfo.doorName = "Hestra's Tavern";
    doorInfo.doorVersion = "1.05";
    doorInfo.statusLineName = "`2Sir Galahad";
    doorInfo.boolNames = {"FALSE", "TRUE"};
    doorInfo.timeLeft = 27;
  }
};

TEST_F(StatusLineTest, NormalLineShowsNameDoorAndTimeInWhiteOnGreen) {
  StatusLine();
  std::string expected(80, ' ');
  // String offsets count from 0 and columns from 1, so offset 1 is column 2 and offset 66 is
  // column 67. The `2 stays in the expected text because this line prints the name as it stands.
  expected.replace(1, 13, "`2Sir Galahad");
  expected.replace(31, 20, "Hestra's Tavern 1.05");
  expected.replace(66, 12, "TimeLeft: 27");
  EXPECT_EQ(ScreenRow(25), expected);
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(CellAt(25, column).attribute, kWhiteOnGreen) << column;
  }
  EXPECT_EQ(statusLineState.lastShownTimeLeft, 27);
}

TEST_F(StatusLineTest, CentresOtherDoorNamesOnColumn41) {
  doorInfo.doorName = "Tavern   ";
  doorInfo.doorVersion = "2";
  StatusLine();
  // The blanks after the name are dropped, leaving the 8 characters of "Tavern 2" in columns 38 to
  // 45. The slice covers 37 to 46 to catch a stray character on either side.
  EXPECT_EQ(ScreenRow(25).substr(36, 10), " Tavern 2 ");  // n = 7: from column 38
}

TEST_F(StatusLineTest, TimeLeftKeepsToTheRowWhateverItsWidth) {
  struct Case {
    std::int16_t timeLeft;
    int column;
    const char* text;
  };
  // The text normally starts in column 67, where 14 characters fit. "TimeLeft: 32767" has 15 and
  // would end in column 81, so it starts one column earlier.
  const Case cases[] = {
      {5, 67, "TimeLeft: 5"},         {-3, 67, "TimeLeft:-3"},         {9999, 67, "TimeLeft: 9999"},
      {32767, 66, "TimeLeft: 32767"}, {-32768, 66, "TimeLeft:-32768"},
  };
  for (const Case& c : cases) {
    ResetRunState();
    doorInfo.timeLeft = c.timeLeft;
    std::string row24 = ScreenRow(24);
    StatusLine();
    std::string text = c.text;
    // Compares up to column 80, blanks included: from column 67, "TimeLeft: 5" takes 11 of the 14
    // places and 3 blanks must follow.
    EXPECT_EQ(ScreenRow(25).substr(static_cast<std::size_t>(c.column - 1)),
              text + std::string(static_cast<std::size_t>(81 - c.column) - text.size(), ' '))
        << c.timeLeft;
    EXPECT_EQ(ScreenRow(24), row24) << c.timeLeft;  // the display did not scroll
  }
}

TEST_F(StatusLineTest, NoTimeAtTheStartDrawsNoNormalLine) {
  doorInfo.timeLeft = 0;
  StatusLine();
  EXPECT_EQ(ScreenRow(25), std::string(80, ' '));
}

TEST_F(StatusLineTest, PlayerNumbersLineInDebugMode) {
  doorInfo.debug = kTrue;
  playerRecord.hitPoints = 34;
  playerRecord.maxHitPoints = 50;
  playerRecord.experience = 1200;
  playerRecord.gold = 455;
  playerRecord.strength = 19;
  playerRecord.defense = 12;
  playerRecord.charm = 5;
  StatusLine();
  // The fields add up to 75 characters, so the row check below pads the text with 5 blanks.
  std::string text = "Hp34    Mh50    Xp1200     Go455      St19    De12    Ch5     Ge0     HsF  ";
  EXPECT_EQ(statusLineState.lastStatusText, text);
  EXPECT_EQ(ScreenRow(25), text + std::string(80 - text.size(), ' '));
  EXPECT_EQ(CellAt(25, 80).attribute, kWhiteOnGreen);
}

TEST_F(StatusLineTest, PlayerNumbersFieldWidths) {
  struct Case {
    const char* name;
    std::int16_t hitPoints;
    std::int32_t gold;
    std::int16_t horse;
    const char* text;
  };
  // With its label, a number fills 8 columns for Hp and 11 for Go. A minus sign comes on top, so
  // Hp-34 takes 9 and shifts the rest right. Ten digits of gold take 12 with the label and leave
  // no blank before St. A horse value that is neither flag appears as its number.
  const Case cases[] = {
      {"negative hit points", -34, 0, 0,
       "Hp-34    Mh0     Xp0        Go0        St0     De0     Ch0     Ge0     HsF  "},
      {"ten-digit gold", 0, 2147483647, 0,
       "Hp0     Mh0     Xp0        Go2147483647St0     De0     Ch0     Ge0     HsF  "},
      {"horse", 0, 0, 1,
       "Hp0     Mh0     Xp0        Go0        St0     De0     Ch0     Ge0     HsT  "},
      {"horse of no flag", 0, 0, 7,
       "Hp0     Mh0     Xp0        Go0        St0     De0     Ch0     Ge0     Hs7  "},
  };
  doorInfo.debug = kTrue;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the numbers of the row before, so that each text depends on its own case alone.
    playerRecord = {};
    playerRecord.hitPoints = c.hitPoints;
    playerRecord.gold = c.gold;
    playerRecord.horse = c.horse;
    StatusLine();
    EXPECT_EQ(statusLineState.lastStatusText, c.text);
  }
}

TEST_F(StatusLineTest, PlayerNumbersStayOnTheRowAtTheirWidest) {
  doorInfo.debug = kTrue;
  playerRecord.hitPoints = playerRecord.maxHitPoints = playerRecord.strength = -32768;
  playerRecord.defense = playerRecord.charm = playerRecord.gems = -32768;
  // 2147483648 does not fit a 32-bit int, so the lowest value is written as a subtraction.
  playerRecord.experience = playerRecord.gold = -2147483647 - 1;
  std::string row24 = ScreenRow(24);
  StatusLine();
  // lastStatusText keeps the text uncut, while the row takes its first 80 characters; writing on
  // past column 80 of the bottom row would scroll row 24 away.
  EXPECT_EQ(ScreenRow(25), statusLineState.lastStatusText.substr(0, 80));
  EXPECT_EQ(ScreenRow(24), row24);
}

// A change the line does not show leaves the retry notice on row 25; one it shows redraws.
struct Redraw {
  const char* name;
  std::int16_t debug;
  // The unshown pair is applied first and must not cause a redraw, the shown pair second and must.
  // In the normal line gold is the unshown change, in debug mode the time is.
  std::int32_t unshownGold;
  std::int16_t unshownTimeLeft;
  std::int32_t shownGold;
  std::int16_t shownTimeLeft;
  std::string rowBegins;
  std::string rowEnds;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Redraw. Without it a failure would print the parameter as raw bytes.
void PrintTo(const Redraw& r, std::ostream* out) {
  *out << r.name;
}

class StatusLineRedraw : public StatusLineTest, public ::testing::WithParamInterface<Redraw> {};

TEST_P(StatusLineRedraw, OnlyWhenWhatItShowsChanges) {
  const Redraw& r = GetParam();
  doorInfo.debug = r.debug;
  StatusLine();
  // Writes straight to the console, behind StatusLine's back: its saved state still says its own
  // line is on row 25. A needless redraw would therefore wipe the notice and show up below.
  ConsoleSetColor(0xF0);
  ConsoleGoto(25, 1);
  ConsoleWrite("Waiting for file access # 1 (70)");
  std::string notice = ScreenRow(25);
  playerRecord.gold = r.unshownGold;
  doorInfo.timeLeft = r.unshownTimeLeft;
  StatusLine();
  EXPECT_EQ(ScreenRow(25), notice);
  playerRecord.gold = r.shownGold;
  doorInfo.timeLeft = r.shownTimeLeft;
  StatusLine();
  EXPECT_EQ(ScreenRow(25).substr(0, r.rowBegins.size()), r.rowBegins);
  // With an empty rowEnds this is substr(80) on 80 characters, which is valid and yields an empty
  // string, so the check passes without testing anything.
  EXPECT_EQ(ScreenRow(25).substr(80 - r.rowEnds.size()), r.rowEnds);
}

INSTANTIATE_TEST_SUITE_P(StatusLineTest, StatusLineRedraw,
                         ::testing::Values(Redraw{"NormalLineWhenTheTimeChanges", kFalse, 1234, 27,
                                                  1234, 26, " `2Sir Galaha", "TimeLeft: 26  "},
                                           Redraw{"PlayerNumbersWhenTheirTextChanges", kTrue, 0, 12,
                                                  10, 12, "Hp0     Mh0     Xp0        Go10 ", ""}),
                         [](const ::testing::TestParamInfo<Redraw>& test) {
                           // The name becomes part of the test's name, so it must be unique and
                           // made of letters, digits or underscores.
                           return std::string(test.param.name);
                         });

TEST_F(StatusLineTest, ShowsTheCursorAgainWhereTheLocalScreenHasIt) {
  localScreen.cursorVisible = true;
  localScreen.x = 7;
  localScreen.y = 3;
  console.cursorShown = true;
  StatusLine();
  EXPECT_TRUE(console.cursorShown);
  EXPECT_EQ(console.cursorRow, 3);
  EXPECT_EQ(console.cursorColumn, 7);
  EXPECT_FALSE(statusLineState.cursorWasShown);

  localScreen.cursorVisible = false;
  console.cursorShown = false;
  // The time has to differ from the 27 already shown, or nothing would be drawn and the hidden
  // cursor would prove nothing.
  doorInfo.timeLeft = 26;
  StatusLine();
  EXPECT_FALSE(console.cursorShown);
}

TEST_F(StatusLineTest, NothingOfItReachesTheCallerOrTheLocalScreenModel) {
  localScreen.x = 4;
  localScreen.y = 9;
  localScreen.writeX = 5;
  localScreen.writeY = 9;
  localScreen.attribute = 0x1E;
  StatusLine();
  // Switches to the other form of the line, so the checks below cover both drawings.
  doorInfo.debug = kTrue;
  StatusLine();
  EXPECT_TRUE(SentPieces().empty());
  EXPECT_EQ(localScreen.x, 4);
  EXPECT_EQ(localScreen.y, 9);
  EXPECT_EQ(localScreen.writeX, 5);
  EXPECT_EQ(localScreen.writeY, 9);
  EXPECT_EQ(localScreen.attribute, 0x1E);
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(ScreenRow(row), std::string(80, ' ')) << row;
}

TEST_F(StatusLineTest, FollowsTheTimeWhileAKeyWaitGoesOn) {
  doorInfo.timeLeft = 60;
  // 90 seconds hold one full minute, so 60 becomes 59 while GetKey is still waiting.
  LocalKeyAfter(90 * kSecond, "a");
  std::string key;
  GetKey(key);
  EXPECT_EQ(key, "a");
  EXPECT_EQ(ScreenRow(25).substr(66, 12), "TimeLeft: 59");
}

}  // namespace
