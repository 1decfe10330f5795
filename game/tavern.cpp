// SPDX-License-Identifier: MIT
#include <cctype>
#include <string>
#include <string_view>

#include <hestra/kit.hpp>

#include "game/scenes.hpp"

using namespace hestra;

// The tavern's menu, shown on arrival and after each serving: a choice a row, its key in
// light cyan between cyan brackets. The two wordings differ as LORD's screens did; only after
// a serving does N say goodbye.
struct TavernChoice {
  // Must be upper case: TavernMenu raises the typed key before comparing, so a lower-case letter
  // here would never match.
  char key;  // either case picks it
  std::string_view onArrival;
  std::string_view afterServing;
  Scene nextOnArrival;
  Scene nextAfterServing;
};

// The order here is the order of the rows on screen. TavernMenu both prints and matches from this
// table, so a new entry gets its row and its key together.
constexpr TavernChoice kTavernChoices[] = {
    {'A', "|3|[|11|A|3|]sk for some food.", "|3|[|11|A|3|]sk for some food", Scene::Food,
     Scene::Food},
    {'O', "|3|[|11|O|3|]rder a drink.", "|3|[|11|O|3|]rder a drink", Scene::DrinksMenu,
     Scene::DrinksMenu},
    {'Y', "|3|[|11|Y|3|]our Stats!", "|3|[|11|Y|3|]our Stats!", Scene::Stats, Scene::Stats},
    {'N', "|3|[|11|N|3|]o thanks. I was just on my way out.",
     "|3|[|11|N|3|]o Thanks. I was just on my way out.", Scene::LeaveHome, Scene::Farewell},
};

// Any other key leaves for home.
static Scene TavernMenu(bool afterServing) {
  for (const TavernChoice& choice : kTavernChoices) {
    Pipe(afterServing ? choice.afterServing : choice.onArrival);
  }
  std::string key = ReadKey();
  for (const TavernChoice& choice : kTavernChoices) {
    // The size test comes first, so an empty key never has its first character read and a longer
    // one matches nothing. The cast keeps bytes above 127 from reaching toupper as negative
    // values, which it does not accept. For example, o becomes O and leads to DrinksMenu.
    if (key.size() == 1 && std::toupper(static_cast<unsigned char>(key[0])) == choice.key)
      return afterServing ? choice.nextAfterServing : choice.nextOnArrival;
  }
  // This holds after a serving too: there Q leads to LeaveHome, while N leads to Farewell.
  return Scene::LeaveHome;
}

Scene Arrival() {
  ClearScreen();
  Line(3, "You venture deep into the heart of the forest.");
  Line(3, "As you approach Hestra's Tavern, you smell the sweet aroma of");
  Line(3, "roasted wild boar mixed in with the smell of fresh");
  Line(3, "bread and a variety of spices and herbs. You cannot");
  Line(3, "control yourself, your mouth begins to water and your stomach");
  // The one line without a line end: the empty line after it finishes it.
  PrintText(3, 0, 0, "begins to rumble. You quicken your step and hastily enter.", 0);
  Line(3, "");
  // Without this pause the clearing that follows would wipe the forest text before it could be
  // read.
  PressAKey();
  ClearScreen();
  Line(3, "The tavern is filled with people. You notice familiar");
  Line(3, "as well as strange faces among the crowd. You make your way");
  Line(3, "through the crowd and sit yourself down at the bar.");
  Line(3, "");
  Line(3, "After serving a few guests, Hestra, as cheery as ever, comes over");
  Line(3, "to you and says :");
  Line(3, "");
  Line(11, "           So what can we do for our brave warrior today?");
  Line(11, "");
  return TavernMenu(false);
}

// Also reached without a serving: from the stats screen and from C in either drinks menu. A player
// who looks at the stats right after arriving and then picks N therefore gets Farewell, not
// LeaveHome.
Scene AfterServingMenu() {
  ClearScreen();
  Line(3, "After serving a few guests, Hestra, notices that you need something");
  Line(3, "else. She comes over to you and says :");
  Line(3, "");
  Line(11, "           Can I help you with something else?");
  Line(11, "           Anything. You name it!");
  Line(11, "");
  return TavernMenu(true);
}

// The "Saying Goodbye" screen up to the thoughts, shared by both farewells.
static void GoodbyeStart() {
  // The caller clears the screen first. The text stops after an empty line, so that each farewell
  // can add its own thoughts below.
  Line(11, "Saying Goodbye");
  Line(3, "-=-=-=-=-=-=-=-");
  Line(3, "You had a really nice time at Hestra's Tavern but");
  Line(3, "it is time to leave and continue your quest to slay");
  // Uses Pipe because the colour changes within the line: 4 for one word, then back to 3.
  Pipe("|3|the |4|RED |3|Dragon! You bid Hestra farewell. She is as");
  Line(3, "sad to see you leave as you are to leave her.");
  Line(3, "Reluctantly, you start walking back to town.");
  Line(3, "");
  Line(3, "You think to yourself :");
  Line(3, "");
}

// Prints the closing line and pauses before CreditsAndEnd clears the screen. As it never returns,
// both farewells can end with it and keep their own promise not to return.
[[noreturn]] static void GoodbyeEnd() {
  Line(3, "A smile graces your lips. You continue on your trek back to town.");
  Line(3, "");
  PressAKey();
  CreditsAndEnd();
}

void Farewell() {
  ClearScreen();
  GoodbyeStart();
  Line(11, "           Maybe I'll come back later!!");
  Line(3, "");
  GoodbyeEnd();
}

// Follows a meal or a drink on credit. The heal or the defense raise was made in the scene before,
// and the save at the end of the visit keeps it; nothing here touches the record.
void CreditFarewell() {
  ClearScreen();
  Line(11, "KODAK Moment!");
  Line(11, "-=-=-=-=-=-=-=-=-=-=-=-=-=-");
  Line(3, "You are so touched by this kind gesture that a tear is");
  Line(3, "brought to your eye. Without even thinking, you give Hestra");
  Line(3, "a hug. She comforts you in her arms.");
  Line(3, "You decide to leave since you have caused so much embarassment to");
  Line(3, "yourself.");
  // Holds the hug screen until a key is pressed, since the goodbye starts on a cleared one.
  PressAKey();
  ClearScreen();
  GoodbyeStart();
  Line(11, "           Maybe I'll come back later!!");
  Line(11, "           Maybe I'll pay Hestra back!!");
  Line(11, "");
  GoodbyeEnd();
}
