// SPDX-License-Identifier: MIT
#pragma once

#include "hestra/fixed_text.hpp"
#include "hestra/player.hpp"
#include "player/stats.hpp"

namespace hestra {

// The player layer's records of one run; a record of the run is added here as a member, so
// that a fresh value puts all of them back at once.
struct PlayerRunState {
  PlayerRecord playerRecord;
  FixedText<20> loadedPlayerName;
  RandomSource randomSource;
};

extern PlayerRunState playerRunState;
void ResetPlayerRunState();

}  // namespace hestra
