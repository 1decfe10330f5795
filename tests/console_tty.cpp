// SPDX-License-Identifier: MIT
#include "platform/console_tty.hpp"
#include "platform/settings.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "platform/console.hpp"
#include "tests/door_process.hpp"
#include "tests/line_support.hpp"
#include "tests/support.hpp"

using namespace hestra;

namespace {

bool WaitForFile(const std::string& path, int millis = 3000) {
  for (int waited = 0; waited < millis; waited += 5) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A tmux server of our own with one pane: the sysop's terminal.
struct Pane {
  std::string dir;
  std::string tmux;

  Pane(int columns, int rows, const std::string& command) {
    dir = MakeTestDirectory("hestra-pane");
    static int panes = 0;
    tmux = "env -u TMUX tmux -L hestra-test-" + std::to_string(getpid()) + "-" +
           std::to_string(++panes);
    std::string inPane = "cd " + dir + " && " + command + "; sleep 10";
    CommandOutput(tmux + " -f /dev/null new-session -d -x " + std::to_string(columns) + " -y " +
                  std::to_string(rows) + " '" + inPane + "'");
  }
  ~Pane() {
    CommandOutput(tmux + " kill-server 2>/dev/null");
    std::filesystem::remove_all(dir);
  }
  Pane(const Pane&) = delete;
  Pane& operator=(const Pane&) = delete;

  std::string Capture() const { return CommandOutput(tmux + " capture-pane -e -p"); }
  std::string Show(const std::string& format) const {
    std::string shown = CommandOutput(tmux + " display -p '" + format + "'");
    if (!shown.empty() && shown.back() == '\n') shown.pop_back();
    return shown;
  }
  void SendKeys(const std::string& keys) const { CommandOutput(tmux + " send-keys " + keys); }
  std::string File(const std::string& name) const { return ReadFileBytes(dir + "/" + name); }
  bool WaitFor(const std::string& name) const { return WaitForFile(dir + "/" + name); }
};

std::string ConsoleCommand(const std::string& term, const std::string& way = "keys") {
  return "env TERM=" + term + " HESTRA_CONSOLE=tty HESTRA_PANE_WAY=" + way + " " +
         HESTRA_CONSOLE_PANE + " " + ".";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

class TtyConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is missing";
  }
};

// A cell of the pane as capture-pane -e shows it, its SGR turned back into a PC attribute.
struct ShownCell {
  char32_t glyph = U' ';
  int attribute = 7;
};

// capture-pane carries the SGR state from one row to the next and trims trailing blanks.
std::vector<std::vector<ShownCell>> ShownCells(const std::string& capture) {
  constexpr int kPcColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // ANSI order to PC order
  int foreground = 7, background = 0;
  bool bold = false, blink = false, brightForeground = false;
  std::vector<std::vector<ShownCell>> rows(1);
  for (std::size_t at = 0; at < capture.size();) {
    auto byte = static_cast<unsigned char>(capture[at]);
    if (byte == '\n') {
      rows.emplace_back();
      ++at;
    } else if (byte == 0x1b && at + 1 < capture.size() && capture[at + 1] == '[') {
      std::size_t end = capture.find('m', at);
      std::istringstream codes(capture.substr(at + 2, end - at - 2));
      for (std::string code; std::getline(codes, code, ';');) {
        int n = code.empty() ? 0 : std::stoi(code);
        if (n == 0) foreground = 7, background = 0, bold = blink = brightForeground = false;
        if (n == 1) bold = true;
        if (n == 5) blink = true;
        if (n >= 30 && n <= 37) foreground = kPcColor[n - 30], brightForeground = false;
        if (n >= 90 && n <= 97) foreground = kPcColor[n - 90], brightForeground = true;
        if (n >= 40 && n <= 47) background = kPcColor[n - 40];
      }
      at = end + 1;
    } else {
      int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
      char32_t glyph = length == 1 ? byte : byte & (0x3F >> (length - 1));
      for (int more = 1; more < length; ++more) {
        glyph = (glyph << 6) | (static_cast<unsigned char>(capture[at + more]) & 0x3F);
      }
      int bright = bold || brightForeground ? 8 : 0;
      rows.back().push_back({glyph, foreground + bright + 16 * background + (blink ? 128 : 0)});
      at += static_cast<std::size_t>(length);
    }
  }
  return rows;
}

// True when the row shows the text from the column on (1-based), every cell in the attribute.
::testing::AssertionResult Shows(const std::vector<std::vector<ShownCell>>& rows, int row,
                                 int column, const std::u32string& text, int attribute) {
  if (row > static_cast<int>(rows.size())) return ::testing::AssertionFailure() << "no row " << row;
  const std::vector<ShownCell>& cells = rows[static_cast<std::size_t>(row - 1)];
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::size_t at = static_cast<std::size_t>(column - 1) + i;
    if (at >= cells.size() || cells[at].glyph != text[i] || cells[at].attribute != attribute) {
      return ::testing::AssertionFailure()
             << "row " << row << " column " << at + 1 << ": glyph "
             << (at < cells.size() ? static_cast<unsigned>(cells[at].glyph) : 0) << " attribute "
             << (at < cells.size() ? cells[at].attribute : -1);
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_F(TtyConsole, ShowsTheCellsInTheirColoursWithCp437AsUnicode) {
  // 16 colours, and 8 with bold for the bright half.
  for (const char* term : {"screen-256color", "screen"}) {
    SCOPED_TRACE(term);
    Pane pane(80, 25, ConsoleCommand(term));
    ASSERT_TRUE(pane.WaitFor("ready"));
    EXPECT_EQ(pane.File("ready"), "tty");
    std::vector<std::vector<ShownCell>> rows = ShownCells(pane.Capture());
    EXPECT_TRUE(Shows(rows, 1, 1, U"Yellow", 0x0E));
    EXPECT_TRUE(Shows(rows, 1, 7, U" red on blue", 0x1C));
    EXPECT_TRUE(Shows(rows, 2, 1, U"\u2554\u2550\u2557 caf\u00e9", 0x07));
    EXPECT_TRUE(Shows(rows, 3, 1, U"Blink", 0x8A));
    EXPECT_TRUE(Shows(rows, 25, 1, U" Sir Galahad", 0x2F));  // white on green
    EXPECT_EQ(pane.Show("#{cursor_flag} #{cursor_x} #{cursor_y}"), "1 9 4");
    pane.SendKeys("q");
  }
}

TEST_F(TtyConsole, FunctionKeysEnterAndBackspaceArriveAsThePcGaveThem) {
  Pane pane(80, 25, ConsoleCommand("screen-256color"));
  ASSERT_TRUE(pane.WaitFor("ready"));
  pane.SendKeys("F1 F2 Up Enter BSpace a F3 PageDown F4 q");
  ASSERT_TRUE(pane.WaitFor("keys"));
  EXPECT_EQ(pane.File("keys"), "003b 003c 0d 08 61 003d 003e ");
}

TEST_F(TtyConsole, APauseEndsAtALocalKeyAndLeavesItToBeRead) {
  Pane pane(80, 25, ConsoleCommand("screen-256color", "pause"));
  ASSERT_TRUE(pane.WaitFor("ready"));
  EXPECT_EQ(pane.Show("#{cursor_flag}"), "0");  // the model's cursor is hidden
  // A key that lands before the pause has begun is set aside and does not end it, so
  // the key is typed again until the pause is over.
  bool ended = false;
  for (int tries = 0; tries < 30 && !ended; ++tries) {
    pane.SendKeys("x");
    ended = WaitForFile(pane.dir + "/paused", 200);
  }
  ASSERT_TRUE(ended || pane.WaitFor("paused"));
  std::istringstream paused(pane.File("paused"));
  int took = 0;
  std::string key;
  paused >> took >> key;
  EXPECT_LT(took, 8000);
  EXPECT_EQ(key, "x");
}

// A key typed before the pause does not end it (or every later pause would take no time),
// and is still there to be read after it.
TEST_F(TtyConsole, AKeyWaitingBeforeAPauseDoesNotShortenIt) {
  Pane pane(80, 25, ConsoleCommand("screen-256color", "early-key"));
  ASSERT_TRUE(pane.WaitFor("ready"));
  pane.SendKeys("x");
  ASSERT_TRUE(WaitForFile(pane.dir + "/paused", 10000));
  std::istringstream paused(pane.File("paused"));
  long took = 0;
  std::string key;
  paused >> took >> key;
  EXPECT_GE(took, 1500);
  EXPECT_EQ(key, "x");
}

// The status line keeps the console's last row.
TEST_F(TtyConsole, ASmallTerminalShowsTheTopLeftPartAndTheDoorGoesOn) {
  Pane pane(40, 10, ConsoleCommand("screen-256color"));
  ASSERT_TRUE(pane.WaitFor("ready"));
  std::vector<std::string> rows = Lines(pane.Capture());
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_NE(rows[0].find("Yellow"), std::string::npos);
  EXPECT_NE(rows[0].find(" red on b"), std::string::npos);
  EXPECT_TRUE(Shows(ShownCells(pane.Capture()), 10, 1, U" Sir Galahad", 0x2F));
  pane.SendKeys("F1 q");
  ASSERT_TRUE(pane.WaitFor("keys"));
  EXPECT_EQ(pane.File("keys"), "003b ");
}

TEST_F(TtyConsole, TheTerminalIsGivenBackOnEveryWayOut) {
  struct Case {
    std::string way;
    std::string status;
  };
  const Case cases[] = {{"close", "0"}, {"sigterm", "143"}, {"segv", "139"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.way);
#if defined(__SANITIZE_ADDRESS__)
    if (c.way == "segv") continue;  // AddressSanitizer keeps SIGSEGV to itself
#endif
    Pane pane(80, 25,
              "stty -g > before; " + ConsoleCommand("screen-256color", c.way) +
                  " 2>/dev/null; echo $? > status.part; stty -g > after; mv status.part status");
    ASSERT_TRUE(pane.WaitFor("status"));
    EXPECT_EQ(pane.File("status"), c.status + "\n");
    EXPECT_EQ(pane.File("after"), pane.File("before"));
    EXPECT_EQ(pane.Show("#{alternate_on} #{cursor_flag}"), "0 1");
    EXPECT_EQ(pane.Capture().find("Yellow"), std::string::npos);
  }
}

// Which console a door would take, seen from a process whose controlling terminal
// is a pty (as when a BBS runs the door on the caller's terminal).
std::string ConsolesChosenOnACallersTerminal() {
  PtyPair caller;
  PtyPair other;
  int report[2];
  if (pipe(report) != 0) return "";
  pid_t child = fork();
  if (child == 0) {
    setsid();
    setenv("TERM", "screen", 1);
    int terminal = open(caller.slavePath.c_str(), O_RDWR);  // becomes the controlling terminal
    ioctl(terminal, TIOCSCTTY, 0);
    dup2(terminal, STDIN_FILENO);
    dup2(terminal, STDOUT_FILENO);
    std::string chosen;
    const std::string lines[] = {"stdio", "fd:" + std::to_string(terminal), caller.slavePath,
                                 other.slavePath, ""};
    for (const std::string& line : lines) {
      if (line.empty()) {
        unsetenv("HESTRA_LINE");
        ReadSettings();
      } else {
        setenv("HESTRA_LINE", line.c_str(), 1);
        ReadSettings();
      }
      chosen += DefaultConsoleKind() == ConsoleKind::Tty ? 'T' : 'N';
      // Asked for by name, the caller's terminal is still refused.
      setenv("HESTRA_CONSOLE", "tty", 1);
      ReadSettings();
      console = {};
      OpenConsole();
      chosen += console.kind == ConsoleKind::Tty ? 'T' : 'N';
      CloseConsole();
    }
    ssize_t written = write(report[1], chosen.data(), chosen.size());
    _exit(written > 0 ? 0 : 1);
  }
  close(report[1]);
  std::string chosen = ReadArriving(report[0], 10, 10000);
  close(report[0]);
  std::string stuck;
  EXPECT_NE(WaitForChild(child, 10000, stuck), -1) << stuck;
  return chosen;
}

TEST(ConsoleChoice, NeverTakesTheCallersOwnTerminal) {
  // stdio, fd:N and the device path all name the caller's terminal; another pty and
  // an unset line (COM ports) leave the terminal to the sysop.
  EXPECT_EQ(ConsolesChosenOnACallersTerminal(), "NNNNNNTTTT");
}

TEST(ConsoleChoice, Cp437BytesHaveThePcsGlyphs) {
  struct Case {
    std::uint8_t byte;
    char32_t shown;
  };
  const Case cases[] = {{0x00, U' '},      {0x01, U'\u263A'}, {0x41, U'A'},      {0x7F, U'\u2302'},
                        {0x82, U'\u00E9'}, {0xB0, U'\u2591'}, {0xC4, U'\u2500'}, {0xC9, U'\u2554'},
                        {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'}};
  for (const Case& c : cases) EXPECT_EQ(Cp437ToUnicode(c.byte), c.shown) << int(c.byte);
}

}  // namespace
