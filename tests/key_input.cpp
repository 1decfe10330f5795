// SPDX-License-Identifier: MIT
#include "term/key_input.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "hestra/door.hpp"
#include "platform/settings.hpp"
#include "serial/serial.hpp"
#include "term/color_output.hpp"
#include "term/local_screen.hpp"
#include "tests/ending_node.hpp"
#include "tests/key_script.hpp"
#include "tests/line_support.hpp"
#include "tests/support.hpp"

using namespace hestra;

namespace {

// Drives the key wait and line input through scripted keys and bytes on a manual clock, so minutes
// of waiting pass without real time. A test queues input at offsets from the clock's present time,
// calls GetKey, LineInput or a raw read, then checks the returned key, the pieces sent, the time
// left or the node's log and save. The CallerSequences tests instead read bytes over real ptys and
// sockets as well as the scripted line. The state is global, so it is reset before a test or table
// row and the time left set again.
class KeyInput : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    doorInfo.crlf = "\r\n";
    doorInfo.timeLeft = 60;
  }
};

enum class Side { Local, Caller };

// Only queues the key for the chosen side. Nothing is delivered until the wait moves the manual
// clock to that moment.
void Press(Side side, std::int64_t millis, const std::string& key) {
  if (side == Side::Local) {
    LocalKeyAfter(millis, key);
  } else {
    CallerSendsAfter(millis, key);
  }
}

// A second key, q, follows one second after the first. If the wait skips the typed key it returns
// q, so ignoring a key is seen as a result and not as a hang.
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
    // A row whose first key is accepted ends with its q still queued, so the next row needs a
    // fresh state.
    ResetRunState();
    doorInfo.timeLeft = 60;
    Press(c.side, kSecond, c.typed);
    Press(c.side, 2 * kSecond, "q");
    // Enter comes back as an empty string, so the variable starts with other text to show that
    // GetKey did write it.
    std::string key = "unset";
    GetKey(key);
    EXPECT_EQ(key, c.expected) << testing::PrintToString(c.typed);
    EXPECT_EQ(doorInfo.timeLeft, 60) << testing::PrintToString(c.typed);
  }
}

TEST_F(KeyInput, AnEscapeSequenceFromTheCallerIsTakenOutWholeAndIsNoKey) {
  struct Case {
    std::vector<std::string> pieces;  // arriving this far apart during one key wait
    // The rows bound the escape time from both sides: at one millisecond less than it the pieces
    // join up, at exactly that gap the later byte is a key. The row with 100 ms returning x also
    // requires the constant to be no more than 100.
    std::int64_t apartMillis;
    std::string expected;
  };
  const Case cases[] = {
      {{"\x1b[A", "y"}, kSecond, "y"},      // cursor up
      {{"\x1b[Ay"}, kSecond, "y"},          // in one read
      {{"\x1bOP", "n"}, kSecond, "n"},      // F1 of a VT terminal
      {{"\x1b[11~", "n"}, kSecond, "n"},    // F1 of another
      {{"\x1b[4;1R", "a"}, kSecond, "a"},   // a late cursor report
      {{"\x1b[?1;2c", "a"}, kSecond, "a"},  // a device attributes answer
      {{"\x1b", "[", "2", "4;80", "R", "o"}, kEscapeTimeMillis - 1, "o"},  // over many reads
      {{"\x1b", "OP", "n"}, kEscapeTimeMillis - 1, "n"},        // split within the escape time
      {{"\x1b", "[4;1R", "a"}, kEscapeTimeMillis - 1, "a"},     //
      {{"\x1b\x1b[B", "o"}, kSecond, "o"},                      // a lone ESC before a sequence
      {{"\x1bx"}, kSecond, "q"},                                // Alt-x
      {{"\x1b", "x"}, 100, "x"},                                // Esc, a key a tenth later
      {{"\x1b", "O"}, kSecond, "O"},                            // Esc, then "Order a drink"
      {{"\x1b", "O"}, kEscapeTimeMillis, "O"},                  // at the escape time
      {{"\x1b", "[A"}, kSecond, "["},                           //
      {{"\x1b", "\x1b[A", "y"}, kSecond, "y"},                  // a late ESC starts anew
      {{"\x1b[\r"}, kSecond, ""},                               // a sequence broken off by Enter
      {{"[", "O"}, kSecond, "["},                               // without ESC they are keys
      {{"\x1b[" + std::string(400, '1') + "x"}, kSecond, "q"},  // of any length
  };
  for (const Case& c : cases) {
    ResetRunState();
    doorInfo.timeLeft = 60;
    // The first piece comes a second into the wait. At offset 0 it would be type-ahead, which
    // GetKey throws away before it waits.
    std::int64_t at = kSecond;
    for (const std::string& piece : c.pieces) {
      CallerSendsAfter(at, piece);
      at += c.apartMillis;
    }
    // Lands one gap after the last piece and is the answer when everything before it was
    // swallowed: for Alt-x, ESC and x arrive at 1 s, q at 2 s, and q is returned.
    CallerSendsAfter(at, "q");
    std::string key = "unset";
    GetKey(key);
    EXPECT_EQ(key, c.expected) << testing::PrintToString(c.pieces) << " " << c.apartMillis;
  }
}

// The lines a caller is read on: the test library's own, a pty as a port and as an inherited
// descriptor, a socket that speaks telnet and one that carries the bytes raw.
enum class LineUnderTest { Scripted, PtyPort, PtyDescriptor, TelnetSocket, RawSocket };

constexpr LineUnderTest kEveryLine[] = {LineUnderTest::Scripted, LineUnderTest::PtyPort,
                                        LineUnderTest::PtyDescriptor, LineUnderTest::TelnetSocket,
                                        LineUnderTest::RawSocket};

// The caller's end of an open line of one of those kinds, on the manual clock.
struct CallerEnd {
  // Decides how Read delivers bytes: through the script, or by writing to the descriptor.
  LineUnderTest line;
  PtyPair pty;
  SocketPair sockets;
  // The end the test writes to, borrowed from one of the two pairs above. It stays -1 on the
  // scripted line, where Read does not use it.
  int descriptor = -1;

  // The order matters: the variables are set before ReadSettings takes them in, and the line is
  // opened last, under those settings. The pairs are members and so exist before this body asks
  // for their path or descriptors.
  CallerEnd(LineUnderTest kind, const std::string& charset) : line(kind) {
    ResetRunState();
    setenv("HESTRA_CHARSET", charset.c_str(), 1);
    bool socket = line == LineUnderTest::TelnetSocket || line == LineUnderTest::RawSocket;
    if (line != LineUnderTest::Scripted) {
      UseRealLine();
      // A port is named by its path, an inherited descriptor by "fd:" and its number, so
      // descriptor 7 would give "fd:7". The door gets the slave or door end, the test keeps the
      // other.
      std::string name = line == LineUnderTest::PtyPort
                             ? pty.slavePath
                             : "fd:" + std::to_string(socket ? sockets.door : pty.slave);
      setenv("HESTRA_LINE", name.c_str(), 1);
      if (line == LineUnderTest::RawSocket) setenv("HESTRA_TELNET", "off", 1);
      descriptor = socket ? sockets.caller : pty.master;
    }
    ReadSettings();
    std::int16_t irq = 4;
    SerialOpen(1, irq, 8, 0, 9600, 0, 0);
  }
  // Closes the line before the member pairs are destroyed, then clears the variables and reads the
  // settings again, so the next line or test does not inherit this one's. Unsetting a variable
  // that was not set does no harm.
  ~CallerEnd() {
    SerialClose();
    for (const char* name : {"HESTRA_CHARSET", "HESTRA_LINE", "HESTRA_TELNET"}) unsetenv(name);
    ReadSettings();
  }
  // A copy's destructor would close the shared global line and clear the settings while the first
  // object was still using them.
  CallerEnd(const CallerEnd&) = delete;
  CallerEnd& operator=(const CallerEnd&) = delete;

  // The bytes as one read of the door's (none: a look at a quiet line), and what the door
  // gives out of what it has read so far; with `until`, waits for that last byte given out.
  std::string Read(const std::string& bytes, char until = '\0') {
    // Queued for the present moment, so the piece can be read without moving the clock.
    if (line == LineUnderTest::Scripted) {
      CallerSendsAfter(0, bytes);
    } else if (!bytes.empty() && !WriteAll(descriptor, bytes)) {
      return "(not written)";
    }
    // A real line's bytes may reach the door in more than one piece.
    bool arriving = line != LineUnderTest::Scripted && !bytes.empty();
    // Watches the door's own input descriptor, not the test's end, so the read starts only once
    // bytes have arrived there.
    struct pollfd watch {
      serialLine.inDescriptor, POLLIN, 0
    };
    std::string given;
    // These are real milliseconds: up to 10 s for the first piece and 2 s for later ones. The
    // escape time runs on the manual clock, so a slow pty or socket cannot end a sequence here. If
    // poll times out, what was read so far is returned and the caller's comparison fails.
    for (int wait = 10000; !arriving || poll(&watch, 1, wait) > 0; wait = 2000) {
      std::string c;
      // An empty string means that nothing more can be given out now. Bytes held as part of a
      // sequence also give nothing, so an empty result does not show that the line was silent.
      for (ReadRemoteChar(c); !c.empty(); ReadRemoteChar(c)) given += c;
      // Without a byte to wait for, one pass is enough: anything that arrives later is picked up
      // by the next Read, and the tests join the results.
      if (!arriving || until == '\0' || given.ends_with(until)) break;
    }
    return given;
  }
};

const char* LineName(LineUnderTest line) {
  constexpr const char* kNames[] = {"scripted", "pty port", "pty descriptor", "telnet socket",
                                    "raw socket"};
  // Indexed by the enumerator's value, so the names must stay in the order of LineUnderTest.
  return kNames[static_cast<int>(line)];
}

// Every shape a terminal sends, whole, split in two at every byte and a byte a read, on every
// line and charset: what the door gives out (the key after it included) is the same.
TEST(CallerSequences, NoByteOfAnyShapeIsAKeyHoweverItIsSplit) {
  struct Shape {
    const char* name;
    std::string bytes;
    std::string given;                // what is no part of a sequence
    // Null means the same as above. For C3 9B A, the plain charset gives out C3 and takes 9B A as
    // a control sequence, while UTF-8 gives out all three bytes as a letter and an A.
    const char* utf8Given = nullptr;  // on a UTF-8 line, when it differs
  };
  const Shape shapes[] = {
      {"cursor up", "\x1b[A", ""},
      {"a device attributes answer", "\x1b[?1;2c", ""},
      {"a cursor report", "\x1b[24;80R", ""},
      {"an intermediate byte", "\x1b[2 q", ""},
      {"a mouse report", "\x1b[<0;12;5M", ""},
      {"a CSI of 400 bytes", "\x1b[" + std::string(397, '1') + "m", ""},
      {"F1 of a VT terminal", "\x1bOP", ""},
      {"Shift-F1 of an older xterm", "\x1bO2P", ""},
      {"SS2", "\x1bNa", ""},
      {"the Linux console's F1", "\x1b[[A", ""},
      {"its F5", "\x1b[[E", ""},
      {"Alt-x", "\x1bx", ""},
      {"a character set", "\x1b(B", ""},
      {"two intermediates", "\x1b$(B", ""},
      {"an OSC to BEL", "\x1b]11;rgb:0000/0000/0000\x07", ""},
      {"an OSC to ESC \\ with UTF-8 in it",
       "\x1b]0;Ren\xc3\xa9"
       "e\x1b\\",
       ""},
      {"an OSC of 600 bytes", "\x1b]52;c;" + std::string(592, 'Q') + "\x07", ""},
      {"a DCS", "\x1bP1$r0;1m\x1b\\", ""},
      {"a DCS with control characters", "\x1bP+r\r\n\t\b\x7f\x1b\\", ""},
      {"an SOS", "\x1bXsos\x1b\\", ""},
      {"a PM", "\x1b^pm\x1b\\", ""},
      {"an APC", "\x1b_Gi=31;OK\x1b\\", ""},
      {"8-bit CSI",
       "\x9b"
       "A",
       ""},
      {"an 8-bit cursor report",
       "\x9b"
       "24;80R",
       ""},
      {"the Linux console's F1 after 8-bit CSI", "\x9b[A", ""},
      {"8-bit SS3", "\x8fP", ""},
      {"8-bit SS2",
       "\x8e"
       "a",
       ""},
      {"an 8-bit OSC to ST",
       "\x9d"
       "0;title\x9c",
       ""},
      {"an 8-bit DCS to ST",
       "\x90"
       "1$r0m\x9c",
       ""},
      {"8-bit SOS, PM and APC",
       "\x98s\x9c\x9ep\x9c\x9f"
       "a\x9c",
       ""},
      {"a lone ESC before a sequence", "\x1b\x1b[B", ""},
      {"a string broken off by a sequence", "\x1b]0;t\x1b[A", ""},
      {"a sequence broken off by CAN", "\x1b[1;\x18", "\x18"},
      {"a string broken off by SUB", "\x1b]0;t\x1a", "\x1a"},
      {"a sequence broken off by Backspace", "\x1b[\b", "\b"},
      {"a sequence broken off by DEL", "\x1bO\x7f", "\x7f"},
      {"ST with no string", "\x9c", "\x9c"},
      {"CP437 text", "\x82\xe9\xfe", "\x82\xe9\xfe"},
      {"C1 CSI in UTF-8",
       "\xc2\x9b"
       "A",
       "\xc2"},
      {"a letter whose UTF-8 ends in CSI's byte",
       "\xc3\x9b"
       "A",
       "\xc3",
       "\xc3\x9b"
       "A"},
      {"an OSC with a letter whose UTF-8 ends in ST's byte", "\x1b]0;\xc4\x9cx\x07", "x\x07", ""},
  };
  for (LineUnderTest line : kEveryLine) {
    for (const std::string charset : {"cp437", "utf8"}) {
      // One open line serves the whole table, so a shape that left the reader in the middle of a
      // sequence would also spoil the shapes after it.
      CallerEnd caller(line, charset);
      ASSERT_TRUE(serialLine.open) << LineName(line) << " " << serialLine.failure;
      for (const Shape& shape : shapes) {
        SCOPED_TRACE(std::string(LineName(line)) + ", " + charset + ": " + shape.name);
        // The k is the key after the sequence and the mark that all has been read. No shape
        // contains a lower-case k, and a new one must not either, or Read could stop early.
        std::string bytes = shape.bytes + "k";
        bool utf8 = charset == "utf8" && shape.utf8Given != nullptr;
        std::string expected = (utf8 ? shape.utf8Given : shape.given) + "k";
        // Offset 0 reads nothing first and then the whole, which covers the unsplit case. The
        // offset stays below the size, so the second part holds the k that Read waits for.
        for (std::size_t at = 0; at < bytes.size(); ++at) {
          std::string given = caller.Read(bytes.substr(0, at));
          given += caller.Read(bytes.substr(at), 'k');
          ASSERT_EQ(given, expected) << "split at " << at;
        }
        std::string given;
        // Only the last byte is waited for by value; the earlier ones may rightly give out
        // nothing.
        for (char c : bytes) given += caller.Read(std::string(1, c), c == 'k' ? 'k' : '\0');
        ASSERT_EQ(given, expected) << "a byte a read";
      }
    }
  }
}

// What a sequence begun and never finished leaves: the line is quiet, then a key.
const std::string kUnfinished[] = {
    "\x1b",
    "\x1b[",
    "\x1b[1;5",
    "\x1b[ ",
    "\x1bO",
    "\x1bO2",
    "\x1bN",
    "\x1b[[",
    "\x1b(",
    "\x1b$",
    "\x1b]0;",
    "\x1bP1$r",
    "\x1bXsos",
    "\x1b^",
    "\x1b_G",
    "\x9b",
    "\x9b"
    "1;",
    "\x9d"
    "0;title",
    "\x90",
    "\x8f",
    "\x8e",
    "\x98",
    "\x9e",
    "\x9f",
    "\x1b]0;t\x1b",
    "\x1b]0;t\r\x7f",
};

// After the escape time of quiet the next byte is a key; before it, it ends the sequence or is
// the string's.
TEST(CallerSequences, AnUnfinishedOneEndsAfterTheEscapeTimeOfQuiet) {
  for (LineUnderTest line : kEveryLine) {
    CallerEnd caller(line, "cp437");
    ASSERT_TRUE(serialLine.open) << LineName(line) << " " << serialLine.failure;
    for (const std::string& form : kUnfinished) {
      // At the full size the second part is empty, so that pass reads the form whole and then
      // looks at a quiet line.
      for (std::size_t at = 1; at <= form.size(); ++at) {
        SCOPED_TRACE(std::string(LineName(line)) + ": " + testing::PrintToString(form) +
                     " split at " + std::to_string(at));
        std::string given = caller.Read(form.substr(0, at));
        given += caller.Read(form.substr(at));
        // One millisecond short of the limit: the look at the quiet line must not end the
        // sequence, and the k after it is still swallowed, for example as the final byte after ESC
        // [ or as text of an open string.
        AdvanceManualClock(kEscapeTimeMillis - 1);
        given += caller.Read("");
        given += caller.Read("k");
        ASSERT_EQ(given, "");
        // In an open string the k was just more text, so a full escape time must pass after it
        // before the next k counts as a key.
        AdvanceManualClock(kEscapeTimeMillis);
        given += caller.Read("");
        ASSERT_EQ(caller.Read("k", 'k'), "k");
      }
    }
  }
}

// The same in the key wait, which sleeps on the line and on the clock.
TEST_F(KeyInput, AnUnfinishedSequenceEndsInTheWaitAfterTheEscapeTime) {
  for (const std::string& form : kUnfinished) {
    // With one millisecond less than the limit the o belongs to the sequence, and the q two
    // seconds later is the key. At the limit, or a whole minute on, the o itself is returned.
    for (std::int64_t late : {kEscapeTimeMillis - 1, kEscapeTimeMillis, kMinute}) {
      ResetRunState();
      doorInfo.timeLeft = 60;
      CallerSendsAfter(kSecond, form);
      CallerSendsAfter(kSecond + late, "o");
      CallerSendsAfter(3 * kSecond + late, "q");
      std::string key;
      GetKey(key);
      EXPECT_EQ(key, late < kEscapeTimeMillis ? "q" : "o")
          << testing::PrintToString(form) << " " << late;
    }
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
  // Were the discarded introducer forgotten, the 4 would come back as a key. The gap is one
  // millisecond inside the escape time, so the two parts still join.
  CallerSendsAfter(kEscapeTimeMillis - 1, "4;1R");
  CallerSendsAfter(2 * kSecond, "y");
  std::string key;
  GetKey(key);
  EXPECT_EQ(key, "y");
}

// The first local key is dropped and the second returned without the clock moving. The caller's
// bytes are all dropped, so the read afterwards finds none, and a second wait skips xyz and
// returns the k of five seconds later.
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
  // What GetKey sends when a key is already there. It is the measure for the long wait below,
  // which must send exactly the same pieces.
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
  // 150 seconds hold two whole minutes, so 60 becomes 58; the remaining 30 seconds are not
  // charged.
  EXPECT_EQ(doorInfo.timeLeft, 58);
}

TEST_F(KeyInput, SetsTheColourAgainWithBlinkOff) {
  doorInfo.ansi = kTrue;
  doorInfo.currentColor = {11, 0, 1};
  // Tells the encoder that blink was last on, to match the current colour, so turning it off has
  // to be sent.
  colorEncoder.lastBlink = 1;
  LocalKeyAfter(kSecond, "a");
  std::string key;
  GetKey(key);
  // The 0 resets all attributes and so ends the blink; bold, black background and cyan must then
  // be set again. Colour 11 is 8 + 3: bright, and cyan, which ANSI numbers 36.
  EXPECT_EQ(SentPieces(), std::vector<std::string>{"\x1b[0;1;40;36m"});
  EXPECT_EQ(doorInfo.currentColor, (CurrentColor{11, 0, 0}));
}

TEST_F(KeyInput, SysopF1AndF2ChangeTheTime) {
  struct Case {
    std::int16_t before;
    std::string key;
    std::int16_t after;
  };
  // A function key arrives as a NUL and a second byte. The length must be given, or the string
  // would end at the NUL and be empty.
  const std::string f1("\0;", 2);
  // F1 adds five minutes but does not raise the time above 999: 997 stops there, and 1200, already
  // higher, is left alone. The key itself is not returned, so the wait goes on to the a.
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
  // The wait ends eight minutes after its start at 12:00:00. The saved time is 30 + 5 for F1, less
  // those 8 minutes: 27.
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
  // F2 takes five minutes but leaves at least one: 4 becomes 1, not -1. With 25 minutes left the
  // visit ends as a keyboard time-out; with 1 or 2 left it ends as expired time.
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
    // The same second as the key press: the visit ends without further waiting.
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
  // The key at 1000 ms starts a pause of 2000, which ends the visit at 3000. A local key at 2500
  // cuts the pause short.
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
    // The position is the start of the next search, which shows that the message comes after the
    // form feed that clears the screen.
    ASSERT_NE(clear, std::string::npos);
    EXPECT_NE(sent.find("The SysOp is Returning you to LORD!!", clear), std::string::npos);
  }
}

// Unlike F3, there is no message and no pause: the carrier is dropped in the second of the key
// press, nothing is logged, and the full time left is saved.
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
  // The log entry joins the time and the reason with no space between them. A hang-up by the
  // caller is logged, while the one made by F4 is not.
  EXPECT_EQ(node.Lines("VELKAR.ERR"),
            std::vector<std::string>{"12-22-2026-12:00:10Carrier Lost!!, Terminating..."});
  EXPECT_TRUE(node.SavedWithTimeLeft(60));
}

TEST_F(KeyInput, LineInputEchoesAndEditsWithBackspace) {
  struct Case {
    std::vector<std::string> keys;
    std::string result;
    // One entry for each piece sent. A Backspace goes out as step back, space, step back, to wipe
    // the character; on an empty line it sends nothing, and neither does an ignored key.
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
      // The keys are a second apart so that each meets its own key wait; sent together, the later
      // ones would be thrown away as type-ahead. The gap also lets the lone ESC of the last row
      // run out before the b.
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
  // Both letters arrive at once. The a is taken and echoed, and the next key wait discards the b
  // as type-ahead, so Enter finishes the line with a alone.
  CallerSendsAfter(kSecond, "ab");
  CallerSendsAfter(2 * kSecond, "\r");
  std::string result;
  LineInput("? ", result);
  EXPECT_EQ(result, "a");
}

// The single read takes one byte and leaves the rest for the drain. With nothing waiting, both set
// the result to empty instead of keeping its old text.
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

// One drain takes at most 64 KiB and leaves the rest for later calls: of 200 KiB, two calls take
// 128 and 72 remain. The loop over a caller's flood is thus bounded for a single call.
TEST_F(KeyInput, AFloodIsDrainedInBoundedBites) {
  CallerSendsAfter(0, std::string(200 * 1024, 'q'));
  std::string result;
  DrainRemoteInput(result);
  EXPECT_EQ(result.size(), 64u * 1024);
  DrainRemoteInput(result);
  EXPECT_EQ(result.size(), 64u * 1024);
}

}  // namespace
