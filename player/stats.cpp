#include "player/stats.hpp"

void AdjustCharm(std::int16_t, std::int16_t) {}
void AdjustDefense(std::int16_t, std::int16_t) {}
void AdjustGems(std::int16_t, std::int16_t) {}
void AdjustGold(std::int16_t, std::int32_t) {}
void AdjustHitPoints(std::int16_t, std::int16_t) {}
void AdjustExperience(std::int16_t, std::int32_t) {}
void Heal(std::int16_t) {}
void TakeDamage(std::int16_t&) {}
std::int16_t BaseDefense() { return 0; }
std::int16_t BaseStrength() { return 0; }
void LevelTableValue(std::int16_t, std::int16_t&) {}
void RandomAmountByLevel(std::int16_t, std::int32_t&) {}
void RandomAmountByHitPoints(std::int16_t, std::int16_t&) {}
void RandomAmountByExperience(std::int16_t, std::int32_t&) {}
