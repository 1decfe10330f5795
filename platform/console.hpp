// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace hestra {

// The sysop's PC text screen, keyboard and speaker.
enum class ConsoleKind : std::uint8_t {
  None,  // no display and no keys; once opened, nothing is drawn
  Tty,   // ncursesw on /dev/tty
};

constexpr int kConsoleColumns = 80;
constexpr int kConsoleRows = 25;

struct ConsoleCell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 7;  // PC attribute: bits 0-2 fg, 3 intensity, 4-6 bg, 7 blink
  bool operator==(const ConsoleCell&) const = default;
};

constexpr std::array<std::uint8_t, kConsoleRows> kRowsInOrder = [] {
  std::array<std::uint8_t, kConsoleRows> rows{};
  for (std::size_t row = 0; row < rows.size(); ++row) rows[row] = static_cast<std::uint8_t>(row);
  return rows;
}();

struct Console {
  ConsoleKind kind = ConsoleKind::None;
  // Opened with no display, no one sees the cells: nothing draws them, and the local
  // screen keeps only its cursor. Until the console is opened (and behind the test
  // console, which opens none) they are kept.
  bool cellsKept = true;
  // Read and written through CellAt only: screen row r is kept at storage row
  // rowKeptAt[r - 1], so that scrolling whole rows turns the order, not the cells.
  std::array<ConsoleCell, kConsoleColumns * kConsoleRows> cells{};
  std::array<std::uint8_t, kConsoleRows> rowKeptAt = kRowsInOrder;

  // The display's cursor, 1-based.
  bool cursorShown = false;
  int cursorRow = 1;
  int cursorColumn = 1;

  // Where ConsoleWrite puts its next character, and in which attribute.
  int textRow = 1;
  int textColumn = 1;
  std::uint8_t textAttribute = 7;

  // Tty backend.
  int ttyDescriptor = -1;
  void* screen = nullptr;   // ncurses SCREEN*
  void* ttyFile = nullptr;  // FILE* of /dev/tty
  bool dirty = false;       // cells changed since the terminal was last refreshed
  // Keys that were waiting when a pause began, for the next key read.
  std::deque<std::string> keysSetAside;
};

extern Console& console;

// Picks the backend (HESTRA_CONSOLE, or the default) and opens it; idempotent.
void OpenConsole();
void OpenConsoleOfKind(ConsoleKind kind);
// Gives the terminal back as it was; safe to call more than once and from any way out.
void CloseConsole();

// 1-based; inline, since every character drawn finds its cell here.
inline ConsoleCell& CellAt(int row, int column) {
  row = std::clamp(row, 1, kConsoleRows);
  column = std::clamp(column, 1, kConsoleColumns);
  std::size_t kept = console.rowKeptAt[static_cast<std::size_t>(row - 1)];
  return console.cells[kept * kConsoleColumns + static_cast<std::size_t>(column - 1)];
}

void ConsolePutCell(int row, int column, std::uint8_t character, std::uint8_t attribute);
void ConsoleFill(int left, int top, int right, int bottom, std::uint8_t attribute);
void ConsoleScrollUp(int left, int top, int right, int bottom, std::uint8_t attribute);
void ConsoleShowCursor(int row, int column);
inline void ConsoleHideCursor() {
  if (!console.cellsKept) return;
  console.cursorShown = false;
  console.dirty = true;
}

// The BIOS-style text services: colour, clear, place and write text.
void ConsoleSetColor(std::uint8_t attribute);
void ConsoleClear();  // whole screen in the text attribute, text position home
void ConsoleGoto(int row, int column);
void ConsoleWrite(std::string_view text);      // at the text position, no line end
void ConsolePrintLine(std::string_view text);  // then a line end, scrolling the whole screen

// A tone of a frequency for clock ticks of 1/18.2 second.
void ConsoleBeepTone(int frequency, double ticks);

// Polls the keyboard without waiting: nothing, one character, or "\0" + scan code.
std::optional<std::string> ConsolePollKey();
bool ConsoleKeyWaiting();

// Pushes changed cells to a real terminal.
void ConsoleRefresh();

// Waits the given time, ended early by a local key, which stays unread.
void Pause(std::int64_t milliseconds);

// Blocks until the line or the keyboard has input, a noted signal comes, the clock's
// minute turns (all that the time checks and the status line show changes only then)
// or the monotonic time lookAgainAt is reached (-1: no such time). lineDescriptor is
// -1 when there is no line to watch. True when the wait saw the line stir (input, an end
// or an error): a read of it then does not block.
bool WaitForInput(int lineDescriptor, std::int64_t lookAgainAt);

// A signal whose handler only takes note must still end the wait, even one that
// comes between the last look at the notes and the wait's start.
struct WakeSignal {
  volatile std::sig_atomic_t noted = 0;
  // A pipe the handler writes a byte to, which the wait watches: no signal mask to change
  // around each wait. Made at the first wait and kept for the process.
  int readEnd = -1;
  volatile std::sig_atomic_t writeEnd = -1;
};
extern WakeSignal wakeSignal;
void ResetWakeSignal();

// From a signal handler: the wait under way, or the next one, ends at once.
void NoteWakeSignal();

// The host's keyboard, speaker and waits, which the five above use in the door; a
// test build puts its scripted keys and its clock in front of them.
void HostConsoleBeepTone(int frequency, double ticks);
std::optional<std::string> HostConsolePollKey();
bool HostConsoleKeyWaiting();
void HostPause(std::int64_t milliseconds);
void HostOpenConsole();
bool HostWaitForInput(int lineDescriptor, std::int64_t lookAgainAt);

// The monotonic time a WaitForInput begun now ends at, when nothing comes first.
std::int64_t WaitEnd(std::int64_t lookAgainAt);

// The row 25 text as characters, and a row as text (tests, tools).
std::string ConsoleRowText(int row);

}  // namespace hestra
