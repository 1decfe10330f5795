// SPDX-License-Identifier: MIT
// The local ANSI interpreter on any byte string, fed in pieces of a size the
// input picks, optionally after SetCursorPos has put the cursor anywhere.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/run_state.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  ResetOutputState(kTrue);
  std::uint8_t pieceSize = data[0] & 0x3F;  // 0: the whole input at once
  if ((data[0] & 0x80) != 0) {
    SetCursorPos(static_cast<std::int8_t>(data[1]), static_cast<std::int8_t>(data[2]));
    if ((data[0] & 0x40) != 0) UpdateCursor();
  }
  std::string_view bytes(reinterpret_cast<const char*>(data + 3), size - 3);
  std::size_t step = pieceSize == 0 ? bytes.size() : pieceSize;
  for (std::size_t at = 0; at < bytes.size(); at += step) {
    LocalWrite(bytes.substr(at, step));
    RequireScreenInvariants();
  }
  for (const std::string& report : testLine.sent) {
    Require(report.size() == 8 && report.substr(0, 2) == "\x1b[" && report[4] == ';' &&
                report.back() == 'R',
            "cursor report ESC [ rr ; cc R");
  }
  return 0;
}
