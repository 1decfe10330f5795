// SPDX-License-Identifier: MIT
// A screen file shown to a caller on stdin and stdout, as the door kit shows one:
// `HESTRA_LINE=stdio show_file FILE`. bench/figures.py times it beside `cat`.
#include <cstdio>

#include "hestra/door.hpp"
#include "hestra/terminal.hpp"
#include "platform/console.hpp"
#include "platform/settings.hpp"
#include "term/local_screen.hpp"
#include "term/termination.hpp"
#include "visit/startup.hpp"

using namespace hestra;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: show_file FILE\n");
    return 2;
  }
  ReadSettings();
  doorInfo.crlf = "\r\n";
  doorInfo.doorName = "Hestra's Tavern";
  doorInfo.doorVersion = "1.05";
  doorInfo.timeLeft = 60;
  doorInfo.ansi = 1;
  doorInfo.comPort = 1;
  OpenConsoleOfKind(ConsoleKind::None);
  InitLocalScreen();
  OpenComPort();
  std::int16_t found = 0;
  DisplayFile(argv[1], 0, found);
  EndDoor(0);
}
