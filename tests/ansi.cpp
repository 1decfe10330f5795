// SPDX-License-Identifier: MIT
#include "term/ansi.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "hestra/door.hpp"
#include "hestra/terminal.hpp"
#include "platform/console.hpp"
#include "platform/process.hpp"
#include "term/local_screen.hpp"
#include "testing/test_console.hpp"
#include "tests/support.hpp"

using namespace hestra;

namespace {

// Feeds bytes to the local screen's interpreter and checks the cells, cursor, attribute and
// replies that come out. Each test of this fixture starts from a reset run with a marked row 25,
// and fails at its end if that row has changed. The first tests compare with values written out by
// hand. The later ones run the same input twice, whole and byte by byte or with and without a
// console, and require equal results.
class Interpreter : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    InitLocalScreen();
    // Row 25 belongs to the status line; nothing the caller gets may reach it.
    for (int column = 1; column <= kConsoleColumns; ++column) ConsolePutCell(25, column, '#', 0x2F);
  }
  // StateAfter resets the run in the middle of a test, so it has to paint row 25 again for these
  // checks to hold.
  void TearDown() override {
    EXPECT_EQ(ScreenRow(25), std::string(80, '#'));
    EXPECT_EQ(CellAt(25, 80).attribute, 0x2F);
  }
};

std::string Esc(const std::string& rest) {
  return "\x1b" + rest;
}

// Cursor as "row,column", with the write position that must follow it.
std::string Cursor() {
  return std::to_string(localScreen.y) + "," + std::to_string(localScreen.x);
}

TEST_F(Interpreter, PrintsAtTheWritePositionInTheAttribute) {
  localScreen.attribute = 0x1E;
  // Bytes 0x01 and 0xB3 are drawn as characters like the letters, so four cells are filled and the
  // next write goes to column 5.
  LocalWrite("Hi\x01\xb3");
  EXPECT_EQ(ScreenRow(1).substr(0, 5), "Hi\x01\xb3 ");
  EXPECT_EQ(CellAt(1, 4).attribute, 0x1E);
  EXPECT_EQ(Cursor(), "1,5");
  EXPECT_EQ(localScreen.writeX, 5);
}

TEST_F(Interpreter, WrapsAfterTheLastColumnAtOnce) {
  LocalWrite(std::string(79, 'a'));
  // The cursor can rest on column 80 before that cell is filled. The 80th character then moves it
  // to the next row at once, not when a further character comes.
  EXPECT_EQ(Cursor(), "1,80");
  LocalWrite("b");
  EXPECT_EQ(CellAt(1, 80).character, 'b');
  EXPECT_EQ(Cursor(), "2,1");
  EXPECT_EQ(localScreen.writeX, 1);
  EXPECT_EQ(localScreen.writeY, 2);
  LocalWrite("c");
  EXPECT_EQ(CellAt(2, 1).character, 'c');
}

TEST_F(Interpreter, WrapOnTheBottomRowScrollsTheWindow) {
  // The 80th z fills row 24 and wraps, which scrolls the window by one: the z's end on row 23, and
  // "top" is pushed off row 1.
  LocalWrite("top" + Esc("[24;1H") + std::string(80, 'z'));
  EXPECT_EQ(ScreenRow(23), std::string(80, 'z'));
  EXPECT_EQ(ScreenRow(24), std::string(80, ' '));
  EXPECT_EQ(ScreenRow(1).substr(0, 3), "   ");
  EXPECT_EQ(Cursor(), "24,1");
}

TEST_F(Interpreter, LineFeedOnTheBottomRowScrollsInTheCurrentAttribute) {
  // A line feed keeps the column: "last" fills columns 7 to 10, so the cursor stays at 11. The new
  // blank row takes the attribute in force, 0x07 with a blue background, which is 0x17.
  LocalWrite("first\r\n" + Esc("[24;7H") + "last" + Esc("[44m") + "\n");
  EXPECT_EQ(ScreenRow(1).substr(0, 5), "     ");
  EXPECT_EQ(ScreenRow(23).substr(0, 10), "      last");
  EXPECT_EQ(ScreenRow(24), std::string(80, ' '));
  EXPECT_EQ(CellAt(24, 1).attribute, 0x17);
  EXPECT_EQ(Cursor(), "24,11");
}

TEST_F(Interpreter, ControlCharactersMoveTheCursor) {
  struct Case {
    int row, column;
    std::string bytes;
    std::string cursor;
  };
  // Tabs go to the next column that is a multiple of 8, so 1 goes to 8 and 8 to 16, but never past
  // column 80. A backspace stops at column 1, and a line feed keeps the column.
  const Case cases[] = {
      {5, 10, "\r", "5,1"},  {5, 10, "\n", "6,10"}, {5, 10, "\b", "5,9"}, {5, 1, "\b", "5,1"},
      {5, 1, "\t", "5,8"},   {5, 8, "\t", "5,16"},  {5, 9, "\t", "5,16"}, {5, 77, "\t", "5,80"},
      {5, 80, "\t", "5,80"}, {5, 10, "\a", "5,10"},
  };
  for (const Case& c : cases) {
    std::string place = Esc("[" + std::to_string(c.row) + ";" + std::to_string(c.column) + "H");
    // Placing the cursor again after the x puts it back on that cell, also from column 80, where
    // printing the x has wrapped to the next row.
    LocalWrite(place + "x" + place);
    LocalWrite(c.bytes);
    EXPECT_EQ(Cursor(), c.cursor) << testing::PrintToString(c.bytes) << " from " << c.column;
    EXPECT_EQ(localScreen.writeX, localScreen.x);
    EXPECT_EQ(localScreen.writeY, localScreen.y);
    EXPECT_EQ(CellAt(c.row, c.column).character, 'x') << "nothing is erased";
  }
}

TEST_F(Interpreter, BellBeepsAndShowsNothing) {
  LocalWrite("\a");
  ASSERT_EQ(testConsole.beeps.size(), 1u);
  EXPECT_EQ(testConsole.beeps[0].frequency, 3140);
  EXPECT_DOUBLE_EQ(testConsole.beeps[0].ticks, 1.25);
  EXPECT_EQ(ScreenRow(1), std::string(80, ' '));
}

TEST_F(Interpreter, ClearsTheWindowByFormFeedAndByJ) {
  struct Case {
    std::string bytes;
    int attribute;  // of the blanks and afterwards
  };
  // A form feed also sets the attribute back to 7, while the J forms keep the current one: 1;33
  // gives 0x0E and 44 adds 0x10, so 0x1E. J without a parameter or with 0 clears the whole window,
  // not just the part below the cursor.
  const Case cases[] = {{"\f", 7}, {Esc("[2J"), 0x1E}, {Esc("[J"), 0x1E}, {Esc("[0J"), 0x1E}};
  for (const Case& c : cases) {
    LocalWrite(Esc("[1;33;44m") + "text" + Esc("[12;40H") + "more");
    LocalWrite(c.bytes);
    EXPECT_EQ(ScreenRow(1), std::string(80, ' ')) << testing::PrintToString(c.bytes);
    EXPECT_EQ(ScreenRow(12), std::string(80, ' '));
    EXPECT_EQ(CellAt(12, 41).attribute, c.attribute);
    EXPECT_EQ(localScreen.attribute, c.attribute);
    EXPECT_EQ(Cursor(), "1,1");
  }
}

TEST_F(Interpreter, MovesTheCursorBySequences) {
  struct Case {
    std::string sequence;
    std::string cursor;  // from row 10, column 20
  };
  // A count of 0 moves one row up with A but nowhere with B or C; a count left out is 1 for each
  // of them. An empty parameter is skipped, not stored, so in "[;5H" the 5 is the row and the
  // column falls back to 1. Targets outside the window stop at its edge, and H ignores parameters
  // after the second.
  const Case cases[] = {
      {"[5;10H", "5,10"}, {"[H", "1,1"},          {"[99;99H", "24,80"}, {"[;5H", "5,1"},
      {"[0;0f", "1,1"},   {"[7f", "7,1"},         {"[3A", "7,20"},      {"[A", "9,20"},
      {"[0A", "9,20"},    {"[99A", "1,20"},       {"[2B", "12,20"},     {"[B", "11,20"},
      {"[99B", "24,20"},  {"[5C", "10,25"},       {"[199C", "10,80"},   {"[4D", "10,16"},
      {"[99D", "10,1"},   {"[0B", "10,20"},       {"[0C", "10,20"},     {"[s[1;1H[u", "10,20"},
      {"[?25h", "10,20"}, {"[5;6;7;8;9H", "5,6"},
  };
  for (const Case& c : cases) {
    LocalWrite(Esc("[10;20H"));
    std::string bytes = c.sequence;
    // Puts an ESC before each bracket, so one case can hold several sequences. After the insertion
    // the bracket stands at at + 1, so the search goes on from at + 2 and does not find it again.
    for (std::size_t at = bytes.find('['); at != std::string::npos; at = bytes.find('[', at + 2)) {
      bytes.insert(at, 1, kEsc);
    }
    LocalWrite(bytes);
    EXPECT_EQ(Cursor(), c.cursor) << c.sequence;
    EXPECT_EQ(localScreen.writeX, localScreen.x) << c.sequence;
    EXPECT_EQ(localScreen.writeY, localScreen.y) << c.sequence;
    EXPECT_EQ(ScreenRow(10), std::string(80, ' ')) << c.sequence;
  }
}

TEST_F(Interpreter, MovesWithinANarrowWindow) {
  // The window spans columns 11 to 30 and rows 6 to 15. Sequences count from its corner: row 3,
  // column 4 is screen row 6 + 2 = 8 and column 11 + 3 = 14.
  SetWindow(-1, 11, 6, 30, 15);
  LocalWrite(Esc("[H"));
  EXPECT_EQ(Cursor(), "6,11");
  LocalWrite(Esc("[3;4H"));
  EXPECT_EQ(Cursor(), "8,14");
  LocalWrite(Esc("[99;99H"));
  EXPECT_EQ(Cursor(), "15,30");
  // Tab stops are counted in screen columns, not window columns: from column 11 the next one is
  // 16.
  LocalWrite("\r\t");
  EXPECT_EQ(Cursor(), "15,16");
  LocalWrite(Esc("[99D") + Esc("[99A") + "\b");
  EXPECT_EQ(Cursor(), "6,11");
}

TEST_F(Interpreter, SelectsGraphicRendition) {
  struct Case {
    int from;
    std::string parameters;
    int attribute;
  };
  // The low three bits are the foreground, 0x08 intensity, the next three bits the background and
  // 0x80 blink. Code 7 swaps the two colours and leaves intensity and blink in place: 0x1E has
  // foreground 6 and background 1, and becomes 0x69. Empty parameters are skipped, so ";;1" only
  // adds intensity, but "m" with none at all resets to 0x07. Ten parameters count: 31 in tenth
  // place gives 0x04, in eleventh place nothing.
  const Case cases[] = {
      {0x1E, "0;40;37", 0x07},
      {0x07, "1;36", 0x0B},
      {0x07, "7", 0x70},
      {0x0B, "7", 0x38},
      {0x8B, "7", 0xB8},
      {0x1E, "7", 0x69},
      {0x1E, "", 0x07},
      {0x07, "5", 0x87},
      {0x07, "31", 0x04},
      {0x07, "33", 0x06},
      {0x07, "34", 0x01},
      {0x07, "44", 0x17},
      {0x07, "1;33;41", 0x4E},
      {0x0F, "32", 0x0A},
      {0x87, "46", 0xB7},
      {0x07, "2;3;38;48;99", 0x07},
      {0x16, ";;1", 0x1E},
      {0x1E, "0;;;1", 0x0F},
      {0x07, "0;0;0;0;0;0;0;0;0;0;31", 0x07},
      {0x07, "31;0;0;0;0;0;0;0;0;0", 0x07},
      {0x07, "0;0;0;0;0;0;0;0;0;31", 0x04},
  };
  for (const Case& c : cases) {
    localScreen.attribute = static_cast<std::int16_t>(c.from);
    LocalWrite(Esc("[" + c.parameters + "m") + "x");
    EXPECT_EQ(localScreen.attribute, c.attribute) << c.parameters << " from " << c.from;
    // The cell just printed is one left of the write position; the cases print too few characters
    // to wrap row 1.
    EXPECT_EQ(CellAt(localScreen.writeY, localScreen.writeX - 1).attribute, c.attribute);
  }
}

TEST_F(Interpreter, MonochromeKeepsColoursButNotIntensityBlinkOrReverse) {
  localScreen.monochrome = 1;
  // Codes 31 and 44 change nothing here, while 1 adds 0x08 and 5 adds 0x80 to 0x07, which makes
  // 0x8F.
  LocalWrite(Esc("[1;5;31;44m"));
  EXPECT_EQ(localScreen.attribute, 0x8F);
  LocalWrite(Esc("[0;7m"));
  EXPECT_EQ(localScreen.attribute, 0x70);
}

TEST_F(Interpreter, EndsAParameterAtItsFourthDigitAndPrintsIt) {
  struct Case {
    std::string bytes;
    std::string shown;  // row 1, from its start
    std::string cursor;
  };
  // Up to 199 a parameter is read in full. In "[1999C" the fourth digit ends the sequence without
  // a move, and it and the C are printed as text. In the last case the eleventh 1 is followed by 9
  // and 9 to make 199, so the third 9 is the fourth digit and shows with the m.
  const Case cases[] = {
      {"[199Cx", std::string(79, ' ') + "x", "2,1"},
      {"[2000C", "0C", "1,3"},
      {"[1999C", "9C", "1,3"},
      {"[19;5H", "", "19,5"},
      // After ten stored parameters the number is not reset, so the digits run on.
      {"[1;1;1;1;1;1;1;1;1;1;1;9;99m", "9m", "1,3"},
  };
  for (const Case& c : cases) {
    LocalWrite("\f\x1b" + c.bytes);
    EXPECT_EQ(ScreenRow(1), c.shown + std::string(80 - c.shown.size(), ' ')) << c.bytes;
    EXPECT_EQ(Cursor(), c.cursor) << c.bytes;
    EXPECT_EQ(interpreter.mode, InterpreterMode::Normal) << c.bytes;
  }
}

TEST_F(Interpreter, EndsAnUnknownSequenceAndHandlesItsByteAsText) {
  struct Case {
    std::string bytes;
    std::string shown;
  };
  // The byte that ends an unknown sequence is handled as if it stood alone: a letter is printed, a
  // carriage return moves the cursor, so that X overwrites the a, and an ESC begins a new
  // sequence. What was read before it is dropped without effect.
  const Case cases[] = {
      {Esc("[1;24r"), "r"},
      {Esc("[=5l"), "=5l"},
      {Esc("AB"), "AB"},
      {Esc("\x1b[1mx"), "x"},
      {"ab" + Esc("[5\r") + "X", "Xb"},
      {Esc("[2") + Esc("[C") + "y", " y"},
      {Esc("[?7h") + "z", "z"},
  };
  for (const Case& c : cases) {
    LocalWrite("\f");
    LocalWrite(c.bytes);
    EXPECT_EQ(ScreenRow(1), c.shown + std::string(80 - c.shown.size(), ' '))
        << testing::PrintToString(c.bytes);
    EXPECT_EQ(interpreter.mode, InterpreterMode::Normal);
  }
}

TEST_F(Interpreter, ReadsASequenceSplitAcrossWrites) {
  LocalWrite("a\x1b");
  // The number is cut between its digits: 3 and 6 must still join to 36, which with the 1 gives
  // 0x0B.
  LocalWrite("[1;3");
  LocalWrite("6");
  LocalWrite("mB");
  EXPECT_EQ(ScreenRow(1).substr(0, 3), "aB ");
  EXPECT_EQ(CellAt(1, 2).attribute, 0x0B);
  for (unsigned char c : std::string("\x1b[5;9H")) LocalPutChar(c);
  EXPECT_EQ(Cursor(), "5,9");
}

TEST_F(Interpreter, AnswersAStatusRequestToTheCallerOnly) {
  LocalWrite(Esc("[5;12H") + Esc("[6n"));
  // The report gives the row first, each number with at least two digits. It goes out on the line
  // and leaves the screen and cursor alone.
  EXPECT_EQ(SentPieces(), std::vector<std::string>{"\x1b[05;12R"});
  EXPECT_EQ(ScreenRow(5), std::string(80, ' '));
  EXPECT_EQ(Cursor(), "5,12");
}

TEST_F(Interpreter, ReportsTheLastTwoDigitsOfEach) {
  // The arguments are column, then row, the reverse of the order in the report. A row of 123 is
  // sent as 23.
  ReportCursorPosition(7, 24);
  ReportCursorPosition(80, 1);
  ReportCursorPosition(5, 123);
  EXPECT_EQ(SentPieces(), (std::vector<std::string>{"\x1b[24;07R", "\x1b[01;80R", "\x1b[23;05R"}));
}

TEST_F(Interpreter, ErasesFromTheWritePositionToTheRightEdge) {
  localScreen.attribute = 0x1E;
  // The 2 in "[2K" makes no difference: columns 1 to 10 stay, and only the cells from the write
  // position on are blanked, in the new attribute 0x17.
  LocalWrite(std::string(80, 'a') + std::string(80, 'b') + Esc("[1;11H") + Esc("[0;44m") +
             Esc("[2K"));
  EXPECT_EQ(ScreenRow(1), std::string(10, 'a') + std::string(70, ' '));
  EXPECT_EQ(CellAt(1, 11).attribute, 0x17);
  EXPECT_EQ(CellAt(1, 10).attribute, 0x1E);
  EXPECT_EQ(ScreenRow(2), std::string(80, 'b'));
  EXPECT_EQ(Cursor(), "1,11");
  EXPECT_EQ(localScreen.writeX, 11);
}

TEST_F(Interpreter, EraseAheadOfTheCursorStopsAtTheRightEdge) {
  LocalWrite(std::string(80, 'a') + std::string(80, 'b') + Esc("[1;11H"));
  // SetCursorPos moves the cursor but not the write position, which stays at column 11. The erase
  // must take both its start and its length from there: 80 cells, counted from the cursor's column
  // 1, would run on into row 2.
  SetCursorPos(1, 1);
  LocalWrite(Esc("[K"));
  EXPECT_EQ(ScreenRow(1), std::string(10, 'a') + std::string(70, ' '));
  EXPECT_EQ(ScreenRow(2), std::string(80, 'b'));
}

TEST_F(Interpreter, KeepsWritesInTheWindowAfterSetCursorPos) {
  LocalWrite(Esc("[24;80H"));
  SetCursorPos(1, 1);
  // The a still goes to the old write position, 24,80. Printing it moves the cursor from 1,1 to
  // 1,2, and the write position follows, so the b lands there.
  LocalWrite("ab");
  EXPECT_EQ(CellAt(24, 80).character, 'a');
  EXPECT_EQ(CellAt(1, 2).character, 'b');

  struct Case {
    int row, column;
    std::string cursor;  // after printing one character
  };
  // Rows are held to 1 to 24 and columns to 1 to 80 before the character is drawn: -7,300 becomes
  // 1,80, and printing there wraps to 2,1.
  const Case cases[] = {{25, 1, "24,2"}, {0, 0, "1,2"}, {-7, 300, "2,1"}, {1000, -3, "24,2"}};
  for (const Case& c : cases) {
    SetCursorPos(static_cast<std::int16_t>(c.row), static_cast<std::int16_t>(c.column));
    // UpdateCursor brings the write position to the cursor, so the x is drawn at the place just
    // set.
    UpdateCursor();
    LocalWrite("x");
    EXPECT_EQ(Cursor(), c.cursor) << c.row << "," << c.column;
  }
  SetCursorPos(30, 90);
  // Nothing has been saved in this test, so the restore goes to 1,1, and two line feeds lead to
  // 3,1.
  LocalWrite(Esc("[u") + Esc("[K") + "\n\n");
  EXPECT_EQ(Cursor(), "3,1");
}

// All that two runs of the same bytes must agree on. The defaulted comparison covers each member,
// so a field added here is compared too.
struct ScreenState {
  std::vector<ConsoleCell> cells;
  std::string cursor;
  std::int16_t writeX;
  std::int16_t writeY;
  std::int16_t attribute;
  std::string saved;
  // The interpreter's own state, which the next piece starts from.
  InterpreterMode mode;
  std::int16_t number;
  bool digitSeen;
  std::int16_t count;
  std::array<std::int16_t, 11> parameters;
  std::vector<std::string> sent;
  std::size_t beeps;
  std::string shownCursor;  // the display's
  bool operator==(const ScreenState&) const = default;
};

// Each call starts from a reset run, so two results differ only through the way the text was fed
// in. It leaves the global screen as the text made it, with row 25 painted.
ScreenState StateAfter(const std::string& text, bool byteByByte, bool cursorVisible = false) {
  ResetRunState();
  InitLocalScreen();
  SetCursorVisible(cursorVisible ? 1 : 0);
  for (int column = 1; column <= kConsoleColumns; ++column) ConsolePutCell(25, column, '#', 0x2F);
  // Starting near the bottom right corner lets short texts wrap and scroll: from column 70, eleven
  // characters fill the row.
  LocalWrite(Esc("[24;70H") + Esc("[1;33m"));
  if (byteByByte) {
    for (char c : text) LocalPutChar(static_cast<unsigned char>(c));
  } else {
    LocalWrite(text);
  }
  std::vector<ConsoleCell> cells;
  for (int row = 1; row <= kConsoleRows; ++row) {
    for (int column = 1; column <= kConsoleColumns; ++column) cells.push_back(CellAt(row, column));
  }
  const AnsiInterpreter& i = interpreter;
  return {cells,
          Cursor(),
          localScreen.writeX,
          localScreen.writeY,
          localScreen.attribute,
          std::to_string(localScreen.savedY) + "," + std::to_string(localScreen.savedX),
          i.mode,
          i.number,
          i.digitSeen,
          i.count,
          i.parameters,
          SentPieces(),
          testConsole.beeps.size(),
          console.cursorShown
              ? std::to_string(console.cursorRow) + "," + std::to_string(console.cursorColumn)
              : "hidden"};
}

// Runs of plain text are drawn many bytes at a time: whatever byte ends a run, wherever
// it stands, the screen is as if every byte had been drawn alone.
TEST_F(Interpreter, ARunOfTextDrawsAsItsBytesOneByOne) {
  // The explicit length of 17 keeps the zero byte in the middle, where a plain C string would end.
  const std::string stoppers{"\x07\x08\x09\x0a\x0c\x0d\x1b\x00\x01\x0b\x1a\x1f\x20\x7f\x80\x9b\xff",
                             17};
  for (char stopper : stoppers) {
    for (std::size_t at = 0; at < 18; ++at) {
      // The text after the stopper shows whether drawing goes on properly; after an ESC the "[1m"
      // is a colour, otherwise it is printed. The x's and y's always add up to 18, enough to cross
      // the right edge from column 70.
      std::string text = std::string(at, 'x') + stopper + "[1m" + std::string(18 - at, 'y');
      EXPECT_EQ(StateAfter(text, false), StateAfter(text, true))
          << "byte " << static_cast<int>(static_cast<unsigned char>(stopper)) << " at " << at;
    }
  }
}

// A sequence that lies whole in one piece is read at once; whatever it holds, the screen,
// the cursor and the state the next piece meets are those of reading it byte by byte.
TEST_F(Interpreter, AWholeSequenceReadsAsItsBytesOneByOne) {
  const std::string sequences[] = {
      "[0;1;40;36m",
      "[0;5;44;31m",
      "[1;37m",
      "[m",
      "[;;5m",
      "[1;;31m",
      "[0m",
      "[7;45m",
      "[38;5;200m",
      "[5;9H",
      "[H",
      "[0;0f",
      "[99;99H",
      "[;7H",
      "[3A",
      "[0B",
      "[12C",
      "[D",
      "[200D",
      "[s",
      "[u",
      "[2J",
      "[K",
      "[6n",
      "[?7h",
      "[1;24r",
      "[199;1H",
      "[1999C",
      "[2000C",
      "[1;2;3;4;5;6;7;8;9;10;11;12m",
      "[1;1;1;1;1;1;1;1;1;1;1;9;99m",
      "[1\x1b[2m",
      "[5\r",
      "[=5l",
      "[",
      "[12;",
      "[1;3",
      "X",
      "",
  };
  for (const std::string& sequence : sequences) {
    // The second ending begins with a bare bracket, so it completes a lone ESC and is plain text
    // after a finished sequence. The empty ending stops right after the sequence, where an
    // unfinished one must leave the same mode, number and parameters.
    for (const std::string& after : {std::string("ab"), "[31mc" + Esc("[s"), std::string()}) {
      std::string text = "x" + Esc(sequence) + after;
      EXPECT_EQ(StateAfter(text, false), StateAfter(text, true)) << testing::PrintToString(text);
    }
  }
}

// A line end is taken as one step; on any row, at the bottom too, and with the cursor shown
// or not, it leaves what its two bytes one by one leave.
TEST_F(Interpreter, ALineEndMovesAsItsBytesOneByOne) {
  for (bool visible : {false, true}) {
    // The texts start at 24,70 unless they move first. The second begins on row 23, so its first
    // line end only moves down and the next ones scroll; the third restores a position that was
    // never saved in the run.
    for (const std::string& text :
         {std::string("ab\r\ncd\r\n"), Esc("[23;5H") + "x\r\n\r\n\r\ny", "\r\n" + Esc("[u"),
          std::string("\r\r\n\n\r"), std::string(80, 'w') + "\r\n"}) {
      EXPECT_EQ(StateAfter(text, false, visible), StateAfter(text, true, visible))
          << testing::PrintToString(text) << " visible " << visible;
    }
  }
}

TEST_F(Interpreter, LongStreamsStayOnTheScreen) {
  std::string stream;
  for (int i = 0; i < 3000; ++i) {
    // Runs through all byte values, ESC among them, so the inserted sequences also meet half-read
    // ones. Only the cursor's limits are checked here; TearDown finds anything drawn on row 25.
    stream += static_cast<char>(i % 256);
    if (i % 7 == 0) stream += Esc("[" + std::to_string(i % 300) + ";" + std::to_string(i) + "H");
    if (i % 11 == 0) stream += Esc("[" + std::to_string(i % 40) + "B");
  }
  LocalWrite(stream);
  EXPECT_GE(localScreen.x, 1);
  EXPECT_LE(localScreen.x, 80);
  EXPECT_GE(localScreen.y, 1);
  EXPECT_LE(localScreen.y, 24);
}

// With no console no one sees the cells, and what is read back of the local screen is its
// cursor: the report the caller asks for, the place the end puts the caller's cursor back.
struct NoConsoleCase {
  const char* name;
  std::vector<std::string> pieces;  // each as PrintPipeText sends it, its codes as colours
  int placeRow = 0;                 // SetCursorPos first, when not 0
  int placeColumn = 0;
  bool update = false;  // and UpdateCursor after it
  bool visible = false;
};

// What a run leaves besides the picture. The cells are not part of it, since a run without a
// console draws none.
struct LocalCursor {
  std::string cursor;
  std::string write;
  std::string saved;
  InterpreterMode mode;
  std::size_t beeps;
  std::vector<std::string> sent;  // to the end's hand-back
  bool operator==(const LocalCursor&) const = default;
};

// Not a blank cell, so that clearing or scrolling would show as well as printed text.
constexpr ConsoleCell kUntouched{'#', 0x2F};

// Runs one case to the door's end, drawn or not, and returns where the cursor went and what was
// sent.
LocalCursor AfterPieces(const NoConsoleCase& c, bool withConsole) {
  ResetRunState();
  doorInfo.ansi = kTrue;
  doorInfo.crlf = "\r\n";
  doorInfo.terminalSetUp = true;
  if (!withConsole) OpenConsoleOfKind(ConsoleKind::None);
  // Filled before InitLocalScreen, so that a cell drawn during the setup would be noticed too.
  console.cells.fill(kUntouched);
  InitLocalScreen();
  SetCursorVisible(c.visible ? 1 : 0);
  // Only 0 means no placement; negative rows are passed on, as one case needs.
  if (c.placeRow != 0) {
    SetCursorPos(static_cast<std::int16_t>(c.placeRow), static_cast<std::int16_t>(c.placeColumn));
    if (c.update) UpdateCursor();
  }
  for (const std::string& piece : c.pieces) PrintPipeText(piece, 0);
  const LocalScreen& s = localScreen;
  LocalCursor after{std::to_string(s.y) + "," + std::to_string(s.x),
                    std::to_string(s.writeY) + "," + std::to_string(s.writeX),
                    std::to_string(s.savedY) + "," + std::to_string(s.savedX),
                    interpreter.mode,
                    testConsole.beeps.size(),
                    {}};
  // In these tests the end arrives as a thrown ProcessExit, so the function can go on. What was
  // sent is read only afterwards, to include what the end itself sends.
  EXPECT_THROW(EndDoor(0), ProcessExit);
  after.sent = SentPieces();
  return after;
}

TEST(NoConsole, DrawsNothingAndTheCursorGoesWhereTheInterpreterTakesIt) {
  // Thirty lines are more than the window's 24 rows, so the cursor has to stay at the bottom while
  // the text scrolls.
  std::vector<std::string> scrolling(30, "line\r\n");
  const NoConsoleCase cases[] = {
      {"lines", {"one\r\n", "|14|two|3|\r\n", "three"}},
      {"a line to the last column, then its line end", {std::string(80, 'a') + "\r\n", "b"}},
      {"a line past the last column", {std::string(100, 'a'), "\r\n", std::string(79, 'c')}},
      {"lines scrolling at the bottom", scrolling},
      {"a carriage return or a line feed alone", {"abc\r", "d\n", "e", "\r", "\n"}},
      {"colours inside the text", {"a" + Esc("[1;33m") + "b" + Esc("[0m") + " c\r\n", "d"}},
      {"cursor sequences",
       {"abc", Esc("[5;10H"), "x" + Esc("[A") + Esc("[s") + Esc("[2C") + "y" + Esc("[u"),
        Esc("[2J"), "z"}},
      {"the cursor's report", {"ab\r\ncd", Esc("[6n"), "e" + Esc("[6n")}},
      {"controls", {"a\bb\tc\x07d", "\x0c", "e\b"}},
      {"controls anywhere in a line",
       {"abcdef\r\n", "ab\fcde\r\n", "abcdefghij\tk", Esc("[6n"), "\r\n",
        std::string(20, 'm') + "\bn", Esc("[6n"), "\r\n",
        std::string(5, 'p') + "\x07" + std::string(40, 'q'), Esc("[6n"), "\r\nabcdefgh\x07ij",
        Esc("[6n")}},
      {"glyphs below 32", {"a\x01b\x02c\r\n", "\x1f"}},
      {"a sequence split across pieces", {"ab\x1b", "[3;4", "Hc", "\x1b", "[1;", "33mx"}},
      {"long parameters",
       {Esc("[1000m"), "q", Esc("[2000m"), "r", Esc("[1999;5H"), "s",
        "t" + Esc("[1;1;1;1;1;1;1;1;1;1;1;9;99m") + "u"}},
      {"a long text with a colour at its end", {std::string(300, 'z') + Esc("[33m")}},
      {"placed outside the window", {"ab", "\r\n", "|14|c"}, 30, 90},
      {"placed outside, the write position with it", {"|14|", "|3|ab"}, 30, 90, true},
      {"placed outside, then a colour alone", {"|14|"}, 30, 90, true},
      {"placed before the window's corner, the write position with it", {"ab\r\n"}, -2, -3, true},
      {"placed apart from the write position", {"abc", "def\r\n"}, 3, 3},
      {"placed at the last row", {"|14|x\r\n"}, 24, 1, true},
      {"a visible cursor", {"abc\r\n", "|14|d"}, 0, 0, false, true},
  };
  for (const NoConsoleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The run without a console must come second: the checks below read the global console, which
    // has to be as that run left it. The drawn run supplies the expected values.
    LocalCursor drawn = AfterPieces(c, true);
    LocalCursor alone = AfterPieces(c, false);
    EXPECT_EQ(alone, drawn);
    EXPECT_TRUE(std::all_of(console.cells.begin(), console.cells.end(),
                            [](const ConsoleCell& cell) { return cell == kUntouched; }));
    // This holds also for the case that asks for a visible cursor, as there is no display to show
    // it on.
    EXPECT_FALSE(console.cursorShown);
  }
}

}  // namespace
