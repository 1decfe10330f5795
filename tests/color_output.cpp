// SPDX-License-Identifier: MIT
#include "term/color_output.hpp"

#include <gtest/gtest.h>

#include "hestra/door.hpp"
#include "platform/console.hpp"
#include "term/ansi.hpp"
#include "term/local_screen.hpp"
#include "tests/support.hpp"

using namespace hestra;

namespace {

using Pieces = std::vector<std::string>;

// The start of a visit: colour 3, 0, 0, encoder memory 0, 0, an ANSI caller.
void StartVisit(std::int16_t ansi) {
  ResetRunState();
  InitLocalScreen();
  doorInfo.crlf = "\r\n";
  doorInfo.ansi = ansi;
  doorInfo.currentColor = CurrentColor{3, 0, 0};
  // The trace goes on last, so the pieces a test compares start with its own output and not with
  // the setup.
  localWriteTrace.on = true;
}

// The result is copied into a string because the ColorCode it is built with ends with this
// function. The call also updates colorEncoder, so the same arguments can give another sequence
// the next time.
std::string Code(std::int16_t foreground, std::int16_t background, std::int16_t blink) {
  ColorCode code;
  return std::string(AnsiColorCode(foreground, background, blink, code));
}

// Both screens got exactly these pieces, in this order.
void ExpectBothScreensGot(const Pieces& expected, const std::string& label) {
  // The comparison is piece by piece, not on the joined bytes: the same text split differently
  // fails.
  EXPECT_EQ(SentPieces(), expected) << label;
  EXPECT_EQ(localWriteTrace.pieces, expected) << label;
}

// Tests on this fixture start with an ANSI caller. Tests that vary the ANSI setting use plain TEST
// and call StartVisit for each case.
class ColorOutput : public ::testing::Test {
 protected:
  void SetUp() override { StartVisit(kTrue); }
};

TEST_F(ColorOutput, AnsiColorCodeBuildsItsPiecesInOrder) {
  struct Case {
    // The encoder's memory before the call. It holds blink and background but not brightness,
    // which is why a dark foreground is sent with a reset even when nothing else changes.
    std::int16_t lastBlink, lastBackground;
    std::int16_t foreground, background, blink;
    std::string code;
    std::int16_t blinkAfter, backgroundAfter;
  };
  // The parts come in a fixed order: reset, blink, bold, background, foreground. A bright colour
  // needs no reset unless blinking changes, so 15 on an unchanged background 1 is just 1;37. Going
  // from blinking to steady 11 on black needs one, and since the reset also drops the background,
  // the result is 0;1;40;36. A background without a piece, such as 9, is remembered as 0, the
  // black that was really sent.
  const Case cases[] = {
      {0, 0, 8, 0, 0, "\x1b[1;30m", 0, 0},
      {0, 0, 7, 1, 0, "\x1b[0;44;37m", 0, 1},
      {0, 1, 15, 1, 0, "\x1b[1;37m", 0, 1},
      {0, 1, 2, 0, 1, "\x1b[0;5;40;32m", 1, 0},
      {0, 0, 3, 0, 0, "\x1b[0;40;36m", 0, 0},
      {0, 0, 11, 0, 0, "\x1b[1;36m", 0, 0},
      {1, 0, 11, 0, 0, "\x1b[0;1;40;36m", 0, 0},
      {0, 0, 14, 0, 1, "\x1b[0;5;1;40;33m", 1, 0},
      // A reset names the background, black too, and stops blinking: blink goes again.
      {0, 1, 3, 1, 0, "\x1b[0;44;36m", 0, 1},
      {1, 0, 3, 0, 1, "\x1b[0;5;40;36m", 1, 0},
      {1, 6, 11, 6, 1, "\x1b[1;36m", 1, 6},
      // Colours without a piece are sent as light grey on black.
      {0, 0, 99, 0, 0, "\x1b[0;40;37m", 0, 0},
      {0, 0, -1, 0, 0, "\x1b[0;40;37m", 0, 0},
      {0, 0, 16, 0, 0, "\x1b[0;40;37m", 0, 0},
      {0, 0, 3, 9, 0, "\x1b[0;40;36m", 0, 0},
      {0, 1, 3, -2, 0, "\x1b[0;40;36m", 0, 0},
      {0, 0, 3, 0, 2, "\x1b[0;40;36m", 0, 0},
  };
  for (const Case& c : cases) {
    // The memory is set afresh for each row, because the row before has changed it.
    colorEncoder = ColorEncoder{c.lastBlink, c.lastBackground};
    EXPECT_EQ(Code(c.foreground, c.background, c.blink), c.code)
        << c.foreground << "," << c.background << "," << c.blink;
    EXPECT_EQ(colorEncoder.lastBlink, c.blinkAfter) << c.code;
    EXPECT_EQ(colorEncoder.lastBackground, c.backgroundAfter) << c.code;
  }
  // Building a code only returns it; neither the caller nor the local screen is written to.
  EXPECT_TRUE(SentPieces().empty());
  EXPECT_TRUE(localWriteTrace.pieces.empty());
}

// The bytes a caller's ANSI terminal needs for each PC colour, written out from the
// terminal's side (ECMA-48: 30 black, 31 red, 32 green, 33 yellow, 34 blue, 35 magenta,
// 36 cyan, 37 white; 1 for the bright half), not from the encoder's tables.
TEST_F(ColorOutput, AnsiColorCodeHasAPieceForEveryColour) {
  struct Foreground {
    std::int16_t colour;
    const char* name;
    const char* bytes;
  };
  const Foreground foregrounds[] = {
      {0, "black", "\x1b[0;40;30m"},     {1, "blue", "\x1b[0;40;34m"},
      {2, "green", "\x1b[0;40;32m"},     {3, "cyan", "\x1b[0;40;36m"},
      {4, "red", "\x1b[0;40;31m"},       {5, "magenta", "\x1b[0;40;35m"},
      {6, "brown", "\x1b[0;40;33m"},     {7, "light grey", "\x1b[0;40;37m"},
      {8, "dark grey", "\x1b[1;30m"},    {9, "light blue", "\x1b[1;34m"},
      {10, "light green", "\x1b[1;32m"}, {11, "light cyan", "\x1b[1;36m"},
      {12, "light red", "\x1b[1;31m"},   {13, "light magenta", "\x1b[1;35m"},
      {14, "yellow", "\x1b[1;33m"},      {15, "white", "\x1b[1;37m"},
  };
  for (const Foreground& f : foregrounds) {
    SCOPED_TRACE(f.name);
    // With black remembered as the background, colours 8 to 15 come out without a 40, while 0 to 7
    // carry it because of their reset.
    colorEncoder = {};
    EXPECT_EQ(Code(f.colour, 0, 0), f.bytes);
  }
  struct Background {
    std::int16_t colour;
    const char* name;
    const char* bytes;  // light blue on it
  };
  const Background backgrounds[] = {
      {0, "black", "\x1b[1;40;34m"}, {1, "blue", "\x1b[1;44;34m"},
      {2, "green", "\x1b[1;42;34m"}, {3, "cyan", "\x1b[1;46;34m"},
      {4, "red", "\x1b[1;41;34m"},   {5, "magenta", "\x1b[1;45;34m"},
      {6, "brown", "\x1b[1;43;34m"}, {7, "light grey", "\x1b[1;47;34m"},
  };
  for (const Background& b : backgrounds) {
    SCOPED_TRACE(b.name);
    // The remembered background is made to differ from the one asked for, since an unchanged one
    // would be left out. For 7 the sum wraps round, (7 + 1) % 8 = 0. Foreground 9 is bright, so no
    // reset hides the effect.
    colorEncoder = ColorEncoder{0, static_cast<std::int16_t>((b.colour + 1) % 8)};
    EXPECT_EQ(Code(9, b.colour, 0), b.bytes);
  }
}

TEST_F(ColorOutput, EverySequenceEndsInItsFinalLetter) {
  // Runs each remembered state against colours and blink values on both sides of their valid
  // ranges, 19968 calls in all. The checks are ASSERTs so that a broken encoder stops at its first
  // bad sequence.
  for (std::int16_t lastBlink = 0; lastBlink <= 1; ++lastBlink) {
    for (std::int16_t lastBackground = 0; lastBackground <= 7; ++lastBackground) {
      for (std::int16_t fg = -3; fg <= 20; ++fg) {
        for (std::int16_t bg = -2; bg <= 10; ++bg) {
          for (std::int16_t blink = -1; blink <= 2; ++blink) {
            colorEncoder = ColorEncoder{lastBlink, lastBackground};
            std::string code = Code(fg, bg, blink);
            ASSERT_EQ(code.substr(0, 2), "\x1b[");
            ASSERT_EQ(code.back(), 'm') << fg << "," << bg << "," << blink;
            // After the two opening bytes the first character that is neither a digit nor a
            // semicolon must be the last one, so no second letter or stray byte can sit inside the
            // sequence.
            ASSERT_EQ(code.find_first_not_of("0123456789;", 2), code.size() - 1) << code;
          }
        }
      }
    }
  }
}

TEST_F(ColorOutput, SetColorMakesTheColourCurrentAndSendsItToBothScreens) {
  SetColor(7, 1, 0);
  SetColor(15, 1, 0);
  // Setting the colour that is already current still sends a piece. SetColor does not skip
  // repeats, unlike PrintText.
  SetColor(15, 1, 0);
  ExpectBothScreensGot({"\x1b[0;44;37m", "\x1b[1;37m", "\x1b[1;37m"}, "");
  EXPECT_EQ(doorInfo.currentColor, (CurrentColor{15, 1, 0}));
  // Background 1 in the high half and foreground 15 in the low half give 0x1F.
  EXPECT_EQ(localScreen.attribute, 0x1F);
}

TEST(ColorOutputAnsiOff, SetColorOnlyRemembersTheColour) {
  // Values other than kTrue, -1 and 2 among them, count as ANSI off.
  for (std::int16_t ansi : {kFalse, std::int16_t{-1}, std::int16_t{2}}) {
    StartVisit(ansi);
    SetColor(11, 0, 0);
    ExpectBothScreensGot({}, std::to_string(ansi));
    EXPECT_EQ(doorInfo.currentColor, (CurrentColor{11, 0, 0}));
    EXPECT_EQ(colorEncoder.lastBackground, 0);
  }
}

TEST(ColorOutputPrintText, SendsTheColourThenTheTextAsOnePiece) {
  struct Case {
    std::int16_t ansi;
    CurrentColor current;
    // 0, 0, 0 does not ask for black on black: it means keep the current colour.
    CurrentColor given;
    std::string text;
    // Only the value 1 adds a line end; 0, -1 and 2 all leave the text as it is.
    std::int16_t lineEnd;
    Pieces pieces;
    CurrentColor after;
  };
  // The line end depends on how the text already ends. A last CR gets just LF and a last LF just
  // CR, while a closing CR LF gets nothing; LF CR ends in CR and so becomes LF CR LF. Empty text
  // with a line end is sent as a space and CR LF, and without one sends nothing. A lone backspace
  // becomes backspace, space, backspace whatever lineEnd says, but two are ordinary text. With
  // ANSI off the given colour is still remembered.
  const Case cases[] = {
      {kTrue, {3, 0, 0}, {0, 0, 0}, "Hi", 1, {"Hi\r\n"}, {3, 0, 0}},
      {kTrue, {11, 0, 0}, {0, 0, 0}, "Hi", 1, {"Hi\r\n"}, {11, 0, 0}},
      {kTrue, {3, 0, 0}, {3, 0, 0}, "Hi", 1, {"Hi\r\n"}, {3, 0, 0}},
      {kTrue, {11, 0, 0}, {3, 0, 0}, "Hi", 1, {"\x1b[0;40;36m", "Hi\r\n"}, {3, 0, 0}},
      {kTrue, {3, 0, 0}, {13, 0, 0}, "Hi", 0, {"\x1b[1;35m", "Hi"}, {13, 0, 0}},
      {kTrue, {3, 0, 0}, {3, 0, 0}, "", 1, {" \r\n"}, {3, 0, 0}},
      {kTrue, {3, 0, 0}, {3, 0, 0}, "", 0, {}, {3, 0, 0}},
      {kTrue, {3, 0, 0}, {3, 0, 0}, "ab\r", 1, {"ab\r\n"}, {3, 0, 0}},
      {kTrue, {3, 0, 0}, {3, 0, 0}, "ab\n", 1, {"ab\n\r"}, {3, 0, 0}},
      {kTrue, {3, 0, 0}, {3, 0, 0}, "ab\r\n", 1, {"ab\r\n"}, {3, 0, 0}},
      {kTrue, {3, 0, 0}, {3, 0, 0}, "ab\n\r", 1, {"ab\n\r\n"}, {3, 0, 0}},
      {kTrue, {3, 0, 0}, {3, 0, 0}, "\n", 1, {"\n\r"}, {3, 0, 0}},
      {kTrue, {3, 0, 0}, {3, 0, 0}, "ab", 0, {"ab"}, {3, 0, 0}},
      {kTrue, {3, 0, 0}, {3, 0, 0}, "ab", -1, {"ab"}, {3, 0, 0}},
      {kTrue, {3, 0, 0}, {3, 0, 0}, "ab", 2, {"ab"}, {3, 0, 0}},
      {kTrue, {3, 0, 0}, {3, 0, 0}, "\b", 1, {"\b \b"}, {3, 0, 0}},
      {kTrue, {3, 0, 0}, {3, 0, 0}, "\b", 0, {"\b \b"}, {3, 0, 0}},
      {kTrue, {3, 0, 0}, {3, 0, 0}, "\b\b", 1, {"\b\b\r\n"}, {3, 0, 0}},
      {kFalse, {11, 0, 0}, {3, 0, 0}, "Hi", 1, {"Hi\r\n"}, {3, 0, 0}},
      // A line of any length goes with its line end as one piece.
      {kTrue,
       {3, 0, 0},
       {3, 0, 0},
       std::string(254, 'z'),
       1,
       {std::string(254, 'z') + "\r\n"},
       {3, 0, 0}},
      {kTrue,
       {3, 0, 0},
       {3, 0, 0},
       std::string(255, 'z'),
       1,
       {std::string(255, 'z') + "\r\n"},
       {3, 0, 0}},
      {kTrue,
       {3, 0, 0},
       {3, 0, 0},
       std::string(900, 'z') + "\n",
       1,
       {std::string(900, 'z') + "\n\r"},
       {3, 0, 0}},
  };
  for (const Case& c : cases) {
    StartVisit(c.ansi);
    // This must follow StartVisit, which sets the colour to 3, 0, 0.
    doorInfo.currentColor = c.current;
    PrintText(c.given.foreground, c.given.background, c.given.blink, c.text, c.lineEnd);
    std::string label = testing::PrintToString(c.text) + " lineEnd " + std::to_string(c.lineEnd);
    ExpectBothScreensGot(c.pieces, label);
    EXPECT_EQ(doorInfo.currentColor, c.after) << label;
  }
}

TEST(ColorOutputPipeText, PrintsEachCodeAndSegmentAsAPiece) {
  const std::string cyan = "\x1b[0;40;36m";
  const std::string lightCyan = "\x1b[1;36m";
  struct Case {
    std::int16_t ansi;
    std::string text;
    std::int16_t lineEnd;
    Pieces pieces;
  };
  // The line end is a piece of its own here, and the colour in force at the start is sent again
  // after it, but only if the last code left another one. So a text ending in colour 3 gets no
  // restore. What stands between two bars is read as a number: nothing or a letter gives 0, black,
  // and " 5" gives 5. Four characters, as in |2345|, are too many for a code. With ANSI off the
  // codes vanish and nothing is restored.
  const Case cases[] = {
      {kTrue, "|3|[|11|Y|3|]es", 1, {cyan, "[", lightCyan, "Y", cyan, "]es", "\r\n"}},
      {kFalse, "|3|[|11|Y|3|]es", 1, {"[", "Y", "]es", "\r\n"}},
      {kTrue, "plain", 1, {"plain", "\r\n"}},
      {kTrue, "plain", 0, {"plain"}},
      {kTrue, "", 1, {" \r\n"}},
      {kTrue, "", 0, {}},
      {kTrue, "|3|x", 1, {cyan, "x", "\r\n"}},
      {kTrue, "Hi |11|there", 1, {"Hi ", lightCyan, "there", "\r\n", cyan}},
      {kFalse, "Hi |11|there", 1, {"Hi ", "there", "\r\n"}},
      {kTrue, "|07|x", 0, {"\x1b[0;40;37m", "x", cyan}},
      {kTrue, "||x", 0, {"\x1b[0;40;30m", "x", cyan}},
      {kTrue, "|a|x", 0, {"\x1b[0;40;30m", "x", cyan}},
      {kTrue, "| 5|x", 0, {"\x1b[0;40;35m", "x", cyan}},
      {kTrue, "|3||11|x", 0, {cyan, lightCyan, "x", cyan}},
      {kTrue, "|11|", 1, {lightCyan, "\r\n", cyan}},
      {kTrue, "|3|x\r", 1, {cyan, "x\r", "\n"}},
      {kTrue, "|99|x", 0, {"\x1b[0;40;37m", "x", cyan}},
      {kTrue, "|-1|x", 0, {"\x1b[0;40;37m", "x", cyan}},
      // A bar that opens no code is printed as it stands, and the rest still follows.
      {kTrue, "50|50 odds", 1, {"50", "|50 odds", "\r\n"}},
      {kTrue, "a|", 1, {"a", "|", "\r\n"}},
      {kTrue, "|", 1, {"|", "\r\n"}},
      {kTrue, "a|b and |11|c", 1, {"a", "|b and ", lightCyan, "c", "\r\n", cyan}},
      {kTrue, "|11|c|2345|", 1, {lightCyan, "c", "|2345", "|", "\r\n", cyan}},
  };
  for (const Case& c : cases) {
    StartVisit(c.ansi);
    PrintPipeText(c.text, c.lineEnd);
    ExpectBothScreensGot(c.pieces,
                         testing::PrintToString(c.text) + " ansi " + std::to_string(c.ansi));
    // Whatever codes the text held, the visit's colour is 3, 0, 0 again afterwards.
    EXPECT_EQ(doorInfo.currentColor, (CurrentColor{3, 0, 0})) << c.text;
  }
}

TEST_F(ColorOutput, PipeTextShowsOnTheLocalScreenInItsColours) {
  PrintPipeText("a|11|b|12|c", 1);
  EXPECT_EQ(ScreenRow(1).substr(0, 4), "abc ");
  // The a has no code before it, so it takes the screen's own 0x07: StartVisit stores colour 3
  // without sending it. The closing restore is what first brings the screen to 0x03.
  EXPECT_EQ(CellAt(1, 1).attribute, 0x07);
  EXPECT_EQ(CellAt(1, 2).attribute, 0x0B);
  EXPECT_EQ(CellAt(1, 3).attribute, 0x0C);
  EXPECT_EQ(localScreen.attribute, 0x03);
  EXPECT_EQ(localScreen.y, 2);
  EXPECT_EQ(localScreen.x, 1);
}

TEST(ColorOutputBackticks, ConvertsCodesAndRestoresTheColour) {
  const std::string restore = "\x1b[0;40;36m";
  struct Case {
    std::int16_t ansi;
    std::string text;
    std::string converted;
  };
  // The starting colour is appended only if at least one code was converted, even when no text
  // follows it. With ANSI off, known codes are removed and nothing is appended. In the double
  // backtick case the first one stays as text and the second opens the code.
  const Case cases[] = {
      {kTrue, "`2You`0!", "\x1b[0;40;32mYou\x1b[1;32m!" + restore},
      {kFalse, "`2You`0!", "You!"},
      {kTrue, "plain", "plain"},
      {kTrue, "", ""},
      {kTrue, "`1`2", "\x1b[0;40;34m\x1b[0;40;32m" + restore},
      {kFalse, "`1`2", ""},
      // A backtick that is not followed by a table character stays as written.
      {kTrue, "Don`t", "Don`t"},
      {kFalse, "Don`t", "Don`t"},
      {kTrue, "end`", "end`"},
      {kTrue, "`%Hi`", "\x1b[1;37mHi`" + restore},
      {kFalse, "`%Hi`", "Hi`"},
      {kTrue, "``1x", "`\x1b[0;40;34mx" + restore},
      {kTrue, "a`z`3b", "a`z\x1b[0;40;36mb" + restore},
  };
  for (const Case& c : cases) {
    StartVisit(c.ansi);
    std::string text = c.text;
    ConvertBacktickCodes(text);
    EXPECT_EQ(text, c.converted) << c.text << " ansi " << c.ansi;
    // Conversion only rewrites the string. It sends nothing, and the current colour stays the one
    // that the text ends by restoring.
    EXPECT_EQ(doorInfo.currentColor, (CurrentColor{3, 0, 0}));
    ExpectBothScreensGot({}, c.text);
  }
}

TEST_F(ColorOutput, ConvertsEveryBacktickCode) {
  const std::string codes = "1234567890!@#$%";
  for (std::size_t i = 0; i < codes.size(); ++i) {
    // A code's place in the list gives its colour: 1 is colour 1, 0 is 10, ! is 11 and % is 15.
    auto color = static_cast<std::int16_t>(i + 1);
    colorEncoder = {};
    // The two Code calls may run in either order, but both ask for steady on black and leave the
    // memory at 0, 0, so the result is the same.
    std::string expected = Code(color, 0, 0) + "x" + Code(3, 0, 0);
    // Cleared again so that the conversion starts from the same memory as the expected string did.
    colorEncoder = {};
    std::string text = std::string("`") + codes[i] + "x";
    ConvertBacktickCodes(text);
    EXPECT_EQ(text, expected) << codes[i];
  }
}

}  // namespace
