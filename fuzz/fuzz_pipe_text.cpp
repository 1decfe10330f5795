// SPDX-License-Identifier: MIT
// PrintPipeText on any text, with ANSI on or off and either line end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/run_state.hpp"

using namespace hestra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::int16_t ansi = (data[0] & 1) != 0 ? kTrue : kFalse;
  std::int16_t lineEnd = (data[0] & 2) != 0 ? kTrue : kFalse;
  ResetOutputState(ansi);
  localWriteTrace.on = true;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  PrintPipeText(text, lineEnd);

  RequireScreenInvariants();
  Require(doorInfo.currentColor == (CurrentColor{3, 0, 0}), "colour restored");
  // A text with sequences of its own may ask for a cursor report, which only the caller gets.
  if (text.find('\x1b') != std::string_view::npos) return 0;
  Require(testLine.sent == localWriteTrace.pieces, "both screens got the same pieces");
  std::string plain;
  for (const std::string& piece : testLine.sent) {
    Require(!piece.empty(), "no empty piece");
    if (ansi == kTrue && IsColorSequence(piece)) continue;
    Require(piece.find('\x1b') == std::string::npos, "no ESC but in colour sequences");
    plain += piece;
  }
  // A code takes out its two bars and at most two characters; everything else is printed.
  std::size_t bars = 0;
  for (char c : text) bars += c == '|' ? 1 : 0;
  Require(plain.size() + 2 * bars >= text.size(), "text not swallowed");
  if (lineEnd == kTrue) {
    Require(!plain.empty() && (plain.back() == '\n' || plain.back() == '\r'), "line end sent");
  }
  return 0;
}
