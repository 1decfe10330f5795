// SPDX-License-Identifier: MIT
// The whole output path: a menu line with pipe codes through the colour encoder,
// the local screen and the line; and a whole menu screen through the real line to a
// pty beside one write of the same bytes to the same pty.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "hestra/door.hpp"
#include "hestra/terminal.hpp"
#include "platform/console.hpp"
#include "platform/settings.hpp"
#include "serial/serial.hpp"
#include "term/ansi.hpp"
#include "term/color_output.hpp"
#include "term/local_screen.hpp"
#include "testing/test_console.hpp"
#include "testing/test_line.hpp"

using namespace hestra;

namespace {

void FreshDoor() {
  console = {};
  testConsole.on = false;
  localScreen = {};
  interpreter = {};
  colorEncoder = {};
  doorInfo = {};
  doorInfo.ansi = 1;
  doorInfo.crlf = "\r\n";
  doorInfo.currentColor.foreground = 3;
  InitLocalScreen();
}

// The caller's line is the recorded one, open.
void FreshDoorOnTheTestLine() {
  FreshDoor();
  UseRealLine();
  testLine = {};
  UseTestLine();
  serialLine.open = true;
}

// A menu line, and a line of CP437 box drawing and accents as LORD's screens hold.
constexpr const char* kLines[] = {"|3|[|11|A|3|]sk for some food.",
                                  "|3|\xb3 |11|Ren\x82"
                                  "e \xae"
                                  "Sword\xaf |3|\xb3"};

// Arguments: the line, then the character set (0 CP437 as stored, 1 UTF-8).
void BM_PrintPipeText_MenuLine(benchmark::State& state) {
  FreshDoorOnTheTestLine();
  serialLine.charset = state.range(1) == 1 ? Charset::Utf8 : Charset::Cp437;
  std::size_t bytes = 0;
  for (auto _ : state) {
    PrintPipeText(kLines[state.range(0)], 1);
    if (testLine.sent.size() > 4096) {
      for (const std::string& piece : testLine.sent) bytes += piece.size();
      testLine.sent.clear();
    }
  }
  for (const std::string& piece : testLine.sent) bytes += piece.size();
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_PrintPipeText_MenuLine)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1});

// The after-serving menu as the tavern draws it.
void MenuScreen() {
  ClearScreen();
  PrintText(3, 0, 0, "After serving a few guests, Hestra, notices that you need something", 1);
  PrintText(3, 0, 0, "else. She comes over to you and says :", 1);
  PrintText(3, 0, 0, "", 1);
  PrintText(11, 0, 0, "           Can I help you with something else?", 1);
  PrintText(11, 0, 0, "           Anything. You name it!", 1);
  PrintText(11, 0, 0, "", 1);
  PrintPipeText("|3|[|11|A|3|]sk for some food", 1);
  PrintPipeText("|3|[|11|O|3|]rder a drink", 1);
  PrintPipeText("|3|[|11|Y|3|]our Stats!", 1);
  PrintPipeText("|3|[|11|N|3|]o Thanks. I was just on my way out.", 1);
}

// The caller's end of a pty, read as fast as bytes come.
struct DrainedPty {
  int master = -1;
  std::atomic<bool> done{false};
  std::thread reader;

  DrainedPty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    reader = std::thread([this] {
      char bytes[65536];
      while (!done) {
        struct pollfd watch {
          master, POLLIN, 0
        };
        if (poll(&watch, 1, 50) > 0 && read(master, bytes, sizeof bytes) <= 0) break;
      }
    });
  }
  ~DrainedPty() {
    done = true;
    reader.join();
    close(master);
  }
};

void BM_MenuScreen_ThroughTheLineToAPty(benchmark::State& state) {
  DrainedPty pty;
  setenv("HESTRA_LINE", ptsname(pty.master), 1);
  ReadSettings();
  FreshDoor();
  UseRealLine();
  std::int16_t irq = 0;
  SerialOpen(1, irq, 8, 0, 0, 0, 0);
  for (auto _ : state) {
    MenuScreen();
    FlushOutput();
  }
  SerialClose();
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_MenuScreen_ThroughTheLineToAPty)->UseRealTime();

// The yardstick: the same screen's bytes in one write.
void BM_MenuScreen_OneWriteToAPty(benchmark::State& state) {
  FreshDoorOnTheTestLine();
  MenuScreen();
  std::string screen;
  for (const std::string& piece : testLine.sent) screen += piece;
  state.counters["bytes"] = static_cast<double>(screen.size());
  state.counters["pieces"] = static_cast<double>(testLine.sent.size());
  DrainedPty pty;
  int slave = open(ptsname(pty.master), O_RDWR | O_NOCTTY);
  struct termios raw {};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);  // as the door's line is for the visit
  for (auto _ : state) {
    if (write(slave, screen.data(), screen.size()) != static_cast<ssize_t>(screen.size())) {
      state.SkipWithError("short write");
      break;
    }
  }
  close(slave);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_MenuScreen_OneWriteToAPty)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
