// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

namespace hestra {

struct StatusLineState {
  std::string lastStatusText;
  std::int16_t lastShownTimeLeft = 0;
  std::int16_t cursorWasShown = 0;
};

extern StatusLineState& statusLineState;

void StatusLine();

}  // namespace hestra
