// SPDX-License-Identifier: MIT
#include "player/run_state.hpp"

namespace hestra {

PlayerRunState playerRunState;

void ResetPlayerRunState() {
  playerRunState = {};
}

PlayerRecord& playerRecord = playerRunState.playerRecord;
RandomSource& randomSource = playerRunState.randomSource;

}  // namespace hestra
