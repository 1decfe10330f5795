// SPDX-License-Identifier: MIT
#include "hestra/terminal.hpp"

#include <gtest/gtest.h>

#include "hestra/door.hpp"
#include "platform/console.hpp"
#include "term/local_screen.hpp"
#include "tests/key_script.hpp"
#include "tests/support.hpp"

using namespace hestra;

namespace {

// Checks what the key prompts send to the caller and what they draw on the local screen, with and
// without ANSI colour. The fixture resets the run and schedules a key before each test, so a
// waiting prompt finds its input; the tests then compare the pieces sent, the screen rows and the
// last key.
class Prompts : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    InitLocalScreen();
    doorInfo.crlf = "\r\n";
    doorInfo.timeLeft = 60;
    doorInfo.currentColor = {3, 0, 0};
    LocalKeyAfter(5 * kSecond, "y");
  }
};

const std::string kCyan = "\x1b[0;40;36m";
const std::string kWhite = "\x1b[1;37m";

TEST_F(Prompts, PressAKeyWithAnsi) {
  doorInfo.ansi = kTrue;
  PressAKey();
  // The last piece is the key wait setting the colour again.
  std::vector<std::string> expected = {" \r\n", kWhite, "Press a key ...\r\n", kCyan, kCyan};
  EXPECT_EQ(SentPieces(), expected);
  EXPECT_EQ(doorInfo.lastKey, "y");
  // The clock starts at 12:00:00 and the key is due 5 seconds later, so the prompt waited just
  // until that key.
  EXPECT_EQ(ClockText(), "12:00:05");
  EXPECT_EQ(ScreenRow(1), std::string(80, ' '));
  EXPECT_EQ(ScreenRow(2).substr(0, 16), "Press a key ... ");
  EXPECT_EQ(CellAt(2, 1).attribute, 0x0F);
  EXPECT_EQ(doorInfo.currentColor, (CurrentColor{3, 0, 0}));
}

TEST_F(Prompts, PressAKeyWithoutAnsi) {
  PressAKey();
  std::vector<std::string> expected = {" \r\n", "Press a key ...\r\n"};
  EXPECT_EQ(SentPieces(), expected);
  EXPECT_EQ(ScreenRow(2).substr(0, 16), "Press a key ... ");
  EXPECT_EQ(doorInfo.lastKey, "y");
}

TEST_F(Prompts, MorePromptStaysOnItsRow) {
  doorInfo.ansi = kTrue;
  MorePrompt();
  std::vector<std::string> expected = {kWhite, "<More>", kCyan, kCyan};
  EXPECT_EQ(SentPieces(), expected);
  EXPECT_EQ(ScreenRow(1).substr(0, 7), "<More> ");
  EXPECT_EQ(doorInfo.lastKey, "y");

  // The reset turns ANSI off again and clears what was sent, so this half needs its own time and
  // key.
  ResetRunState();
  doorInfo.timeLeft = 60;
  LocalKeyAfter(kSecond, "n");
  MorePrompt();
  EXPECT_EQ(SentPieces(), std::vector<std::string>{"<More>"});
  EXPECT_EQ(doorInfo.lastKey, "n");
}

}  // namespace
