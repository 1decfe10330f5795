// SPDX-License-Identifier: MIT
#include <string>

#include <hestra/kit.hpp>

#include "game/scenes.hpp"
#include "game/version.hpp"

using namespace hestra;

// Runs a visit as a loop over scenes: RunTavern starts the door, then RunVisit hands each scene to
// ShowScene, which calls the function behind it and gets back the scene to show next. The loop has
// no exit of its own; a visit played to its close leaves through an ending scene, which calls
// CreditsAndEnd and stops the process there. The opening scenes are here too, with the short print
// and key helpers that the scenes share.
void Line(std::int16_t foreground, std::string_view text) {
  PrintText(foreground, 0, 0, text, 1);
}

void Pipe(std::string_view text) {
  PrintPipeText(text, 1);
}

// The key comes back as a string, which scenes compare with one-character strings; an empty or
// longer one matches none of them and takes the scene's last branch.
std::string ReadKey() {
  std::string key;
  GetKey(key);
  return key;
}

// The name and version go into doorInfo before StartDoor, which expects the door to be named by
// then; TitleScreen prints both from there.
void RunTavern(int argc, char** argv) {
  doorInfo.doorName = kDoorName;
  doorInfo.doorVersion = kReleaseVersion;
  StartDoor(argc, argv);
  RunVisit(Scene::TitleScreen);
}

void RunVisit(Scene first) {
  Scene scene = first;
  for (;;) scene = ShowScene(scene);
}

Scene ShowScene(Scene scene) {
  switch (scene) {
    case Scene::TitleScreen:
      return TitleScreen();
    case Scene::TooTired:
      // TooTired never returns, so control cannot run on into TravelPrompt. The other endings in
      // this switch stand without a return for the same reason.
      TooTired();
    case Scene::TravelPrompt:
      return TravelPrompt();
    case Scene::LeaveHome:
      LeaveHome();
    case Scene::Arrival:
      return Arrival();
    case Scene::AfterServingMenu:
      return AfterServingMenu();
    case Scene::Farewell:
      Farewell();
    case Scene::CreditFarewell:
      CreditFarewell();
    case Scene::Food:
      return Food();
    case Scene::FoodOnCredit:
      return FoodOnCredit();
    case Scene::DrinksMenu:
      return DrinksMenu();
    case Scene::DrinkServed:
      return DrinkServed();
    case Scene::DrinkCreditOffer:
      return DrinkCreditOffer();
    case Scene::DrinkOnCredit:
      return DrinkOnCredit();
    case Scene::Stats:
      return Stats();
  }
  // Reached only by a value that is no enumerator, since every named scene has a case above. With
  // no default label, a compiler can still warn when a new scene lacks its case.
  LeaveHome();
}

static constexpr std::string_view kTitleRule = "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-";

Scene TitleScreen() {
  ClearScreen();
  Pipe("|13|Welcome |5|" + playerRecord.name.Trimmed());
  Line(13, kTitleRule);
  Line(13, doorInfo.doorName.Trimmed() + " - LORD InGameModule");
  Line(5, "Version - " + doorInfo.doorVersion.Trimmed());
  Line(13, kTitleRule);
  Line(13, "Written By :");
  Line(5, "The Hestra's Tavern developers");
  Line(13, kTitleRule);
  Line(13, kCopyrightLine);
  Line(2, "");
  PressAKey();
  // One turn left or none ends the visit here; two are enough to travel.
  return playerRecord.turnsLeft < 2 ? Scene::TooTired : Scene::TravelPrompt;
}

Scene TravelPrompt() {
  ClearScreen();
  Line(11, "The Search for Hestra's Tavern");
  Line(3, "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-");
  Line(3, "You have heard much about Hestra's Tavern. A nice,");
  Line(3, "peaceful tavern nestled in the middle of the forest.");
  Line(3, "You have heard about Hestra's legendary cooking skills. How she");
  Line(3, "made Barak lose a jousting tournament because he stopped to");
  Line(3, "to eat there before the final match. He ate so much, he couldn't");
  Line(3, "fit into his armour and had to forfeit!");
  Line(3, "");
  Line(11, "Do you wish to travel to Hestra's Tavern?");
  Line(11, "");
  Pipe("|3|[|11|Y|3|]es, travel to Hestra's Tavern!");
  Pipe("|3|[|11|N|3|]o, head back home.");
  std::string key = ReadKey();
  // Only Y in either case travels; any other key counts as no.
  return key == "y" || key == "Y" ? Scene::Arrival : Scene::LeaveHome;
}

void TooTired() {
  ClearScreen();
  Line(3, "You feel too tired to travel to Hestra's Tavern.");
  Line(3, "Maybe tomorrow when you feel better you can try to");
  Line(3, "search the forest for her tavern.");
  PressAKey();
  CreditsAndEnd();
}

void LeaveHome() {
  ClearScreen();
  Line(3, "You change your mind and head back home.");
  Line(3, "You have no clue what you are missing!");
  Line(3, "");
  PressAKey();
  CreditsAndEnd();
}

void CreditsAndEnd() {
  ClearScreen();
  ClosingCredits();
  PressAKey();
  // Flag 1 saves the player and writes INFO back, so every ending that comes through here keeps
  // what the scenes changed.
  EndDoor(1);
}

// Neither clears nor pauses; CreditsAndEnd does both around it.
void ClosingCredits() {
  Line(13, "Thanks for using HESTRA'S TAVERN - InGameModule");
  Line(13, kCopyrightLine);
  Line(13, "");
  Line(10, "");
  Line(3, "");
  Line(3, "Built on the Hestra door kit for LORD on Linux");
}
