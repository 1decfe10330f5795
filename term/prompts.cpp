#include "term/prompts.hpp"

#include "door/door_info.hpp"
#include "serial/serial.hpp"
#include "term/local_screen.hpp"

void ClearScreen() {
  ClearWindow();
  SendText(doorInfo.ansi == kTrue ? "\x1b[2J" : "\x0c");
  SetCursorPos(1, 1);
}

void PressAKey() {}
void MorePrompt() {}
