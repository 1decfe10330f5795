// SPDX-License-Identifier: MIT
// ConvertBacktickCodes on any text, then the converted line printed as the
// text-file display prints it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/run_state.hpp"

using namespace hestra;

// The text with every colour sequence of the door taken out.
static std::string WithoutColorSequences(const std::string& text) {
  std::string rest;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('m', at);
    // An ESC that opens no colour sequence stays in the text, copied like any other character.
    if (text.compare(at, 2, "\x1b[") == 0 && end != std::string::npos &&
        IsColorSequence(std::string_view(text).substr(at, end - at + 1))) {
      at = end + 1;
    } else {
      rest += text[at++];
    }
  }
  return rest;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string original(reinterpret_cast<const char*>(data), size);

  ResetOutputState(kFalse);
  std::string plain = original;
  ConvertBacktickCodes(plain);
  // Comes before the subtraction below, which is unsigned and would wrap for a longer result.
  Require(plain.size() <= original.size(), "ANSI off only takes codes out");
  // One code in seven characters leaves five, a difference of two.
  Require((original.size() - plain.size()) % 2 == 0, "a code is two characters");

  ResetOutputState(kTrue);
  std::string colored = original;
  ConvertBacktickCodes(colored);
  Require(testLine.sent.empty(), "converting prints nothing");
  Require(doorInfo.currentColor == (CurrentColor{3, 0, 0}), "colour unchanged");
  // An ESC in the input may form a colour sequence of its own, which the helper would take out
  // here although the plain text keeps it.
  if (original.find('\x1b') == std::string::npos) {
    Require(WithoutColorSequences(colored) == plain, "ANSI on and off agree on the text");
  }

  // Input sequences may move the cursor or change colours, so only the screen's invariants are
  // checked.
  PrintText(0, 0, 0, colored, kTrue);
  RequireScreenInvariants();
  return 0;
}
