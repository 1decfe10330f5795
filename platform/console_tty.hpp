// SPDX-License-Identifier: MIT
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

namespace hestra {

void ResetTtyState();

// The ncursesw backend of the console; only console.cpp calls these.
ConsoleKind DefaultConsoleKind();
bool TtyOpen();  // false when no terminal could be opened, or it is the caller's line
void TtyClose();
void TtyRefresh();
void TtyBeep();
std::optional<std::string> TtyPollKey();
// Waits up to the given time for a key on the terminal, input on the line or on the wake
// descriptor (woken tells which). True when the line stirred.
bool TtyWait(int lineDescriptor, std::int64_t milliseconds, int wakeDescriptor = -1,
             bool* woken = nullptr);

// From a signal that ends the door: the terminal's settings back. Async-signal-safe.
void RestoreTtyFromSignal();

}  // namespace hestra
