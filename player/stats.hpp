// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <random>

namespace hestra {

void AdjustCharm(std::int16_t mode, std::int16_t amount);
void AdjustDefense(std::int16_t mode, std::int16_t amount);
void AdjustGems(std::int16_t mode, std::int16_t amount);
void AdjustGold(std::int16_t mode, std::int32_t amount);
void AdjustHitPoints(std::int16_t mode, std::int16_t amount);
void AdjustExperience(std::int16_t mode, std::int32_t amount);
void Heal(std::int16_t amount);
void TakeDamage(std::int16_t& amount);
std::int16_t BaseDefense();
std::int16_t BaseStrength();
void LevelTableValue(std::int16_t table, std::int16_t& result);
void RandomAmountByLevel(std::int16_t band, std::int32_t& result);
void RandomAmountByHitPoints(std::int16_t band, std::int16_t& result);
void RandomAmountByExperience(std::int16_t band, std::int32_t& result);

struct RandomSource {
  std::mt19937 engine;
  bool seeded = false;
};

extern RandomSource& randomSource;

// Uniform in [0, 1).
double RandomFraction();

}  // namespace hestra
