// SPDX-License-Identifier: MIT
#include "term/key_input.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hestra/door.hpp"
#include "term/color_output.hpp"
#include "term/local_screen.hpp"
#include "tests/ending_node.hpp"
#include "tests/key_script.hpp"
#include "tests/support.hpp"

using namespace hestra;

namespace {

class KeyInput : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    doorInfo.crlf = "\r\n";
    doorInfo.timeLeft = 60;
  }
};

enum class Side { Local, Caller };

void Press(Side side, std::int64_t millis, const std::string& key) {
  if (side == Side::Local) {
    LocalKeyAfter(millis, key);
  } else {
    CallerSendsAfter(millis, key);
  }
}

TEST_F(KeyInput, ReturnsPrintableKeysEnterAndBackspaceAndIgnoresTheRest) {
  struct Case {
    Side side;
    std::string typed;
    std::string expected;  // "q" when the typed key is ignored
  };
  const Case cases[] = {
      {Side::Local, "a", "a"},
      {Side::Local, "A", "A"},
      {Side::Caller, "a", "a"},
      {Side::Caller, "A", "A"},
      {Side::Caller, " ", " "},
      {Side::Caller, "z", "z"},
      {Side::Caller, "\r", ""},
      {Side::Local, "\r", ""},
      {Side::Caller, "\b", "\b"},
      {Side::Caller, "\x7f", "\b"},  // a VT terminal's Backspace
      {Side::Local, "\b", "\b"},
      {Side::Caller, ";", ";"},
      {Side::Caller, "<", "<"},
      {Side::Caller, "=", "="},
      {Side::Caller, ">", ">"},
      {Side::Local, "=", "="},
      {Side::Caller, "\n", "q"},
      {Side::Caller, "\x1b", "q"},
      {Side::Caller, "\t", "q"},
      {Side::Caller, std::string(1, '\0'), "q"},
      {Side::Caller, "{", "q"},
      {Side::Caller, "~", "q"},
      {Side::Caller, "\xb3", "q"},
      {Side::Caller, "\xff", "q"},
      {Side::Local, "\x1b", "q"},
      {Side::Local, std::string("\0G", 2), "q"},
      {Side::Local, std::string("\0\r", 2), "q"},
      {Side::Local, std::string("\0\x3f", 2), "q"},
  };
  for (const Case& c : cases) {
    ResetRunState();
    doorInfo.timeLeft = 60;
    Press(c.side, kSecond, c.typed);
    Press(c.side, 2 * kSecond, "q");
    std::string key = "unset";
    GetKey(key);
    EXPECT_EQ(key, c.expected) << testing::PrintToString(c.typed);
    EXPECT_EQ(doorInfo.timeLeft, 60) << testing::PrintToString(c.typed);
  }
}

TEST_F(KeyInput, AnEscapeSequenceFromTheCallerIsTakenOutWholeAndIsNoKey) {
  struct Case {
    std::vector<std::string> pieces;  // arriving this far apart during one key wait
    std::int64_t apartMillis;
    std::string expected;
  };
  const Case cases[] = {
      {{"\x1b[A", "y"}, kSecond, "y"},                         // cursor up
      {{"\x1b[Ay"}, kSecond, "y"},                             // in one read
      {{"\x1bOP", "n"}, kSecond, "n"},                         // F1 of a VT terminal
      {{"\x1b[11~", "n"}, kSecond, "n"},                       // F1 of another
      {{"\x1b[4;1R", "a"}, kSecond, "a"},                      // a late cursor report
      {{"\x1b[?1;2c", "a"}, kSecond, "a"},                     // a device attributes answer
      {{"\x1b", "[", "2", "4;80", "R", "o"}, 100, "o"},        // split over many reads
      {{"\x1b", "OP", "n"}, 499, "n"},                         // split within the escape time
      {{"\x1b", "[4;1R", "a"}, 499, "a"},                      //
      {{"\x1b\x1b[B", "o"}, kSecond, "o"},                     // a lone ESC before a sequence
      {{"\x1bx"}, kSecond, "x"},                               // ESC before a key leaves the key
      {{"\x1b", "O"}, kSecond, "O"},                           // Esc, then "Order a drink"
      {{"\x1b", "O"}, 500, "O"},                               // at the escape time
      {{"\x1b", "[A"}, kSecond, "["},                          //
      {{"\x1b", "\x1b[A", "y"}, kSecond, "y"},                 // a late ESC starts anew
      {{"\x1b[\r"}, kSecond, ""},                              // a sequence broken off by Enter
      {{"[", "O"}, kSecond, "["},                              // without ESC they are keys
      {{"\x1b[" + std::string(40, '1') + "x"}, kSecond, "1"},  // without end: keys again
  };
  for (const Case& c : cases) {
    ResetRunState();
    doorInfo.timeLeft = 60;
    std::int64_t at = kSecond;
    for (const std::string& piece : c.pieces) {
      CallerSendsAfter(at, piece);
      at += c.apartMillis;
    }
    CallerSendsAfter(at, "q");
    std::string key = "unset";
    GetKey(key);
    EXPECT_EQ(key, c.expected) << testing::PrintToString(c.pieces) << " " << c.apartMillis;
  }
}

// A lone ESC thrown away with the type-ahead ends by time as one read in the wait does.
TEST_F(KeyInput, ALoneEscapeInTheTypeAheadEndsByTime) {
  CallerSendsAfter(0, "\x1b");
  CallerSendsAfter(kSecond, "O");
  std::string key;
  GetKey(key);
  EXPECT_EQ(key, "O");
}

// The introducer that the key wait throws away with the type-ahead still starts the
// sequence whose rest arrives during the wait.
TEST_F(KeyInput, ASequenceBegunInTheTypeAheadEndsInTheWait) {
  CallerSendsAfter(0, "\x1b[");
  CallerSendsAfter(kSecond, "4;1R");
  CallerSendsAfter(2 * kSecond, "y");
  std::string key;
  GetKey(key);
  EXPECT_EQ(key, "y");
}

TEST_F(KeyInput, ThrowsAwayOneLocalKeyAndAllTheCallerTypedAhead) {
  LocalKeyAfter(0, "1");
  LocalKeyAfter(0, "2");
  CallerSendsAfter(0, "abc");
  std::int64_t start = MonotonicMillis();
  std::string key;
  GetKey(key);
  EXPECT_EQ(key, "2");
  EXPECT_EQ(MonotonicMillis(), start);
  ReadRemoteChar(key);
  EXPECT_EQ(key, "");

  CallerSendsAfter(0, "xyz");
  CallerSendsAfter(5 * kSecond, "k");
  GetKey(key);
  EXPECT_EQ(key, "k");
}

TEST_F(KeyInput, WaitsWithoutOutputUntilAKeyArrives) {
  doorInfo.ansi = kTrue;
  doorInfo.currentColor = {3, 0, 0};
  std::string key;
  LocalKeyAfter(0, "x");  // thrown away
  LocalKeyAfter(0, "a");
  GetKey(key);
  std::vector<std::string> atOnce = SentPieces();

  ResetRunState();
  doorInfo.ansi = kTrue;
  doorInfo.currentColor = {3, 0, 0};
  doorInfo.timeLeft = 60;
  std::int64_t start = MonotonicMillis();
  LocalKeyAfter(150 * kSecond, "a");
  GetKey(key);
  EXPECT_EQ(key, "a");
  EXPECT_EQ(MonotonicMillis() - start, 150 * kSecond);
  EXPECT_EQ(SentPieces(), atOnce);
  EXPECT_EQ(doorInfo.timeLeft, 58);
}

TEST_F(KeyInput, SetsTheColourAgainWithBlinkOff) {
  doorInfo.ansi = kTrue;
  doorInfo.currentColor = {11, 0, 1};
  colorEncoder.lastBlink = 1;
  LocalKeyAfter(kSecond, "a");
  std::string key;
  GetKey(key);
  EXPECT_EQ(SentPieces(), std::vector<std::string>{"\x1b[0;1;40;36m"});
  EXPECT_EQ(doorInfo.currentColor, (CurrentColor{11, 0, 0}));
}

TEST_F(KeyInput, SysopF1AndF2ChangeTheTime) {
  struct Case {
    std::int16_t before;
    std::string key;
    std::int16_t after;
  };
  const std::string f1("\0;", 2);
  const Case cases[] = {{30, f1, 35}, {997, f1, 999}, {999, f1, 999}, {1200, f1, 1200}};
  for (const Case& c : cases) {
    ResetRunState();
    doorInfo.timeLeft = c.before;
    LocalKeyAfter(kSecond, c.key);
    LocalKeyAfter(2 * kSecond, "a");
    std::string key;
    GetKey(key);
    EXPECT_EQ(key, "a") << c.before;
    EXPECT_EQ(doorInfo.timeLeft, c.after) << c.before;
  }
}

TEST_F(KeyInput, F1GivesFiveMoreMinutesBeforeTheTimeOut) {
  EndingNode node;
  doorInfo.timeLeft = 30;
  LocalKeyAfter(kSecond, std::string("\0;", 2));
  std::string key;
  EXPECT_TRUE(EndsTheVisit([&] { GetKey(key); }));
  EXPECT_EQ(node.Lines("VELKAR.ERR"), std::vector<std::string>{"12-22-2026-12:08:00"});
  EXPECT_TRUE(node.SavedWithTimeLeft(27));
  EXPECT_NE(SentText().find("KeyBoard TimeOut! Terminating ..."), std::string::npos);
}

TEST_F(KeyInput, F2EndsTheVisitAtTheNextPass) {
  struct Case {
    std::int16_t before;
    std::int16_t after;
    const char* message;
  };
  const Case cases[] = {
      {30, 25, "KeyBoard TimeOut! Terminating ..."},
      {4, 1, "Time expired! Terminating ..."},
      {7, 2, "Time expired! Terminating ..."},
  };
  for (const Case& c : cases) {
    ResetRunState();
    EndingNode node;
    doorInfo.timeLeft = c.before;
    LocalKeyAfter(kSecond, std::string("\0<", 2));
    std::string key;
    EXPECT_TRUE(EndsTheVisit([&] { GetKey(key); })) << c.before;
    EXPECT_EQ(node.Lines("VELKAR.ERR"), std::vector<std::string>{"12-22-2026-12:00:01"})
        << c.before;
    EXPECT_TRUE(node.SavedWithTimeLeft(c.after)) << c.before;
    EXPECT_EQ(doorInfo.timeLeft, c.after) << c.before;
    EXPECT_NE(SentText().find(c.message), std::string::npos) << c.before;
  }
}

TEST_F(KeyInput, F3ReturnsTheCallerToLordAfterTwoSeconds) {
  struct Case {
    std::int64_t localKeyAfter;  // 0: none
    std::int64_t endsAfter;
  };
  const Case cases[] = {{0, 3000}, {2500, 2500}};
  for (const Case& c : cases) {
    ResetRunState();
    EndingNode node;
    doorInfo.timeLeft = 60;
    std::int64_t start = MonotonicMillis();
    LocalKeyAfter(kSecond, std::string("\0=", 2));
    if (c.localKeyAfter != 0) LocalKeyAfter(c.localKeyAfter, "x");
    std::string key;
    EXPECT_TRUE(EndsTheVisit([&] { GetKey(key); }));
    EXPECT_EQ(MonotonicMillis() - start, c.endsAfter);
    EXPECT_TRUE(node.Lines("VELKAR.ERR").empty());
    EXPECT_TRUE(node.SavedWithTimeLeft(60));
    std::string sent = SentText();
    std::size_t clear = sent.find('\x0c');
    ASSERT_NE(clear, std::string::npos);
    EXPECT_NE(sent.find("The SysOp is Returning you to LORD!!", clear), std::string::npos);
  }
}

TEST_F(KeyInput, F4HangsUpTheCaller) {
  EndingNode node;
  LocalKeyAfter(kSecond, std::string("\0>", 2));
  std::string key;
  EXPECT_TRUE(EndsTheVisit([&] { GetKey(key); }));
  EXPECT_TRUE(serialLine.carrierLost);
  EXPECT_EQ(ClockText(), "12:00:01");
  EXPECT_EQ(SentText().find("Returning"), std::string::npos);
  EXPECT_TRUE(node.Lines("VELKAR.ERR").empty());
  EXPECT_TRUE(node.SavedWithTimeLeft(60));
}

TEST_F(KeyInput, ACallerWhoHangsUpEndsTheWait) {
  EndingNode node;
  ArmCarrierLoss();
  SetCarrierWatch(2);
  CallerHangsUpAfter(10 * kSecond);
  std::string key;
  EXPECT_TRUE(EndsTheVisit([&] { GetKey(key); }));
  EXPECT_EQ(node.Lines("VELKAR.ERR"),
            std::vector<std::string>{"12-22-2026-12:00:10Carrier Lost!!, Terminating..."});
  EXPECT_TRUE(node.SavedWithTimeLeft(60));
}

TEST_F(KeyInput, LineInputEchoesAndEditsWithBackspace) {
  struct Case {
    std::vector<std::string> keys;
    std::string result;
    std::vector<std::string> echoed;  // what the caller gets after the prompt
  };
  const Case cases[] = {
      {{"h", "i", "\b", "o", "\r"}, "ho", {"h", "i", "\b \b", "o", "\r\n"}},
      {{"\b", "x", "\r"}, "x", {"x", "\r\n"}},
      {{"\r"}, "", {"\r\n"}},
      {{"a", "\b", "\b", "\x1b", "b", "\r"}, "b", {"a", "\b \b", "b", "\r\n"}},
  };
  for (const Case& c : cases) {
    ResetRunState();
    doorInfo.crlf = "\r\n";
    doorInfo.timeLeft = 60;
    for (std::size_t k = 0; k < c.keys.size(); ++k) {
      CallerSendsAfter(static_cast<std::int64_t>(k + 1) * kSecond, c.keys[k]);
    }
    std::string result = "unset";
    LineInput("Name: ", result);
    EXPECT_EQ(result, c.result);
    std::vector<std::string> expected = {"Name: "};
    expected.insert(expected.end(), c.echoed.begin(), c.echoed.end());
    EXPECT_EQ(SentPieces(), expected) << c.result;
    EXPECT_FALSE(localScreen.cursorVisible);
  }
}

TEST_F(KeyInput, LineInputLosesWhatArrivesDuringAnEcho) {
  CallerSendsAfter(0, "zz");  // before the prompt: thrown away
  CallerSendsAfter(kSecond, "ab");
  CallerSendsAfter(2 * kSecond, "\r");
  std::string result;
  LineInput("? ", result);
  EXPECT_EQ(result, "a");
}

TEST_F(KeyInput, ReadsWhatTheCallerSent) {
  CallerSendsAfter(0, "abc");
  std::string result;
  ReadRemoteChar(result);
  EXPECT_EQ(result, "a");
  DrainRemoteInput(result);
  EXPECT_EQ(result, "bc");
  ReadRemoteChar(result);
  EXPECT_EQ(result, "");
  DrainRemoteInput(result);
  EXPECT_EQ(result, "");

  serialLine.open = false;  // local mode: nothing ever waits
  CallerSendsAfter(0, "x");
  ReadRemoteChar(result);
  EXPECT_EQ(result, "");
}

TEST_F(KeyInput, AFloodIsDrainedInBoundedBites) {
  CallerSendsAfter(0, std::string(200 * 1024, 'q'));
  std::string result;
  DrainRemoteInput(result);
  EXPECT_EQ(result.size(), 64u * 1024);
  DrainRemoteInput(result);
  EXPECT_EQ(result.size(), 64u * 1024);
}

}  // namespace
