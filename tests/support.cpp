// SPDX-License-Identifier: MIT
#include "tests/support.hpp"

#include <regex>

#include "platform/console.hpp"
#include "serial/serial.hpp"

namespace hestra {

// Gives tests the bytes sent to the caller, kept piece by piece in testLine, and the rows of the
// local console.
std::string SentText() {
  std::string all;
  for (const std::string& piece : testLine.sent) all += piece;
  return all;
}

const std::vector<std::string>& SentPieces() {
  return testLine.sent;
}

std::string ScreenRow(int row) {
  return ConsoleRowText(row);
}

// regex_match must consume everything after kHandBack, so exactly one cursor placement, such as
// ESC[3;7H, has to follow.
bool OnlyTheHandBack(const std::string& sent) {
  static const std::regex kPlaced("\x1b\\[[0-9]+;[0-9]+H");
  std::string_view start(kHandBack);
  return sent.starts_with(start) && std::regex_match(sent.substr(start.size()), kPlaced);
}

}  // namespace hestra
