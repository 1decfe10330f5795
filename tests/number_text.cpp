// SPDX-License-Identifier: MIT
#include "base/number_text.hpp"

#include <gtest/gtest.h>

#include "hestra/fixed_text.hpp"
#include "platform/process.hpp"

using namespace hestra;

// Checks the conversions between text and the door's fixed-size values: numbers read from the
// start of a text, texts cut or padded to a field's width, and arguments joined into one command
// line. Number reading does not fail: it stops at the first character that does not fit, and gives
// 0 when there is no number.
TEST(NumberText, ReadsTheLeadingNumberAndRoundsHalvesToEven) {
  struct Case {
    std::string text;
    std::int64_t expected;
  };
  const Case cases[] = {
      {"12", 12},
      {"  7 minutes", 7},
      {"-5", -5},
      {"+3", 3},
      {"2.5", 2},
      {"3.5", 4},
      {"0.5", 0},
      {"1.2.3", 1},
      {"", 0},
      {"abc", 0},
      {"- 4", 0},
      {"12ab34", 12},
      {"-2.5", -2},
      {"999999", 999999},
      // So many places that the place value runs out: the point stays behind.
      {"0." + std::string(330, '0') + "5", 0},
      {"1." + std::string(330, '0') + "5.5", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(NumberInText(c.text), c.expected) << c.text;
}

TEST(NumberText, HoldsHugeNumbersWithinTheField) {
  // Values beyond the type stop at its nearest limit instead of wrapping round.
  EXPECT_EQ(Int16InText("99999999999"), 32767);
  EXPECT_EQ(Int16InText("-99999999999"), -32768);
  EXPECT_EQ(Int32InText(std::string(5000, '9')), 2147483647);
  EXPECT_DOUBLE_EQ(LeadingNumber("2.5"), 2.5);
}

TEST(FixedText, CutsPadsAndTrims) {
  FixedText<5> field;
  EXPECT_EQ(field.stored, "     ");
  EXPECT_TRUE(field.IsBlank());
  struct Case {
    const char* assigned;
    const char* stored;
    const char* trimmed;  // leading blanks are the text's own
  };
  const Case cases[] = {
      {"abcdefgh", "abcde", "abcde"},
      {"ab ", "ab   ", "ab"},
      {"  ab", "  ab ", "  ab"},
      {" a b", " a b ", " a b"},
  };
  for (const Case& c : cases) {
    field = c.assigned;
    EXPECT_EQ(field.stored, c.stored) << c.assigned;
    EXPECT_EQ(field.Trimmed(), c.trimmed) << c.assigned;
  }
  // TrimBlanks takes blanks off both ends, while Trimmed takes them off the right end only.
  EXPECT_EQ(TrimBlanks("  x y  "), "x y");
  // Bytes outside ASCII pass through unchanged.
  EXPECT_EQ(UpperCase("c:\\lord\\ä"), "C:\\LORD\\ä");
}

TEST(CommandTail, JoinsArgumentsAndKeepsLinuxDirectoriesWhole) {
  processState.arguments = {"/CP/srv/bbs/lord", "/N1", "/dB"};
  EXPECT_EQ(CommandTail(), "/CP\\srv\\bbs\\lord /N1 /dB");
  processState.arguments = {"/cpC:\\LORD", "/N12"};
  EXPECT_EQ(CommandTail(), "/cpC:\\LORD /N12");
  // Slashes after the /cp switch become backslashes, so the /n inside this directory cannot be
  // mistaken for the node switch /N1.
  processState.arguments = {"/cp/srv/n/lord", "/N1"};
  EXPECT_EQ(CommandTail(), "/cp\\srv\\n\\lord /N1");
  processState.arguments = {};
  EXPECT_EQ(CommandTail(), "");
}
