// SPDX-License-Identifier: MIT
#pragma once

#include <random>

#include "hestra/player.hpp"

namespace hestra {

// Holds one shared random engine together with a flag that starts out false.
struct RandomSource {
  std::mt19937 engine;
  bool seeded = false;
};

extern RandomSource& randomSource;

}  // namespace hestra
