// SPDX-License-Identifier: MIT
#pragma once
// The player: LORD's record of the caller, the operations on its numbers, and LORD's news.
// They change playerRecord in memory only; EndDoor(1) saves it.

#include <cstdint>
#include <string_view>

#include "hestra/fixed_text.hpp"

namespace hestra {

// The current player's LORD record, loaded once at start-up and saved once, whole, at the end.
// The host fields have no meaning here; they are carried from the load to the save.
struct PlayerRecord {
  FixedText<20> name;
  FixedText<50> longName;
  std::int16_t hitPoints = 0;
  std::int16_t hostInt1 = 0;
  std::int16_t hostInt2 = 0;
  std::int16_t maxHitPoints = 0;
  std::int16_t weaponNumber = 0;
  FixedText<20> weaponName;
  std::int16_t hostInt3 = 0;
  std::int16_t turnsLeft = 0;
  std::int16_t hostInt4 = 0;
  std::int32_t gold = 0;
  std::int32_t bank = 0;
  std::int16_t defense = 0;
  std::int16_t strength = 0;
  std::int16_t charm = 0;
  std::int16_t hostInt5 = 0;
  std::int16_t hostInt6 = 0;
  std::int16_t level = 0;
  std::int16_t hostInt7 = 0;
  FixedText<20> armorName;
  std::int16_t armorNumber = 0;
  std::int16_t hostByte1 = 0;
  std::int16_t hostByte2 = 0;
  std::int16_t gems = 0;
  std::int32_t experience = 0;
  std::int16_t hostByte3 = 0;
  std::int16_t hostByte4 = 0;
  std::int16_t hostInt8 = 0;
  std::int16_t hostInt9 = 0;
  std::int16_t hostInt10 = 0;
  std::int16_t hostByte5 = 0;
  std::int16_t hostInt11 = 0;
  FixedText<5> hostText5;
  std::int16_t hostByte6 = 0;
  std::int16_t horse = 0;
  FixedText<25> hostText25;
  std::int16_t hostInt12 = 0;
  std::int16_t hostInt13 = 0;
  std::int16_t hostInt14 = 0;
  std::int16_t hostByte7 = 0;
  std::int16_t hostByte8 = 0;
  std::int16_t hostByte9 = 0;
  std::int16_t hostByte10 = 0;
  std::int16_t hostByte11 = 0;
  std::int16_t hostByte12 = 0;
  std::int16_t hostByte13 = 0;
  std::int16_t hostInt15 = 0;
  std::int32_t hostLong1 = 0;
  std::int16_t hostInt16 = 0;
  std::int16_t hostInt17 = 0;
  std::int16_t hostByte14 = 0;
  std::int16_t hostByte15 = 0;
  std::int16_t hostByte16 = 0;
  std::int16_t hostByte17 = 0;
  std::int16_t hostByte18 = 0;

  // The record of PLAYER.DAT that is loaded and saved, counting from 1.
  std::int16_t recordNumber = 0;
};

extern PlayerRecord& playerRecord;

// The adjust family's modes: kSubtract goes down to 0 at most, kAdd up to the field's ceiling
// (32767 or 2147483647); any other mode changes nothing.
enum AdjustMode : std::int16_t { kSubtract = 0, kAdd = 1 };

void AdjustCharm(std::int16_t mode, std::int16_t amount);
void AdjustDefense(std::int16_t mode, std::int16_t amount);
void AdjustGems(std::int16_t mode, std::int16_t amount);
void AdjustGold(std::int16_t mode, std::int32_t amount);
// Both hitPoints and maxHitPoints; hitPoints is never left below 1.
void AdjustHitPoints(std::int16_t mode, std::int16_t amount);
void AdjustExperience(std::int16_t mode, std::int32_t amount);
// Up to maxHitPoints.
void Heal(std::int16_t amount);
// Not below 0; amount becomes 0 when no hit points are left.
void TakeDamage(std::int16_t& amount);
// defense less its armour's value, strength less its weapon's.
std::int16_t BaseDefense();
std::int16_t BaseStrength();
// Table 1 to 3 at the player's level 1 to 12; otherwise result is left as it was.
void LevelTableValue(std::int16_t table, std::int16_t& result);
// Bands 1 to 4, each larger than the last, scaled by the player's numbers.
void RandomAmountByLevel(std::int16_t band, std::int32_t& result);
void RandomAmountByHitPoints(std::int16_t band, std::int16_t& result);
void RandomAmountByExperience(std::int16_t band, std::int32_t& result);
// Uniform in [0, 1).
double RandomFraction();

// Appends the text and LORD's divider to LOGNOW.TXT in LORD's directory.
void AddNewsEntry(std::string_view text);

}  // namespace hestra
