// SPDX-License-Identifier: MIT
// The floor under a key at the menus: per key exactly the door's system calls (a poll of
// the line and a wake pipe, the read, a poll of the line and for room to write, one write
// of the answer) with the door's own screens as the answers, taken by turns, and
// nothing else. `key_floor SCREEN...`; bench/figures.py captures the screens from the
// door in the same run and plays the floor as it plays the door.
#include <poll.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <vector>
#include "bench/write_all.hpp"

using namespace hestra;

int main(int argc, char** argv) {
  std::vector<std::string> screens;
  for (int at = 1; at < argc; ++at) {
    std::ifstream file(argv[at], std::ios::binary);
    screens.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  int wake[2];
  if (screens.empty() || pipe(wake) != 0) return 2;
  std::array<char, 4096> keys;
  for (std::size_t turn = 0;; ++turn) {
    // The door's wait ends at the next second of its clock at the latest.
    pollfd watch[2] = {{STDIN_FILENO, POLLIN, 0}, {wake[0], POLLIN, 0}};
    if (poll(watch, 2, 1000) < 0) return 1;
    if (watch[0].revents == 0) continue;
    if (read(STDIN_FILENO, keys.data(), keys.size()) <= 0) return 0;
    // Before the answer: more keys, and room for it.
    pollfd ahead[2] = {{STDIN_FILENO, POLLIN, 0}, {STDOUT_FILENO, POLLOUT, 0}};
    if (poll(ahead, 2, 0) < 0) return 1;
    if (!WriteAll(screens[turn % screens.size()])) return 1;
  }
}
