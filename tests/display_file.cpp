// SPDX-License-Identifier: MIT
#include "hestra/terminal.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "hestra/door.hpp"
#include "platform/console.hpp"
#include "term/ansi.hpp"
#include "term/local_screen.hpp"
#include "tests/door_process.hpp"
#include "tests/key_script.hpp"
#include "tests/support.hpp"

using namespace hestra;

namespace {

// Runs DisplayFile on small screen files written to a temporary directory and checks both ends of
// its work: the pieces sent to the caller, read through SentPieces, and the rows of the local
// screen. SetUp gives each test a fresh run state, local screen and directory, and TearDown
// removes the directory. Tests that loop over cases call ResetRunState again, so they must repeat
// InitLocalScreen and the doorInfo fields they rely on before the next DisplayFile. Keys for the
// pauses are queued beforehand on the test clock.
class DisplayFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    InitLocalScreen();
    doorInfo.crlf = "\r\n";
    doorInfo.timeLeft = 60;
    doorInfo.currentColor = {3, 0, 0};
    dir = MakeTestDirectory("hestra-screens");
    // With an empty directory name, paths such as dir + "/SCREEN.BBS" would point at the file
    // system's root.
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Writes a screen file of the given lines, each ending in CR LF.
  void Write(const std::string& name, const std::vector<std::string>& lines) {
    // A name may carry a directory of its own, as "d.d/SCREEN" does.
    std::filesystem::create_directories(std::filesystem::path(dir + "/" + name).parent_path());
    std::ofstream file(dir + "/" + name, std::ios::binary);
    for (const std::string& line : lines) file << line << "\r\n";
  }

  std::string dir;
};

std::vector<std::string> NumberedLines(int count) {
  std::vector<std::string> lines;
  for (int n = 1; n <= count; ++n) lines.push_back("line " + std::to_string(n));
  return lines;
}

int Count(const std::vector<std::string>& pieces, const std::string& piece) {
  return static_cast<int>(std::count(pieces.begin(), pieces.end(), piece));
}

// A missing piece gives pieces.size(), so callers compare with the size to learn whether it was
// there.
std::size_t IndexOf(const std::vector<std::string>& pieces, const std::string& piece) {
  return static_cast<std::size_t>(std::find(pieces.begin(), pieces.end(), piece) - pieces.begin());
}

// With ANSI on, SCREEN gives the .CLR file, otherwise the .BBS one. A dot in a directory name is
// not taken for an extension, and a name with its own extension is shown as it stands in both
// modes.
TEST_F(DisplayFileTest, PicksTheVariantForTheCallersTerminal) {
  Write("SCREEN.BBS", {"plain"});
  Write("SCREEN.CLR", {"colour"});
  Write("d.d/SCREEN", {"dotted directory"});
  Write("NOTES.TXT", {"notes"});
  struct Case {
    std::int16_t ansi;
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {kTrue, "/SCREEN", "colour\r\n"},
      {kFalse, "/SCREEN", "plain\r\n"},
      {kTrue, "/d.d/SCREEN", "dotted directory\r\n"},
      {kTrue, "/NOTES.TXT", "notes\r\n"},
      {kFalse, "/NOTES.TXT", "notes\r\n"},
  };
  for (const Case& c : cases) {
    doorInfo.ansi = c.ansi;
    testLine.sent.clear();
    std::int16_t found = kFalse;
    // The blanks around the name must not keep the file from being found.
    DisplayFile("  " + dir + c.name + " ", kFalse, found);
    EXPECT_EQ(found, kTrue) << c.name;
    EXPECT_EQ(Count(SentPieces(), c.shown), 1) << c.name << " ansi " << c.ansi;
  }
}

TEST_F(DisplayFileTest, PausesAfterEvery23Lines) {
  struct Case {
    int lines;
    int pauses;
  };
  const Case cases[] = {{1, 0}, {23, 0}, {24, 1}, {46, 1}, {47, 2}, {70, 3}};
  for (const Case& c : cases) {
    ResetRunState();
    InitLocalScreen();
    doorInfo.crlf = "\r\n";
    doorInfo.timeLeft = 60;
    // One key for each expected pause, a second apart, so the clock afterwards tells how many
    // pauses waited for a key.
    for (int k = 1; k <= c.pauses; ++k) LocalKeyAfter(k * kSecond, " ");
    Write("PAGES.BBS", NumberedLines(c.lines));
    std::int16_t found = kFalse;
    DisplayFile(dir + "/PAGES", kFalse, found);
    const std::vector<std::string>& sent = SentPieces();
    EXPECT_EQ(Count(sent, "<More>"), c.pauses) << c.lines;
    if (c.pauses > 0) {
      std::size_t more = IndexOf(sent, "<More>");
      EXPECT_LT(IndexOf(sent, "line 23\r\n"), more) << c.lines;
      EXPECT_GT(IndexOf(sent, "line 24\r\n"), more) << c.lines;
    }
    EXPECT_EQ(Count(sent, "line " + std::to_string(c.lines) + "\r\n"), 1) << c.lines;
    EXPECT_EQ(ClockText(), "12:00:0" + std::to_string(c.pauses)) << c.lines;
  }
}

TEST_F(DisplayFileTest, TakesTheMorePromptOffBothScreens) {
  struct Case {
    std::int16_t ansi;
    std::string removal;
  };
  // ANSI erases to the end of the row; plain text overwrites the six characters of "<More>" with
  // six blanks and returns to the first column.
  const Case cases[] = {{kTrue, "\r\x1b[K"}, {kFalse, "\r      \r"}};
  for (const Case& c : cases) {
    ResetRunState();
    InitLocalScreen();
    doorInfo.crlf = "\r\n";
    doorInfo.timeLeft = 60;
    doorInfo.currentColor = {3, 0, 0};
    doorInfo.ansi = c.ansi;
    LocalKeyAfter(kSecond, " ");
    Write("PAGES.BBS", NumberedLines(24));
    // The ansi flag picks the variant, so both files hold the same lines.
    Write("PAGES.CLR", NumberedLines(24));
    std::int16_t found = kFalse;
    DisplayFile(dir + "/PAGES", kTrue, found);
    const std::vector<std::string>& sent = SentPieces();
    std::size_t removal = IndexOf(sent, c.removal);
    // Stops here if the removal was never sent, since it is used as an index below.
    ASSERT_LT(removal, sent.size()) << c.ansi;
    EXPECT_GT(removal, IndexOf(sent, "<More>")) << c.ansi;
    EXPECT_EQ(sent[removal + 1], "line 24\r\n") << c.ansi;
    // The 24th line took the prompt's row, which then scrolled up with the window.
    for (int row = 1; row <= 24; ++row) {
      EXPECT_EQ(ScreenRow(row).find("<More>"), std::string::npos) << c.ansi << " row " << row;
    }
    EXPECT_EQ(ScreenRow(23).substr(0, 8), "line 24 ") << c.ansi;
    EXPECT_EQ(ScreenRow(22).substr(0, 8), "line 23 ") << c.ansi;
  }
}

TEST_F(DisplayFileTest, ConvertsBacktickCodes) {
  Write("CODES.CLR", {"`2You`0!"});
  Write("CODES.BBS", {"`2You`0!"});
  std::int16_t found = kFalse;
  doorInfo.ansi = kTrue;
  DisplayFile(dir + "/CODES", kFalse, found);
  // Code 2 becomes green (32) and code 0 bright green (1;32). Colour 3 from SetUp, cyan (36), is
  // restored before the line end and once more after the file.
  std::vector<std::string> expected = {"\x1b[0;40;32mYou\x1b[1;32m!\x1b[0;40;36m\r\n",
                                       "\x1b[0;40;36m"};
  EXPECT_EQ(SentPieces(), expected);

  testLine.sent.clear();
  doorInfo.ansi = kFalse;
  DisplayFile(dir + "/CODES", kFalse, found);
  EXPECT_EQ(SentPieces(), std::vector<std::string>{"You!\r\n"});
}

TEST_F(DisplayFileTest, AMissingFileIsNoError) {
  struct Case {
    std::int16_t ansi;
    std::int16_t clearFirst;
    std::vector<std::string> sent;
  };
  // The clearing and the return to the current colour happen even without a file; a plain caller
  // gets a form feed and no colour.
  const Case cases[] = {
      {kTrue, kTrue, {"\x1b[2J\x1b[H", "\x1b[0;40;36m"}},
      {kFalse, kTrue, {"\x0c"}},
      {kTrue, kFalse, {"\x1b[0;40;36m"}},
  };
  for (const Case& c : cases) {
    ResetRunState();
    InitLocalScreen();
    doorInfo.currentColor = {3, 0, 0};
    doorInfo.ansi = c.ansi;
    LocalWrite("left over");
    // Starts as true, so the check below proves that DisplayFile itself set it to false.
    std::int16_t found = kTrue;
    DisplayFile(dir + "/NOWHERE", c.clearFirst, found);
    EXPECT_EQ(found, kFalse);
    EXPECT_EQ(SentPieces(), c.sent) << c.ansi << c.clearFirst;
    // The old text must still be on row 1 exactly when no clearing was asked for.
    EXPECT_EQ(ScreenRow(1).substr(0, 4) == "left", c.clearFirst == kFalse);
  }
}

}  // namespace
