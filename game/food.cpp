// SPDX-License-Identifier: MIT
#include <hestra/kit.hpp>

#include "game/scenes.hpp"

using namespace hestra;

constexpr std::int32_t kMealPrice = 10;

// The apology shown before a meal or a drink on credit.
void CreditApology() {
  ClearScreen();
  Line(3, "You blush and tactfully tell Hestra that you don't have");
  Line(3, "enough money. You were in such a hurry, you forgot your money at home!!");
  Line(3, "");
  Line(11, "        Oh, you poor thing. Don't worry about it.");
  Line(11, "        Just pay me back the next time you visit!");
  Line(3, "");
  PressAKey();
}

// The heal and the bill change the record together, with no step between them that can end
// the visit: a hang-up saves both or neither, never a healed player who did not pay.
Scene Food() {
  if (playerRecord.gold < kMealPrice) return Scene::FoodOnCredit;
  ClearScreen();
  Line(3, "Hestra brings you a large plate loaded with food.");
  Line(3, "You wolf it down to the amazement of everybody present.");
  Line(3, "After you are done, you let out a hearty belch.");
  Line(3, "");
  Line(11, "You feel REVITALIZED! You're wounds are healed.");
  Line(3, "");
  Line(3, "Hestra walks over to you and hands you the bill.");
  Line(3, "You happily hand Hestra the money. She happily accepts.");
  Heal(32767);
  AdjustGold(kSubtract, kMealPrice);
  PressAKey();
  return Scene::AfterServingMenu;
}

Scene FoodOnCredit() {
  CreditApology();
  ClearScreen();
  Line(3, "Hestra brings you a plate filled with all kinds of food.");
  Line(3, "You wolf it down to the amazement of everybody present.");
  Line(3, "After you are done, you let out a hearty belch.");
  Line(3, "");
  Line(11, "You feel REVITALIZED! You're wounds are healed.");
  Heal(32767);
  PressAKey();
  return Scene::CreditFarewell;
}
