// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

namespace hestra {

// Byte streams the benchmarks feed to both interpreters.

// About a megabyte of text, colour changes and cursor moves, the same every run.
inline std::string MixedStream(std::size_t size = 1 << 20) {
  std::string bytes;
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  static const char* const words[] = {"the ",   "tavern ", "Hestra ", "brings ",   "you ", "a ",
                                      "plate ", "of ",     "food. ",  "Drakhnor ", "Ale! "};
  while (bytes.size() < size) {
    switch (next() % 8) {
      case 0:
        bytes += "\x1b[" + std::to_string(next() % 2) + ";" + std::to_string(30 + next() % 8) + "m";
        break;
      case 1:
        bytes +=
            "\x1b[" + std::to_string(1 + next() % 24) + ";" + std::to_string(1 + next() % 80) + "H";
        break;
      case 2:
        bytes += "\r\n";
        break;
      default:
        bytes += words[next() % (sizeof words / sizeof *words)];
        break;
    }
  }
  return bytes;
}

// One screen of the tavern as the caller receives it: a clear, coloured lines, a menu.
inline std::string TavernScreen() {
  return "\x1b[2J\x1b[0;36mThe tavern is filled with people. You notice familiar\r\n"
         "as well as strange faces among the crowd. You make your way\r\n"
         "through the crowd and sit yourself down at the bar.\r\n \r\n"
         "After serving a few guests, Hestra, as cheery as ever, comes over\r\n"
         "to you and says :\r\n \r\n\x1b[1;36m"
         "           So what can we do for our brave warrior today?\r\n \r\n"
         "\x1b[0;36m[\x1b[1;36mA\x1b[0;36m]sk for some food.\r\n"
         "\x1b[0;36m[\x1b[1;36mO\x1b[0;36m]rder a drink.\r\n"
         "\x1b[0;36m[\x1b[1;36mY\x1b[0;36m]our Stats!\r\n"
         "\x1b[0;36m[\x1b[1;36mN\x1b[0;36m]o thanks. I was just on my way out.\r\n"
         "\x1b[0;36m";
}

}  // namespace hestra
