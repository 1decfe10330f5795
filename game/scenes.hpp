// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

// The scenes of one visit. Each shows its screens, reads at most one key and
// names the next scene; the four endings save the player and stop the program.
enum class Scene : std::uint8_t {
  TitleScreen,
  TooTired,
  TravelPrompt,
  LeaveHome,
  Arrival,
  AfterServingMenu,
  Farewell,
  CreditFarewell,
  Food,
  FoodOnCredit,
  DrinksMenu,
  DrinkServed,
  DrinkCreditOffer,
  DrinkOnCredit,
  Stats,
};

// The entry: names the door, starts it and runs the visit to its end.
[[noreturn]] void RunTavern(int argc, char** argv);
[[noreturn]] void RunVisit(Scene first);
Scene ShowScene(Scene scene);

// Entry and flow.
Scene TitleScreen();
[[noreturn]] void TooTired();
Scene TravelPrompt();
[[noreturn]] void LeaveHome();
void ClosingCredits();
// Every ending: the credits on a cleared screen, a key pause and the normal end.
[[noreturn]] void CreditsAndEnd();

// Arrival and menus.
Scene Arrival();
Scene AfterServingMenu();
[[noreturn]] void Farewell();
[[noreturn]] void CreditFarewell();

// Food.
void CreditApology();  // also the first screen of the drinks on credit
Scene Food();
Scene FoodOnCredit();

// Drinks.
Scene DrinksMenu();
Scene DrinkServed();
Scene DrinkCreditOffer();
Scene DrinkOnCredit();

// Stats.
Scene Stats();

// The steps every scene is written in.
void Line(std::int16_t foreground, std::string_view text);  // PrintText fg on 0, line end
void Pipe(std::string_view text);                           // PrintPipeText, line end
std::string ReadKey();                                      // GetKey

constexpr std::string_view kDoorName = "Hestra's Tavern";
constexpr std::string_view kCopyrightLine = "Copyright (C) 2026 The Hestra's Tavern developers";
