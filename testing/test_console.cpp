// SPDX-License-Identifier: MIT
#include "testing/test_console.hpp"

#include <algorithm>

#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "serial/serial.hpp"
#include "testing/manual_clock.hpp"

namespace hestra {

TestConsole testConsole;

void ResetTestConsole() {
  testConsole = {};
}

void UseTestConsole() {
  testConsole.on = true;
}

// It stands in for a console that has no display and no keys of its own.
static bool InFront() {
  return testConsole.on && console.kind == ConsoleKind::None;
}

void OpenConsole() {
  if (!InFront()) HostOpenConsole();
}

void ConsoleBeepTone(int frequency, double ticks) {
  if (InFront()) testConsole.beeps.push_back(ConsoleBeep{frequency, ticks});
  HostConsoleBeepTone(frequency, ticks);
}

static bool KeyDue() {
  return !testConsole.keys.empty() && testConsole.keys.front().atMillis <= MonotonicMillis();
}

std::optional<std::string> ConsolePollKey() {
  if (!InFront()) return HostConsolePollKey();
  if (!KeyDue()) return std::nullopt;
  std::string key = testConsole.keys.front().key;
  testConsole.keys.pop_front();
  return key;
}

bool ConsoleKeyWaiting() {
  if (!InFront()) return HostConsoleKeyWaiting();
  return KeyDue();
}

// The manual clock jumps to the next scripted key instead of sleeping through it. A pause
// looks only at the keys that come after it began, as the real console's does.
static void JumpTo(std::int64_t deadline, bool onlyLaterKeys = false) {
  std::int64_t now = MonotonicMillis();
  if (InFront()) {
    for (const ConsoleKeyPress& key : testConsole.keys) {
      if (onlyLaterKeys && key.atMillis <= now) continue;
      deadline = std::max(now, std::min(deadline, key.atMillis));
      break;
    }
  }
  AdvanceManualClock(deadline - now);
}

static void NoteOutputKept() {
  if (!serialLine.unsent.empty()) ++testConsole.waitsWithOutputKept;
}

void Pause(std::int64_t milliseconds) {
  if (!manualClock.on) return HostPause(milliseconds);
  NoteOutputKept();
  ConsoleRefresh();
  JumpTo(MonotonicMillis() + milliseconds, true);
}

bool WaitForInput(int lineDescriptor, std::int64_t lookAgainAt) {
  if (!manualClock.on) return HostWaitForInput(lineDescriptor, lookAgainAt);
  NoteOutputKept();
  ConsoleRefresh();
  testConsole.statusRowsAtWaits.push_back(ConsoleRowText(kConsoleRows));
  JumpTo(WaitEnd(lookAgainAt));
  return false;
}

}  // namespace hestra
