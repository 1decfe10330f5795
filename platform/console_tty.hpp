#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The ncursesw backend of the console; only console.cpp calls these.
ConsoleKind DefaultConsoleKind();
bool TtyOpen();  // false when no terminal could be opened
void TtyClose();
void TtyRefresh();
void TtyBeep();
std::optional<std::string> TtyPollKey();
// Waits up to the given time for a key on the terminal or input on the line.
void TtyWait(int lineDescriptor, std::int64_t milliseconds);
