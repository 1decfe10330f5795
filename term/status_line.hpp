// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

namespace hestra {

// Remembers what the status line last showed, so StatusLine redraws only after a change.
struct StatusLineState {
  std::string lastStatusText;
  std::int16_t lastShownTimeLeft = 0;
  bool cursorWasShown = false;
};

extern StatusLineState& statusLineState;

void StatusLine();

}  // namespace hestra
