// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace hestra {

struct ConsoleBeep {
  int frequency = 0;
  double ticks = 0;  // clock ticks of 1/18.2 second
};

// One local key press: one character, or an extended key as the character 0
// followed by its scan code; not there before its time.
struct ConsoleKeyPress {
  std::string key;
  std::int64_t atMillis = 0;
};

// While on, in place of a console without display or keys: every beep, and the keys still to
// be pressed; the console is not opened.
// On the manual clock: the pauses and key waits that began while the line still kept
// output back, which the caller would have waited for, and the status row the sysop saw
// through each key wait.
struct TestConsole {
  bool on = false;
  std::vector<ConsoleBeep> beeps;
  std::deque<ConsoleKeyPress> keys;
  int waitsWithOutputKept = 0;
  std::vector<std::string> statusRowsAtWaits;
};

extern TestConsole testConsole;
void ResetTestConsole();
void UseTestConsole();

}  // namespace hestra
