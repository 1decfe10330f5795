#pragma once

#include <signal.h>
#include <termios.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/console.hpp"
#include "platform/cp437.hpp"

// What the ncursesw backend keeps to give the terminal back, also from a signal.
struct TtyState {
  bool active = false;  // the terminal is ours: ncurses is running on it
  struct termios originalSettings {};
  std::array<char, 256>
      resetText{};  // leaves the alternate screen, shows the cursor, plain colours
  std::size_t resetLength = 0;
  std::array<char32_t, 256> shown{};  // what each CP437 byte is drawn as
  bool brightColors = false;          // 16 foreground colours, else bold for the bright half
  bool colors = false;
  int cursorState = -1;  // as last given to curs_set
  // The cells as last handed to ncurses: a refresh draws only what differs, whoever
  // changed the cells.
  std::array<ConsoleCell, kConsoleColumns * kConsoleRows> drawn{};
  bool drawnValid = false;
};

void ResetTtyState();

// The ncursesw backend of the console; only console.cpp calls these.
ConsoleKind DefaultConsoleKind();
bool TtyOpen();  // false when no terminal could be opened, or it is the caller's line
void TtyClose();
void TtyRefresh();
void TtyBeep();
std::optional<std::string> TtyPollKey();
// Waits up to the given time for a key on the terminal or input on the line.
void TtyWait(int lineDescriptor, std::int64_t milliseconds, const sigset_t* signalMask = nullptr);

// From a signal that ends the door: the terminal's settings back. Async-signal-safe.
void RestoreTtyFromSignal();
