// SPDX-License-Identifier: MIT
#include "player/run_state.hpp"

#include "player/player_file.hpp"

namespace hestra {

// Keeps one run's player state in a single object; the references below name its members, so a
// reset shows through them.
PlayerRunState playerRunState;

void ResetPlayerRunState() {
  playerRunState = {};
}

PlayerRecord& playerRecord = playerRunState.playerRecord;
FixedText<20>& loadedPlayerName = playerRunState.loadedPlayerName;
RandomSource& randomSource = playerRunState.randomSource;

}  // namespace hestra
