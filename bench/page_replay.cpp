// SPDX-License-Identifier: MIT
// The floor under a paged display: writes a captured stream of the door's the way the
// door wrote it, each page with its <More> prompt in one write, then waits for one key
// (a poll, then a read) before the next page, and does nothing else.
// `page_replay FILE`; bench/figures.py runs it beside the door and `cat`.
#include <poll.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "bench/write_all.hpp"

using namespace hestra;

static bool WaitForKey() {
  pollfd watch{STDIN_FILENO, POLLIN, 0};
  if (poll(&watch, 1, -1) != 1) return false;
  char key = 0;
  return read(STDIN_FILENO, &key, 1) == 1;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::ifstream file(argv[1], std::ios::binary);
  std::string stream((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // After the key the prompt is taken away by "\r" and an erase; the page ends before them.
  constexpr std::string_view kPrompt = "<More>";
  constexpr std::string_view kRemoval = "\r\x1b[K";
  std::size_t at = 0;
  for (;;) {
    std::size_t prompt = stream.find(kPrompt, at);
    std::size_t end = prompt == std::string::npos ? stream.size() : stream.find(kRemoval, prompt);
    if (end == std::string::npos) end = stream.size();
    if (!WriteAll(std::string_view(stream).substr(at, end - at))) return 1;
    at = end;
    if (prompt == std::string::npos || at == stream.size()) return 0;
    if (!WaitForKey()) return 1;
  }
}
