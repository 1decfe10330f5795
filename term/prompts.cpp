// SPDX-License-Identifier: MIT
#include "hestra/terminal.hpp"

#include "hestra/door.hpp"
#include "serial/line_steps.hpp"
#include "serial/serial.hpp"
#include "term/color_output.hpp"
#include "term/key_input.hpp"
#include "term/local_screen.hpp"

namespace hestra {

void ClearScreen() {
  ClearWindow();
  // VT terminals clear without moving the cursor; the home puts each screen at the
  // top-left, where the sysop's mirror shows it.
  SendToCaller(doorInfo.ansi == kTrue ? "\x1b[2J\x1b[H" : "\x0c");
  SetCursorPos(1, 1);
}

void PressAKey() {
  CurrentColor saved = doorInfo.currentColor;
  PrintText(saved.foreground, saved.background, 0, "", 1);
  PrintText(15, 0, 0, "Press a key ...", 1);
  SetColor(saved.foreground, saved.background, saved.blink);
  GetKey(doorInfo.lastKey);
}

void MorePrompt() {
  CurrentColor saved = doorInfo.currentColor;
  SetColor(15, 0, 0);
  OutputPiece("<More>");
  SetColor(saved.foreground, saved.background, saved.blink);
  GetKey(doorInfo.lastKey);
}

}  // namespace hestra
