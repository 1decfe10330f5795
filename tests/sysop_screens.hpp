// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "game/version.hpp"
#include "tests/screen_files.hpp"

namespace hestra {

// The sysop's console at each screen of the whole visit that RealCallers plays, rows 1 to 24
// with the blanks at their ends and the empty rows below the last text left out: what every
// way in must show the caller. They are the scenes' screens, for a player whose name has an
// accent and CP437's blank 255.
inline std::vector<std::vector<std::string>> SysopScreens() {
  auto screens = [](const std::string& scene) {
    return ConsoleScreens(ScreenFile(
        scene, {{"name", "Ren\u00e9e\u00a0Gwen"}, {"version", std::string(kReleaseVersion)}}));
  };
  std::vector<std::vector<std::string>> arrival = screens("arrival");
  std::vector<std::vector<std::string>> farewell = screens("farewell");
  return {
      screens("title_screen").at(0),
      screens("travel_prompt").at(0),
      arrival.at(0),  // the story
      arrival.at(1),  // the menu
      screens("drinks_menu").at(0),
      screens("drink_served").at(0),
      screens("after_serving_menu").at(0),
      farewell.at(0),  // the goodbye
      farewell.at(1),  // the credits
  };
}

}  // namespace hestra
