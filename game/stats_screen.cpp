// SPDX-License-Identifier: MIT
#include <string>

#include "game/scenes.hpp"
#include "player/player_record.hpp"
#include "term/color_output.hpp"
#include "term/prompts.hpp"

static constexpr std::string_view kStatsRule = "-=-=-=-=-=-=-=-=-=-=-=-=-=-";

Scene Stats() {
  const PlayerRecord& p = playerRecord;
  ClearScreen();
  SetColor(2, 0, 0);
  Pipe("|3|Your Stats : |11|" + p.name.stored);
  Line(11, kStatsRule);
  Line(3, "HitPoints    : " + std::to_string(p.hitPoints) + "/" + std::to_string(p.maxHitPoints));
  Line(3, "Strength     : " + std::to_string(p.strength));
  Line(3, "Defense      : " + std::to_string(p.defense));
  Line(3, "Armor        : " + p.armorName.stored);
  Line(3, "Weapon       : " + p.weaponName.stored);
  Line(11, kStatsRule);
  Line(3, "Gold on Hand : " + std::to_string(p.gold));
  Line(3, "Gold in Bank : " + std::to_string(p.bank));
  Line(11, kStatsRule);
  Line(3, "Experience   : " + std::to_string(p.experience));
  Line(11, kStatsRule);
  PressAKey();
  return Scene::AfterServingMenu;
}
