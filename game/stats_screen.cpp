// SPDX-License-Identifier: MIT
#include <algorithm>
#include <array>
#include <charconv>
#include <initializer_list>
#include <string>
#include <string_view>

#include <hestra/kit.hpp>

#include "game/scenes.hpp"

using namespace hestra;

// Draws the player's numbers and names as one screen, waits for a key and returns to the menu.
// Each line is joined from views into a buffer held by the caller, so a line of up to 96
// characters needs no heap memory for the join.
static constexpr std::string_view kStatsRule = "-=-=-=-=-=-=-=-=-=-=-=-=-=-";

using Digits = std::array<char, 12>;

// The view points into digits, which must outlive it. Twelve characters hold any 32-bit value, the
// longest being -2147483648 with eleven, so the conversion cannot run out of room.
static std::string_view Decimal(std::int32_t value, Digits& digits) {
  std::to_chars_result end = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  return {digits.data(), static_cast<std::size_t>(end.ptr - digits.data())};
}

// A line of the screen as its parts joined: on the stack, or in large when it is longer.
struct JoinedLine {
  std::array<char, 96> room;
  std::string large;
};

// The result views line's own storage and holds until line is joined again or goes away; Stats
// reuses one line because each text is printed before the next join.
static std::string_view Joined(JoinedLine& line, std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  char* at = line.room.data();
  if (size > line.room.size()) {
    // Resized before its address is taken, since growing the string can move its characters.
    line.large.resize(size);
    at = line.large.data();
  }
  std::string_view joined(at, size);
  for (std::string_view part : parts) at = std::copy(part.begin(), part.end(), at);
  return joined;
}

static void StatLine(std::string_view label, std::int32_t value) {
  Digits digits;
  JoinedLine line;
  Line(3, Joined(line, {label, Decimal(value, digits)}));
}

Scene Stats() {
  const PlayerRecord& p = playerRecord;
  ClearScreen();
  SetColor(2, 0, 0);
  JoinedLine line;
  Pipe(Joined(line, {"|3|Your Stats : |11|", p.name.stored}));
  Line(11, kStatsRule);
  // Two buffers, because both numbers must stay readable until the one join copies them.
  Digits hitPoints;
  Digits maxHitPoints;
  Line(3, Joined(line, {"HitPoints    : ", Decimal(p.hitPoints, hitPoints), "/",
                        Decimal(p.maxHitPoints, maxHitPoints)}));
  StatLine("Strength     : ", p.strength);
  StatLine("Defense      : ", p.defense);
  Line(3, Joined(line, {"Armor        : ", p.armorName.stored}));
  Line(3, Joined(line, {"Weapon       : ", p.weaponName.stored}));
  Line(11, kStatsRule);
  StatLine("Gold on Hand : ", p.gold);
  StatLine("Gold in Bank : ", p.bank);
  Line(11, kStatsRule);
  StatLine("Experience   : ", p.experience);
  Line(11, kStatsRule);
  PressAKey();
  return Scene::AfterServingMenu;
}
