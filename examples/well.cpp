// SPDX-License-Identifier: MIT
// The smallest IGM: a well that takes a coin.
#include <hestra/kit.hpp>
#include <string>

int main(int argc, char** argv) {
  hestra::doorInfo.doorName = "Wishing Well";
  hestra::doorInfo.doorVersion = "0.1";
  hestra::StartDoor(argc, argv);
  hestra::ClearScreen();
  hestra::PrintText(10, 0, 0, "An old well. Throw in a coin? (Y/N)", 1);
  std::string key;
  hestra::GetKey(key);
  if (key == "Y" || key == "y") hestra::AdjustGold(0, 1);
  hestra::PressAKey();
  hestra::EndDoor(1);
}
