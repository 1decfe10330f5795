// SPDX-License-Identifier: MIT
// The door's sysop console on its own, for the tests that run it in a tmux pane:
// draws a known screen, writes "ready" into the directory it is given, then ends
// the way HESTRA_PANE_WAY asks (keys: collects the keys typed up to a "q" and
// writes them in hexadecimal; pause: an 8-second pause, then how long it took and the
// first key typed; early-key: the same for a 1.5-second pause begun with a key waiting).
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/settings.hpp"

using namespace hestra;

static void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path + ".part", std::ios::binary) << text;
  std::rename((path + ".part").c_str(), path.c_str());
}

static void DrawKnownScreen() {
  ConsoleSetColor(0x0E);
  ConsoleGoto(1, 1);
  ConsoleWrite("Yellow");
  ConsoleSetColor(0x1C);
  ConsoleWrite(" red on blue");
  ConsoleSetColor(0x07);
  ConsoleGoto(2, 1);
  ConsoleWrite("\xC9\xCD\xBB caf\x82");
  ConsoleSetColor(0x8A);
  ConsoleGoto(3, 1);
  ConsoleWrite("Blink");
  ConsoleFill(1, 25, 80, 25, 0x2F);
  ConsoleSetColor(0x2F);
  ConsoleGoto(25, 2);
  ConsoleWrite("Sir Galahad");
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string dir = argv[1];
  const char* wayText = std::getenv("HESTRA_PANE_WAY");
  std::string way = wayText != nullptr ? wayText : "keys";
  ReadSettings();
  OpenConsole();
  DrawKnownScreen();
  if (way == "keys") ConsoleShowCursor(5, 10);
  ConsoleRefresh();
  WriteFile(dir + "/ready", console.kind == ConsoleKind::Tty ? "tty" : "none");

  if (way == "pause") {
    std::int64_t start = MonotonicMillis();
    Pause(8000);
    std::int64_t took = MonotonicMillis() - start;
    std::optional<std::string> key = ConsolePollKey();
    WriteFile(dir + "/paused", std::to_string(took) + " " + key.value_or("(none)"));
  }
  if (way == "early-key") {
    // A key typed before the pause, waiting unread when it begins.
    for (std::int64_t end = MonotonicMillis() + 5000;
         !ConsoleKeyWaiting() && MonotonicMillis() < end;) {
      WaitForInput(-1, end);
    }
    std::int64_t start = MonotonicMillis();
    Pause(1500);
    std::int64_t took = MonotonicMillis() - start;
    std::optional<std::string> key = ConsolePollKey();
    WriteFile(dir + "/paused", std::to_string(took) + " " + key.value_or("(none)"));
  }
  if (way == "sigterm") raise(SIGTERM);
  if (way == "segv") *static_cast<volatile int*>(nullptr) = 1;
  if (way == "keys") {
    std::string keys;
    bool done = false;
    for (std::int64_t end = MonotonicMillis() + 5000; !done && MonotonicMillis() < end;) {
      WaitForInput(-1, end);
      while (std::optional<std::string> key = ConsolePollKey()) {
        if (*key == "q") done = true;
        if (done) break;
        char hex[4];
        for (char c : *key) {
          std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
          keys += hex;
        }
        keys += ' ';
      }
    }
    WriteFile(dir + "/keys", keys);
  }
  CloseConsole();
  return 0;
}
