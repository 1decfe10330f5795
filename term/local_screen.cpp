// SPDX-License-Identifier: MIT
#include "term/local_screen.hpp"

#include "platform/console.hpp"

namespace hestra {

// Keeps the sysop's window, cursor and page start in localScreen and passes them on to the
// console. SetWindow and ClearWindow put the cursor at the window's top-left and end in
// UpdateCursor, which copies it to the write position. SetCursorPos and SetCursorVisible only
// record their values, and the console stays as it is until a later call such as UpdateCursor.
constexpr std::int32_t kPageBytes = kConsoleColumns * kConsoleRows * 2;

void InitLocalScreen() {
  localScreen.attribute = 7;
  localScreen.cursorVisible = false;
  localScreen.monochrome = 0;  // the console always shows colour
  // The bottom row stays outside the window, so clearing or scrolling the window leaves the status
  // line alone.
  SetWindow(-1, 1, 1, 80, 24);
}

void SetWindow(std::int16_t page, std::int16_t left, std::int16_t top, std::int16_t right,
               std::int16_t bottom) {
  // Page -1 counts as page 0; with 80 by 25 cells of 2 bytes, page 1 starts at 4000.
  localScreen.pageStart = page == -1 ? 0 : page * kPageBytes;
  std::int16_t columns = kConsoleColumns;
  std::int16_t rows = kConsoleRows;
  if (left == -1) {
    localScreen.left = 1;
    localScreen.top = 1;
    localScreen.right = columns;
    localScreen.bottom = rows;
  } else if (left >= 1 && top >= 1 && left <= right && top <= bottom && right <= columns &&
             bottom <= rows) {
    // An edge before the first row or column would put the window off the display.
    localScreen.left = left;
    localScreen.top = top;
    localScreen.right = right;
    localScreen.bottom = bottom;
  }
  // Edges that were refused leave the old window in place, but the cursor still goes to its
  // top-left.
  localScreen.x = localScreen.left;
  localScreen.y = localScreen.top;
  localScreen.savedX = localScreen.left;
  localScreen.savedY = localScreen.top;
  UpdateCursor();
}

void UpdateCursor() {
  localScreen.writeX = localScreen.x;
  localScreen.writeY = localScreen.y;
  if (localScreen.cursorVisible) {
    ConsoleShowCursor(localScreen.y, localScreen.x);
  } else {
    ConsoleHideCursor();
  }
}

void ClearWindow() {
  ConsoleFill(localScreen.left, localScreen.top, localScreen.right, localScreen.bottom,
              static_cast<std::uint8_t>(localScreen.attribute));
  localScreen.x = localScreen.left;
  localScreen.y = localScreen.top;
  UpdateCursor();
}

void ScrollWindowUp() {
  ConsoleScrollUp(localScreen.left, localScreen.top, localScreen.right, localScreen.bottom,
                  static_cast<std::uint8_t>(localScreen.attribute));
}

void SetCursorPos(std::int16_t row, std::int16_t column) {
  localScreen.y = row;
  localScreen.x = column;
  localScreen.placedAnywhere = true;
}

void SetCursorVisible(std::int16_t flag) {
  localScreen.cursorVisible = flag != 0;
}

std::uint16_t VideoSegment() {
  return localScreen.monochrome == 1 ? 0xB000 : 0xB800;
}

}  // namespace hestra
