// SPDX-License-Identifier: MIT
#include "player/stats.hpp"

#include <gtest/gtest.h>

#include <set>

#include "hestra/player.hpp"
#include "tests/support.hpp"

using namespace hestra;

// Checks the routines that change playerRecord or draw random amounts from it. The fixture resets
// the run state before a test; the test then writes the fields a routine reads, calls it, and
// compares either the record or a result passed by reference. Within a table the record is not
// reset between rows, so a row has to set the fields its expected values depend on. Many rows sit
// at the ends of the 16-bit or 32-bit range, where plain arithmetic would overflow.
class Stats : public ::testing::Test {
 protected:
  void SetUp() override { ResetRunState(); }
};

enum class Stat { Defense, Charm, Gems };

// Returns a reference, so the table loop can both set the field before the call and read it
// afterwards. Gems leaves the switch by break and shares the final return, which leaves no path
// without a value.
static std::int16_t& Field(Stat stat) {
  switch (stat) {
    case Stat::Defense:
      return playerRecord.defense;
    case Stat::Charm:
      return playerRecord.charm;
    case Stat::Gems:
      break;
  }
  return playerRecord.gems;
}

static void Adjust(Stat stat, std::int16_t mode, std::int16_t amount) {
  switch (stat) {
    case Stat::Defense:
      return AdjustDefense(mode, amount);
    case Stat::Charm:
      return AdjustCharm(mode, amount);
    case Stat::Gems:
      return AdjustGems(mode, amount);
  }
}

TEST_F(Stats, TheAdjustFamilyStopsAtZeroAndAtTheCeiling) {
  struct Case {
    const char* what;
    Stat stat;
    std::int16_t before;
    std::int16_t mode;
    std::int16_t amount;
    std::int16_t after;
  };
  // Mode 1 adds, mode 0 subtracts, and the rows with 2 and -1 expect no change. 32760 + 10 = 32770
  // is past a 16-bit integer and must stop at 32767; 5 - 30 = -25 must stop at 0.
  const Case cases[] = {
      {"defense up to the ceiling", Stat::Defense, 32760, 1, 10, 32767},
      {"defense up", Stat::Defense, 5, 1, 6, 11},
      {"defense down", Stat::Defense, 5, 0, 3, 2},
      {"defense down to 0", Stat::Defense, 5, 0, 30, 0},
      {"defense, another mode", Stat::Defense, 5, 2, 30, 5},
      {"charm at the ceiling", Stat::Charm, 32767, 1, 32767, 32767},
      {"charm down", Stat::Charm, 9, 0, 9, 0},
      {"gems up", Stat::Gems, 0, 1, 32767, 32767},
      {"gems, mode -1", Stat::Gems, 4, -1, 1, 4},
  };
  for (const Case& c : cases) {
    Field(c.stat) = c.before;
    Adjust(c.stat, c.mode, c.amount);
    EXPECT_EQ(Field(c.stat), c.after) << c.what;
  }
}

TEST_F(Stats, GoldAndExperienceAre32Bit) {
  playerRecord.gold = 2147483647;
  AdjustGold(1, 1);
  EXPECT_EQ(playerRecord.gold, 2147483647);
  playerRecord.gold = 5;
  AdjustGold(0, 10);
  EXPECT_EQ(playerRecord.gold, 0);
  playerRecord.gold = 25;
  AdjustGold(0, 10);
  EXPECT_EQ(playerRecord.gold, 15);
  // The sum of 4000000000 is past 32 bits, so 2147483647 is expected. The next call starts from
  // that clamped value: 2147483647 - 147483647 = 2000000000.
  playerRecord.experience = 2000000000;
  AdjustExperience(1, 2000000000);
  EXPECT_EQ(playerRecord.experience, 2147483647);
  AdjustExperience(0, 147483647);
  EXPECT_EQ(playerRecord.experience, 2000000000);
}

TEST_F(Stats, HitPointsAndTheirMaximum) {
  struct Case {
    std::int16_t hp;
    std::int16_t max;
    std::int16_t mode;
    std::int16_t amount;
    std::int16_t hpAfter;
    std::int16_t maxAfter;
  };
  // Modes 0 and 1 move both numbers. Hit points end at 1 or more: 30 - 50 = -20 gives 1, and even
  // mode 2, which adds nothing, turns 0 into 1. The maximum differs: 50 - 100 = -50 becomes 1,
  // while 50 - 50 = 0 stays 0.
  const Case cases[] = {
      {30, 50, 0, 100, 1, 1},
      {30, 50, 0, 50, 1, 0},
      {30, 50, 0, 10, 20, 40},
      {30, 50, 1, 10, 40, 60},
      {32000, 32000, 1, 1000, 32767, 32767},
      {0, 50, 2, 10, 1, 50},
      {-5, 50, 1, 3, 1, 53},
  };
  for (const Case& c : cases) {
    playerRecord.hitPoints = c.hp;
    playerRecord.maxHitPoints = c.max;
    AdjustHitPoints(c.mode, c.amount);
    EXPECT_EQ(playerRecord.hitPoints, c.hpAfter) << c.hp << " " << c.mode << " " << c.amount;
    EXPECT_EQ(playerRecord.maxHitPoints, c.maxAfter) << c.hp << " " << c.mode << " " << c.amount;
  }
}

TEST_F(Stats, HealAndTakeDamage) {
  playerRecord.hitPoints = 3;
  playerRecord.maxHitPoints = 40;
  // 3 + 32767 does not fit 16 bits, so the cap at the maximum has to hold without the sum wrapping
  // to a negative number.
  Heal(32767);
  EXPECT_EQ(playerRecord.hitPoints, 40);
  playerRecord.hitPoints = 3;
  Heal(10);
  EXPECT_EQ(playerRecord.hitPoints, 13);

  playerRecord.hitPoints = 4;
  std::int16_t amount = 3;
  TakeDamage(amount);
  EXPECT_EQ(playerRecord.hitPoints, 1);
  EXPECT_EQ(amount, 3);
  amount = 10;
  // TakeDamage can write to its argument. A hit of 3 on 4 hit points leaves the amount alone, but
  // 10 on the remaining 1 ends with both hit points and amount at 0.
  TakeDamage(amount);
  EXPECT_EQ(playerRecord.hitPoints, 0);
  EXPECT_EQ(amount, 0);
}

TEST_F(Stats, BaseDefenseAndStrengthLeaveOutTheArmourAndTheWeapon) {
  struct Case {
    std::int16_t number;
    std::int16_t defense;   // of 2000, less the armour
    std::int16_t strength;  // of 2000, less the weapon
  };
  // Number 1 takes off 1 defense and 5 strength, number 15 takes off 1000 and 1800. 0, 16 and -1
  // take off nothing.
  const Case cases[] = {{0, 2000, 2000}, {1, 1999, 1995},  {7, 1950, 1920},
                        {15, 1000, 200}, {16, 2000, 2000}, {-1, 2000, 2000}};
  for (const Case& c : cases) {
    playerRecord.defense = 2000;
    playerRecord.strength = 2000;
    playerRecord.armorNumber = c.number;
    playerRecord.weaponNumber = c.number;
    EXPECT_EQ(BaseDefense(), c.defense) << c.number;
    EXPECT_EQ(BaseStrength(), c.strength) << c.number;
  }
  // -32768 - 1000 would wrap round to a positive 16-bit number; the result must stay at the lowest
  // value.
  playerRecord.defense = -32768;
  playerRecord.armorNumber = 15;
  EXPECT_EQ(BaseDefense(), -32768);
}

TEST_F(Stats, LevelTables) {
  struct Case {
    std::int16_t table;
    std::int16_t level;
    std::int16_t expected;  // 99: left as it was
  };
  // Tables 1 to 3 and levels 1 to 12 give a value. The last four rows step outside those ranges
  // and expect the result untouched.
  const Case cases[] = {{1, 1, 20}, {1, 12, 1680}, {2, 8, 149}, {3, 5, 21}, {3, 12, 503},
                        {0, 5, 99}, {4, 5, 99},    {1, 0, 99},  {1, 13, 99}};
  for (const Case& c : cases) {
    playerRecord.level = c.level;
    std::int16_t result = 99;
    LevelTableValue(c.table, result);
    EXPECT_EQ(result, c.expected) << c.table << "/" << c.level;
  }
}

TEST_F(Stats, RandomAmountByLevelDrawsWithinItsBand) {
  struct Case {
    std::int16_t band;
    std::int16_t level;
    std::int32_t low;
    std::int32_t high;
  };
  // From level 0 up, the rows fit a base B of 10, 100, 1000 or 2000 for bands 1 to 4: low is B +
  // B/10 × level, high is B × (level + 1). Band 1 at level 3 gives 10 + 3 = 13 to 10 × 4 = 40.
  // Negative levels do not follow this.
  const Case cases[] = {{1, 1, 11, 20},     {1, 3, 13, 40},       {2, 2, 120, 300},
                        {3, 1, 1100, 2000}, {4, 12, 4400, 26000}, {1, 0, 10, 10},
                        {1, -1, 1, 9},      {2, -3, 1, 70},       {4, -32768, 2000, 2000}};
  for (const Case& c : cases) {
    playerRecord.level = c.level;
    std::set<std::int32_t> seen;
    for (int draw = 0; draw < 2000; ++draw) {
      std::int32_t result = 0;
      RandomAmountByLevel(c.band, result);
      // ASSERT ends the test at the first draw out of range, instead of reporting up to 2000 of
      // them.
      ASSERT_GE(result, c.low) << c.band << "/" << c.level;
      ASSERT_LE(result, c.high) << c.band << "/" << c.level;
      seen.insert(result);
    }
    // These two rows span 10 and 9 amounts, few enough for 2000 draws to meet them all. Band 4 at
    // level 12 spans 21601, which 2000 draws cannot cover.
    if (c.band == 1 && (c.level == 1 || c.level == -1)) {
      EXPECT_EQ(seen.size(), static_cast<std::size_t>(c.high - c.low + 1))
          << c.level << ": every amount of the band comes up";
    }
  }
}

TEST_F(Stats, RandomAmountByLevelWithAnotherBandReturnsAtOnce) {
  playerRecord.level = 5;
  for (std::int32_t before : {0, -7, 42}) {
    std::int32_t result = before;
    // 5 and 0 are the nearest numbers outside bands 1 to 4.
    RandomAmountByLevel(5, result);
    EXPECT_EQ(result, before);
    RandomAmountByLevel(0, result);
    EXPECT_EQ(result, before);
  }
}

TEST_F(Stats, RandomAmountByHitPoints) {
  struct Case {
    std::int16_t hp;
    std::int16_t band;
    std::int16_t low;
    std::int16_t high;
  };
  // Equal bounds pin an exact amount. The rows with 50 or more hit points expect 2, 4, 5 and 10
  // for bands 1 to 4, and 1 for band 9; those below 50 expect 1 up to the hit points, and never
  // less than 1.
  const Case cases[] = {{75, 1, 2, 2},   {125, 1, 2, 2}, {100, 2, 4, 4}, {50, 3, 5, 5},
                        {52, 4, 10, 10}, {60, 9, 1, 1},  {1, 1, 1, 1},   {-20, 1, 1, 1},
                        {2, 1, 1, 2},    {49, 3, 1, 49}, {25, 2, 1, 25}};
  for (const Case& c : cases) {
    playerRecord.hitPoints = c.hp;
    for (int draw = 0; draw < 500; ++draw) {
      std::int16_t result = 0;
      RandomAmountByHitPoints(c.band, result);
      ASSERT_GE(result, c.low) << c.hp << "/" << c.band;
      ASSERT_LE(result, c.high) << c.hp << "/" << c.band;
    }
  }
}

TEST_F(Stats, RandomAmountByExperience) {
  struct Case {
    std::int32_t experience;
    std::int16_t band;
    std::int16_t level;
    std::int32_t low;
    std::int32_t high;
  };
  // From 1000 experience up, the rows fit a share of it plus 1 to 100 × level: a 50th for band 1,
  // a 5th for band 4, nothing for band 9. So 1000 in band 4 at level 2 gives 200 + 1 to 200 + 200.
  // At 1001 and level 12 the top would be 20 + 1200, but the experience itself caps it.
  const Case cases[] = {
      {3, 1, 1, 3, 3},         {0, 1, 1, 5, 6},
      {-50, 1, 1, 5, 6},       {100, 1, 1, 5, 50},
      {999, 2, 1, 5, 500},     {1000, 1, 1, 21, 120},
      {1000, 4, 2, 201, 400},  {5000, 9, 3, 1, 300},
      {1001, 1, 12, 21, 1001}, {2147483647, 4, 12, 429496730, 429497929},
  };
  for (const Case& c : cases) {
    playerRecord.experience = c.experience;
    playerRecord.level = c.level;
    for (int draw = 0; draw < 500; ++draw) {
      std::int32_t result = 0;
      RandomAmountByExperience(c.band, result);
      ASSERT_GE(result, c.low) << c.experience << "/" << c.band;
      ASSERT_LE(result, c.high) << c.experience << "/" << c.band;
    }
  }
}
