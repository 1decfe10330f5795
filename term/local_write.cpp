// SPDX-License-Identifier: MIT
// Only the door and the node maker link this file; the test library's LocalWrite
// also keeps each piece.
#include "term/ansi.hpp"

namespace hestra {

void LocalWrite(std::string_view text) {
  InterpretLocally(text);
}

}  // namespace hestra
