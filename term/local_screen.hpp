// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace hestra {

// The model of the sysop's 80x25 text screen that the caller's bytes are drawn on.
// Rows and columns count from 1 in screen coordinates.
struct LocalScreen {
  std::int16_t attribute = 7;
  std::int16_t left = 0;
  std::int16_t top = 0;
  std::int16_t right = 0;
  std::int16_t bottom = 0;
  std::int16_t x = 0;  // cursor column
  std::int16_t y = 0;  // cursor row
  std::int16_t savedX = 0;
  std::int16_t savedY = 0;
  std::int16_t writeX = 0;  // the cell the next printed character goes to
  std::int16_t writeY = 0;
  bool cursorVisible = false;
  std::int16_t monochrome = 0;
  std::int32_t pageStart = 0;
  // SetCursorPos put the cursor where it was asked, perhaps outside the window, where nothing
  // else puts it; the interpreter's next look brings it in.
  bool placedAnywhere = false;
};

extern LocalScreen& localScreen;

void InitLocalScreen();
void SetWindow(std::int16_t page, std::int16_t left, std::int16_t top, std::int16_t right,
               std::int16_t bottom);
void UpdateCursor();
void ClearWindow();
void ScrollWindowUp();
void SetCursorPos(std::int16_t row, std::int16_t column);
void SetCursorVisible(std::int16_t flag);
std::uint16_t VideoSegment();

}  // namespace hestra
