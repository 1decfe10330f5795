#include "platform/console.hpp"
#include "platform/console_tty.hpp"

ConsoleKind DefaultConsoleKind() { return ConsoleKind::None; }
bool TtyOpen() { return false; }
void TtyClose() {}
void TtyRefresh() {}
void TtyBeep() {}
std::optional<std::string> TtyPollKey() { return std::nullopt; }
void TtyWait(int, std::int64_t) {}
