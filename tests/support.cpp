#include "tests/support.hpp"

#include "platform/console.hpp"
#include "serial/serial.hpp"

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
