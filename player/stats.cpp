// SPDX-License-Identifier: MIT
#include "player/stats.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>

#include "base/number_text.hpp"
#include "hestra/player.hpp"

namespace hestra {

// What an armour and a weapon are worth by their numbers, and the three tables by level.
constexpr std::array<std::int16_t, 16> kArmorValues = {0,  1,   3,   10,  15,  25,  35,  50,
                                                       75, 100, 150, 225, 300, 400, 600, 1000};
constexpr std::array<std::int16_t, 16> kWeaponValues = {0,   5,   10,  20,  30,  40,  60,   80,
                                                        120, 180, 250, 350, 500, 800, 1200, 1800};
constexpr std::array<std::array<std::int16_t, 12>, 3> kLevelTables = {{
    {20, 30, 45, 65, 95, 145, 220, 345, 530, 780, 1130, 1680},
    {10, 15, 22, 32, 44, 64, 99, 149, 224, 334, 484, 684},
    {1, 3, 6, 11, 21, 36, 58, 93, 153, 233, 353, 503},
}};

// The adjust family's rule: kSubtract goes down to 0, kAdd up to the ceiling
// (compared before adding), any other mode changes nothing. Worked out wide and held in
// the field's range, so a negative amount cannot overflow it.
template <typename T>
static void AdjustField(T& value, std::int16_t mode, std::int64_t amount) {
  constexpr std::int64_t ceiling = std::numeric_limits<T>::max();
  std::int64_t v = value;
  if (mode == kSubtract) {
    v -= amount;
    if (v < 0) v = 0;
  } else if (mode == kAdd) {
    v = ceiling - amount < v ? ceiling : v + amount;
  }
  value = static_cast<T>(std::clamp<std::int64_t>(v, std::numeric_limits<T>::min(), ceiling));
}

void AdjustCharm(std::int16_t mode, std::int16_t amount) {
  AdjustField(playerRecord.charm, mode, amount);
}
void AdjustDefense(std::int16_t mode, std::int16_t amount) {
  AdjustField(playerRecord.defense, mode, amount);
}
void AdjustGems(std::int16_t mode, std::int16_t amount) {
  AdjustField(playerRecord.gems, mode, amount);
}
void AdjustGold(std::int16_t mode, std::int32_t amount) {
  AdjustField(playerRecord.gold, mode, amount);
}
void AdjustExperience(std::int16_t mode, std::int32_t amount) {
  AdjustField(playerRecord.experience, mode, amount);
}

void AdjustHitPoints(std::int16_t mode, std::int16_t amount) {
  AdjustField(playerRecord.hitPoints, mode, amount);
  if (mode == kSubtract) {
    std::int64_t maximum = static_cast<std::int64_t>(playerRecord.maxHitPoints) - amount;
    playerRecord.maxHitPoints =
        maximum < 0 ? 1 : static_cast<std::int16_t>(std::min<std::int64_t>(maximum, 32767));
  } else {
    AdjustField(playerRecord.maxHitPoints, mode, amount);
  }
  if (playerRecord.hitPoints <= 0) playerRecord.hitPoints = 1;
}

void Heal(std::int16_t amount) {
  AdjustField(playerRecord.hitPoints, kAdd, amount);
  if (playerRecord.maxHitPoints < playerRecord.hitPoints) {
    playerRecord.hitPoints = playerRecord.maxHitPoints;
  }
}

void TakeDamage(std::int16_t& amount) {
  std::int64_t left = static_cast<std::int64_t>(playerRecord.hitPoints) - amount;
  playerRecord.hitPoints = static_cast<std::int16_t>(std::clamp<std::int64_t>(left, 0, 32767));
  if (playerRecord.hitPoints == 0) amount = 0;
}

static std::int16_t ValueLess(std::int16_t field, std::int16_t index,
                              const std::array<std::int16_t, 16>& values) {
  std::int32_t value = index >= 0 && index < 16 ? values[static_cast<std::size_t>(index)] : 0;
  return static_cast<std::int16_t>(std::max<std::int32_t>(field - value, -32768));
}

std::int16_t BaseDefense() {
  return ValueLess(playerRecord.defense, playerRecord.armorNumber, kArmorValues);
}
std::int16_t BaseStrength() {
  return ValueLess(playerRecord.strength, playerRecord.weaponNumber, kWeaponValues);
}

void LevelTableValue(std::int16_t table, std::int16_t& result) {
  std::int16_t level = playerRecord.level;
  if (table < 1 || table > 3 || level < 1 || level > 12) return;
  result = kLevelTables[static_cast<std::size_t>(table - 1)][static_cast<std::size_t>(level - 1)];
}

// The random amounts' source, seeded from the system at its first use.
double RandomFraction() {
  if (!randomSource.seeded) {
    std::random_device entropy;
    randomSource.engine.seed(entropy());
    randomSource.seeded = true;
  }
  double r = std::uniform_real_distribution<double>(0.0, 1.0)(randomSource.engine);
  return r < 1.0 ? r : std::nextafter(1.0, 0.0);
}

static std::int64_t Floor(double value) {
  return static_cast<std::int64_t>(std::floor(value));
}

// floor(r * spread + offset) is a multiplier drawn from offset .. offset + spread - 1.
struct LevelBand {
  std::int64_t spread;
  std::int64_t offset;
  std::int64_t base;
};
constexpr std::array<LevelBand, 4> kLevelBands = {{
    {10, 1, 10},
    {91, 10, 100},
    {901, 100, 1000},
    {1801, 200, 2000},
}};

// The draw is repeated until the amount is above 0, which is a draw among the multipliers
// that give such an amount. For a level of 0 or more that is all of them. A level below 0,
// which LORD never stores, leaves only the smaller ones; where none is left the draw would
// never end, and the level counts as 0. Another band leaves the result as it was.
void RandomAmountByLevel(std::int16_t band, std::int32_t& result) {
  if (band < 1 || band > 4) return;
  const LevelBand& chosen = kLevelBands[static_cast<std::size_t>(band - 1)];
  std::int64_t level = playerRecord.level;
  std::int64_t multipliers = chosen.spread;
  if (level < 0) {
    std::int64_t largest = (chosen.base - 1) / -level;  // the last one above 0
    if (largest < chosen.offset) {
      level = 0;
    } else {
      multipliers = std::min(multipliers, largest - chosen.offset + 1);
    }
  }
  std::int64_t multiplier =
      chosen.offset + Floor(RandomFraction() * static_cast<double>(multipliers));
  result = static_cast<std::int32_t>(multiplier * level + chosen.base);
}

static std::int64_t Divisor(std::int16_t band) {
  switch (band) {
    case 1:
      return 50;
    case 2:
      return 25;
    case 3:
      return 10;
    case 4:
      return 5;
    default:
      return 0;
  }
}

static std::int64_t RoundedShare(std::int64_t value, std::int16_t band) {
  std::int64_t divisor = Divisor(band);
  if (divisor == 0) return 0;
  return RoundHalfEven(static_cast<double>(value) / static_cast<double>(divisor));
}

void RandomAmountByHitPoints(std::int16_t band, std::int16_t& result) {
  std::int64_t h = playerRecord.hitPoints;
  std::int64_t amount;
  if (h <= 1) {
    amount = 1;
  } else if (h < 50) {
    amount = Floor(static_cast<double>(h) * RandomFraction() + 1);
  } else {
    amount = RoundedShare(h, band);
  }
  result = static_cast<std::int16_t>(std::max<std::int64_t>(amount, 1));
}

void RandomAmountByExperience(std::int16_t band, std::int32_t& result) {
  std::int64_t x = playerRecord.experience;
  std::int64_t level = playerRecord.level;
  std::int64_t amount;
  if (x < 1000) {
    std::int64_t e = std::max<std::int64_t>(RoundHalfEven(static_cast<double>(x) / 2), 6);
    amount = Floor(static_cast<double>(e - 4) * RandomFraction() + 5);
  } else {
    amount = RoundedShare(x, band) + Floor(RandomFraction() * 100 * static_cast<double>(level) + 1);
  }
  if (amount > x && x > 0) amount = x;
  result = static_cast<std::int32_t>(std::clamp<std::int64_t>(
      amount, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace hestra
