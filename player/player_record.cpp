// SPDX-License-Identifier: MIT
#include "player/player_record.hpp"

// Resetting assigns a fresh record, which also puts recordNumber back to 0.
PlayerRecord playerRecord;

void ResetPlayerRecord() {
  playerRecord = {};
}
