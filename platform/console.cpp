// SPDX-License-Identifier: MIT
#include "platform/console.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/clock.hpp"
#include "platform/console_tty.hpp"
#include "platform/settings.hpp"
#include "platform/signals.hpp"

namespace hestra {

void OpenConsoleOfKind(ConsoleKind kind) {
  console.kind = kind;
  if (kind == ConsoleKind::Tty && !TtyOpen()) console.kind = ConsoleKind::None;
  console.cellsKept = console.kind != ConsoleKind::None;
}

// Even when asked for, the caller's own terminal is never taken (TtyOpen refuses it):
// the caller would see the sysop's screen and could press the sysop's keys.
void HostOpenConsole() {
  if (console.kind != ConsoleKind::None) return;
  ConsoleKind kind = settings.console == ConsoleChoice::Tty    ? ConsoleKind::Tty
                     : settings.console == ConsoleChoice::None ? ConsoleKind::None
                                                               : DefaultConsoleKind();
  // First, so that ncurses keeps its own handlers out of the way.
  InstallExitSignals();
  OpenConsoleOfKind(kind);
}

void CloseConsole() {
  if (console.kind == ConsoleKind::Tty) TtyClose();
}

void ConsolePutCell(int row, int column, std::uint8_t character, std::uint8_t attribute) {
  if (!console.cellsKept) return;
  if (row < 1 || row > kConsoleRows || column < 1 || column > kConsoleColumns) return;
  CellAt(row, column) = ConsoleCell{character, attribute};
  console.dirty = true;
}

void ConsoleFill(int left, int top, int right, int bottom, std::uint8_t attribute) {
  if (!console.cellsKept) return;
  left = std::max(left, 1);
  right = std::min(right, kConsoleColumns);
  if (left == 1 && right == kConsoleColumns) {
    // Whole rows, as each screen's clear is: one blank row copied, a copy of known size.
    std::array<ConsoleCell, kConsoleColumns> blank;
    blank.fill(ConsoleCell{' ', attribute});
    for (int row = std::max(top, 1); row <= std::min(bottom, kConsoleRows); ++row) {
      std::memcpy(&CellAt(row, 1), blank.data(), sizeof blank);
    }
    console.dirty = true;
    return;
  }
  for (int row = std::max(top, 1); row <= std::min(bottom, kConsoleRows); ++row) {
    ConsoleCell* cells = &CellAt(row, 1);
    for (int column = left; column <= right; ++column)
      cells[column - 1] = ConsoleCell{' ', attribute};
  }
  console.dirty = true;
}

void ConsoleScrollUp(int left, int top, int right, int bottom, std::uint8_t attribute) {
  if (!console.cellsKept) return;
  left = std::max(left, 1);
  top = std::max(top, 1);
  right = std::min(right, kConsoleColumns);
  bottom = std::min(bottom, kConsoleRows);
  if (left > right) return;
  if (left == 1 && right == kConsoleColumns) {
    // Whole rows: the top one's cells become the new bottom row, blanked below.
    if (top < bottom) {
      auto order = console.rowKeptAt.begin();
      std::rotate(order + top - 1, order + top, order + bottom);
    }
  } else {
    std::size_t width = static_cast<std::size_t>(right - left + 1) * sizeof(ConsoleCell);
    for (int row = top; row < bottom; ++row) {
      std::memmove(&CellAt(row, left), &CellAt(row + 1, left), width);
    }
  }
  ConsoleFill(left, bottom, right, bottom, attribute);
}

void ConsoleShowCursor(int row, int column) {
  if (!console.cellsKept) return;
  console.cursorShown = true;
  console.cursorRow = std::clamp(row, 1, kConsoleRows);
  console.cursorColumn = std::clamp(column, 1, kConsoleColumns);
  console.dirty = true;
}

void ConsoleSetColor(std::uint8_t attribute) {
  console.textAttribute = attribute;
}

void ConsoleClear() {
  ConsoleFill(1, 1, kConsoleColumns, kConsoleRows, console.textAttribute);
  ConsoleGoto(1, 1);
}

void ConsoleGoto(int row, int column) {
  console.textRow = std::clamp(row, 1, kConsoleRows);
  console.textColumn = std::clamp(column, 1, kConsoleColumns);
}

static void TextLineFeed() {
  if (console.textRow < kConsoleRows) {
    ++console.textRow;
  } else {
    ConsoleScrollUp(1, 1, kConsoleColumns, kConsoleRows, console.textAttribute);
  }
}

// Like the BIOS's write at the cursor: text runs on to the next row, but the last
// row never scrolls the screen, so row 25 can be written whole.
void ConsoleWrite(std::string_view text) {
  if (!console.cellsKept) return;
  for (char c : text) {
    ConsolePutCell(console.textRow, console.textColumn, static_cast<std::uint8_t>(c),
                   console.textAttribute);
    if (console.textColumn < kConsoleColumns) {
      ++console.textColumn;
    } else if (console.textRow < kConsoleRows) {
      console.textColumn = 1;
      ++console.textRow;
    }
  }
}

void ConsolePrintLine(std::string_view text) {
  ConsoleWrite(text);
  console.textColumn = 1;
  TextLineFeed();
  ConsoleRefresh();
}

void HostConsoleBeepTone(int /*frequency*/, double /*ticks*/) {
  if (console.kind == ConsoleKind::Tty) TtyBeep();
}

std::optional<std::string> HostConsolePollKey() {
  switch (console.kind) {
    case ConsoleKind::None:
      return std::nullopt;
    case ConsoleKind::Tty:
      if (!console.keysSetAside.empty()) {
        std::string key = console.keysSetAside.front();
        console.keysSetAside.pop_front();
        return key;
      }
      return TtyPollKey();
  }
  return std::nullopt;
}

static bool TtyInputWaiting() {
  if (console.ttyDescriptor < 0) return false;
  struct pollfd watch {
    console.ttyDescriptor, POLLIN, 0
  };
  return poll(&watch, 1, 0) > 0 && (watch.revents & POLLIN) != 0;
}

bool HostConsoleKeyWaiting() {
  switch (console.kind) {
    case ConsoleKind::None:
      return false;
    case ConsoleKind::Tty:
      return !console.keysSetAside.empty() || TtyInputWaiting();
  }
  return false;
}

void ConsoleRefresh() {
  if (console.kind == ConsoleKind::Tty && console.dirty) TtyRefresh();
  console.dirty = false;
}

// Only a key pressed during the pause ends it, and stays unread. The keys already waiting are
// taken aside for the next key read: left waiting, one early key would end every later pause
// at once (the file retries, the terminal detection).
void HostPause(std::int64_t milliseconds) {
  ConsoleRefresh();
  std::int64_t deadline = MonotonicMillis() + milliseconds;
  if (console.kind != ConsoleKind::Tty) {
    SleepMillis(milliseconds);
    return;
  }
  constexpr std::size_t kMostKeysSetAside = 16;
  while (std::optional<std::string> key = TtyPollKey()) {
    if (console.keysSetAside.size() == kMostKeysSetAside) console.keysSetAside.pop_front();
    console.keysSetAside.push_back(*key);
  }
  while (!TtyInputWaiting()) {
    std::int64_t left = deadline - MonotonicMillis();
    if (left <= 0) return;
    TtyWait(-1, left);
  }
}

static void TakeWakeBytes();

WakeSignal wakeSignal;

void ResetWakeSignal() {
  wakeSignal.noted = 0;
  TakeWakeBytes();
}

void NoteWakeSignal() {
  wakeSignal.noted = 1;
  int saved = errno;
  if (wakeSignal.writeEnd >= 0 && write(wakeSignal.writeEnd, "", 1) < 0) {
    // Full: the wait has a note to see already.
  }
  errno = saved;
}

// Empties the pipe of the notes the handler wrote.
static void TakeWakeBytes() {
  char bytes[64];
  if (wakeSignal.readEnd >= 0 && read(wakeSignal.readEnd, bytes, sizeof bytes) < 0) {
    // Empty already: nothing to take.
  }
}

static void MakeWakePipe() {
  if (wakeSignal.readEnd >= 0) return;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  wakeSignal.readEnd = ends[0];
  std::atomic_signal_fence(std::memory_order_seq_cst);
  wakeSignal.writeEnd = ends[1];
}

std::int64_t WaitEnd(std::int64_t lookAgainAt) {
  std::int64_t now = MonotonicMillis();
  std::int64_t wakeAt = now + MillisToNextMinute();
  if (lookAgainAt >= 0) wakeAt = std::max(now, std::min(wakeAt, lookAgainAt));
  return wakeAt;
}

// A note taken just before the wait has begun is not missed: its byte is in the pipe.
bool HostWaitForInput(int lineDescriptor, std::int64_t lookAgainAt) {
  ConsoleRefresh();
  MakeWakePipe();
  std::int64_t now = MonotonicMillis();
  std::int64_t wakeAt = WaitEnd(lookAgainAt);
  bool lineStirred = false;
  bool woken = false;
  if (wakeSignal.noted == 0) {
    if (console.kind == ConsoleKind::Tty) {
      lineStirred = TtyWait(lineDescriptor, wakeAt - now, wakeSignal.readEnd, &woken);
    } else {
      struct pollfd watch[2] = {{lineDescriptor, POLLIN, 0}, {wakeSignal.readEnd, POLLIN, 0}};
      if (poll(watch, 2, static_cast<int>(wakeAt - now)) > 0) {
        lineStirred = watch[0].revents != 0;
        woken = watch[1].revents != 0;
      }
    }
  }
  if (wakeSignal.noted != 0 || woken) {
    wakeSignal.noted = 0;
    TakeWakeBytes();
  }
  return lineStirred;
}

std::string ConsoleRowText(int row) {
  std::string text;
  for (int column = 1; column <= kConsoleColumns; ++column) {
    text += static_cast<char>(CellAt(row, column).character);
  }
  return text;
}

}  // namespace hestra
