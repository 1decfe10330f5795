// SPDX-License-Identifier: MIT
#include <algorithm>
#include <string>

#include <hestra/kit.hpp>

#include "game/scenes.hpp"

using namespace hestra;

constexpr std::int32_t kDrinkPrice = 10;

static void DrinksOnOffer() {
  Pipe("|3|[|11|1|3|]Drakhnor Ale");
  Pipe("|3|[|11|2|3|]Medusa's Margarita");
  Pipe("|3|[|11|3|3|]Dragon's Eye Tequila");
  Pipe("|3|[|11|C|3|]hanged my mind. I'm not really in the mood.");
}

static bool IsDrink(const std::string& key) {
  return key == "1" || key == "2" || key == "3";
}

// Twice the level, held within 16 bits: a level whose double does not fit
// gives the largest raise (or none for a negative level) instead of wrapping.
static std::int16_t DrinkRaise() {
  return static_cast<std::int16_t>(std::clamp(2 * static_cast<int>(playerRecord.level), 0, 32767));
}

static void DrinkTheDrink() {
  ClearScreen();
  Line(3, "Hestra hands you a glass bubbling with the exotic drink. You finish");
  Line(3, "the beverage so quickly, the tavern-goers look on with amazement!");
  Line(3, "");
  Line(11, "You feel INVINCIBLE! Defense points have increased.");
  Line(3, "");
}

Scene DrinksMenu() {
  ClearScreen();
  Line(11, "All drinks are 10 gold pieces! We have :");
  Line(11, "");
  DrinksOnOffer();
  std::string key = ReadKey();
  if (playerRecord.gold < kDrinkPrice) return Scene::DrinkCreditOffer;
  if (IsDrink(key)) return Scene::DrinkServed;
  if (key == "c" || key == "C") return Scene::AfterServingMenu;
  return Scene::LeaveHome;
}

// The raise and the bill change the record together, as the meal's do.
Scene DrinkServed() {
  DrinkTheDrink();
  Line(3, "Hestra brings you the bill.");
  Line(3, "You happily hand Hestra the money. She happily accepts.");
  AdjustDefense(kAdd, DrinkRaise());
  AdjustGold(kSubtract, kDrinkPrice);
  PressAKey();
  return Scene::AfterServingMenu;
}

Scene DrinkCreditOffer() {
  CreditApology();
  ClearScreen();
  Line(11, "What will you have? We have :");
  Line(11, "");
  DrinksOnOffer();
  std::string key = ReadKey();
  if (IsDrink(key)) return Scene::DrinkOnCredit;
  if (key == "c" || key == "C") return Scene::AfterServingMenu;
  return Scene::LeaveHome;
}

Scene DrinkOnCredit() {
  DrinkTheDrink();
  AdjustDefense(kAdd, DrinkRaise());
  PressAKey();
  return Scene::CreditFarewell;
}
