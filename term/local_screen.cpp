#include "term/local_screen.hpp"

LocalScreen localScreen;

void InitLocalScreen() {}
void SetWindow(std::int16_t, std::int16_t, std::int16_t, std::int16_t, std::int16_t) {}
void UpdateCursor() {}
void ClearWindow() {}
void ScrollWindowUp() {}
void SetCursorPos(std::int16_t, std::int16_t) {}
void SetCursorVisible(std::int16_t) {}
std::uint16_t VideoSegment() { return 0xB800; }
