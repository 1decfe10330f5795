// SPDX-License-Identifier: MIT
#include "game/scenes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "game/version.hpp"
#include "hestra/door.hpp"
#include "hestra/player.hpp"
#include "platform/clock.hpp"
#include "platform/process.hpp"
#include "serial/serial.hpp"
#include "tests/node_fixture.hpp"
#include "tests/support.hpp"

using namespace hestra;

namespace {

// The caller's keys, each arriving a second after the one before, so that
// every key wait (which throws type-ahead away) gets its own key.
void CallerTypes(const std::vector<std::string>& keys) {
  std::int64_t at = MonotonicMillis();
  for (const std::string& key : keys) {
    at += 1000;
    testLine.script.push_back(ScriptedInput{key, at + 500});
  }
}

// The caller's bytes as a screen script: each colour sequence as <n>, the PC colour
// it selects (bold adds 8), the screen clear and home as {clear}, the terminal handed back
// at the end as {hand back}, CR LF as a new line.
std::string ScreenScript(const std::string& bytes) {
  static constexpr int kPcColourOfAnsi[] = {0, 4, 2, 6, 1, 5, 3, 7};
  std::string script;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (bytes.compare(at, 7, "\x1b[2J\x1b[H") == 0) {
      script += "{clear}";
      at += 6;
    } else if (bytes.compare(at, std::strlen(kHandBack), kHandBack) == 0) {
      script += "{hand back}";
      at = bytes.find('H', at);
    } else if (bytes[at] == kEsc) {
      std::size_t end = bytes.find('m', at);
      if (end == std::string::npos) return script + "{unfinished}" + bytes.substr(at);
      std::string sequence = bytes.substr(at + 2, end - at - 2);
      int ansiColour = sequence.empty() ? -1 : sequence.back() - '0';
      if (ansiColour < 0 || ansiColour > 7) {
        script += "{" + sequence + "}";
      } else {
        int bold = sequence.starts_with("1;") ? 8 : 0;
        script += "<" + std::to_string(kPcColourOfAnsi[ansiColour] + bold) + ">";
      }
      at = end;
    } else if (bytes.compare(at, 2, "\r\n") == 0) {
      script += "\n";
      ++at;
    } else {
      script += bytes[at];
    }
  }
  return script;
}

// On a node of its own, so that the endings save there.
class SceneTest : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    StartVisit();
  }

  // The player at the tavern's door, with the node's files as made: each row of a table
  // starts here. Endings save into the node, so its files are made again.
  void StartVisit() {
    ResetRunState();
    MakeNode("--port 1");
    LoadNode();
    doorInfo.ansi = 1;
    doorInfo.crlf = "\r\n";
    doorInfo.boolNames = {"FALSE", "TRUE"};
    doorInfo.currentColor.foreground = 3;
    doorInfo.doorName = kDoorName;
    doorInfo.doorVersion = kReleaseVersion;
    doorInfo.timeLeft = 30;
    playerRecord.name = "Barak";
    playerRecord.hitPoints = 7;
    playerRecord.maxHitPoints = 20;
    playerRecord.level = 3;
    playerRecord.defense = 10;
    playerRecord.gold = 25;
    playerRecord.turnsLeft = 5;
  }

  // Shows one scene with the caller's keys; the scene it names next, or
  // nullopt when it ended the program.
  std::optional<Scene> Show(Scene scene, std::initializer_list<std::string> keys) {
    CallerTypes(keys);
    try {
      return ShowScene(scene);
    } catch (const ProcessExit&) {
      return std::nullopt;
    }
  }
};

TEST_F(SceneTest, TitleScreenSendsItsPiecesInOrder) {
  playerRecord.name = "Barak   ";
  ASSERT_EQ(Show(Scene::TitleScreen, {"x"}), Scene::TravelPrompt);
  const std::vector<std::string> expected = {
      "\x1b[2J\x1b[H",
      "\x1b[1;35m",
      "Welcome ",
      "\x1b[0;40;35m",
      "Barak",
      "\r\n",
      "\x1b[0;40;36m",
      "\x1b[1;35m",
      "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-\r\n",
      "Hestra's Tavern - LORD InGameModule\r\n",
      "\x1b[0;40;35m",
      "Version - " + std::string(kReleaseVersion) + "\r\n",
      "\x1b[1;35m",
      "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-\r\n",
      "Written By :\r\n",
      "\x1b[0;40;35m",
      "The Hestra's Tavern developers\r\n",
      "\x1b[1;35m",
      "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-\r\n",
      "Copyright (C) 2026 The Hestra's Tavern developers\r\n",
      "\x1b[0;40;32m",
      " \r\n",
      " \r\n",
      "\x1b[1;37m",
      "Press a key ...\r\n",
      "\x1b[0;40;32m",
      "\x1b[0;40;32m",
  };
  EXPECT_EQ(SentPieces(), expected);
}

TEST_F(SceneTest, TooTiredBelowTwoTurnsAndNoTurnIsTaken) {
  struct Case {
    std::int16_t turns;
    Scene next;
  };
  for (Case c : {Case{1, Scene::TooTired}, Case{0, Scene::TooTired}, Case{-3, Scene::TooTired},
                 Case{2, Scene::TravelPrompt}}) {
    SCOPED_TRACE("turns " + std::to_string(c.turns));
    StartVisit();
    playerRecord.turnsLeft = c.turns;
    EXPECT_EQ(Show(Scene::TitleScreen, {"x"}), c.next) << c.turns;
    EXPECT_EQ(playerRecord.turnsLeft, c.turns);
  }
}

TEST_F(SceneTest, TooTiredEndsTheVisit) {
  EXPECT_EQ(Show(Scene::TooTired, {"x", "x"}), std::nullopt);
}

TEST_F(SceneTest, EveryMenuKeyLeadsWhereTheTableSays) {
  struct Case {
    Scene scene;
    std::int32_t gold;
    std::string key;
    std::optional<Scene> next;
  };
  const Case cases[] = {
      {Scene::TravelPrompt, 25, "y", Scene::Arrival},
      {Scene::TravelPrompt, 25, "Y", Scene::Arrival},
      {Scene::TravelPrompt, 25, "n", Scene::LeaveHome},
      {Scene::TravelPrompt, 25, "N", Scene::LeaveHome},
      {Scene::TravelPrompt, 25, "\r", Scene::LeaveHome},
      {Scene::Arrival, 25, "a", Scene::Food},
      {Scene::Arrival, 25, "A", Scene::Food},
      {Scene::Arrival, 25, "o", Scene::DrinksMenu},
      {Scene::Arrival, 25, "O", Scene::DrinksMenu},
      {Scene::Arrival, 25, "y", Scene::Stats},
      {Scene::Arrival, 25, "Y", Scene::Stats},
      {Scene::Arrival, 25, "n", Scene::LeaveHome},
      {Scene::Arrival, 25, "N", Scene::LeaveHome},
      {Scene::Arrival, 25, "c", Scene::LeaveHome},
      {Scene::Arrival, 25, "\r", Scene::LeaveHome},
      {Scene::AfterServingMenu, 25, "a", Scene::Food},
      {Scene::AfterServingMenu, 25, "A", Scene::Food},
      {Scene::AfterServingMenu, 25, "o", Scene::DrinksMenu},
      {Scene::AfterServingMenu, 25, "O", Scene::DrinksMenu},
      {Scene::AfterServingMenu, 25, "y", Scene::Stats},
      {Scene::AfterServingMenu, 25, "Y", Scene::Stats},
      {Scene::AfterServingMenu, 25, "n", Scene::Farewell},
      {Scene::AfterServingMenu, 25, "N", Scene::Farewell},
      {Scene::AfterServingMenu, 25, "c", Scene::LeaveHome},
      {Scene::AfterServingMenu, 25, "\r", Scene::LeaveHome},
      {Scene::DrinksMenu, 25, "1", Scene::DrinkServed},
      {Scene::DrinksMenu, 25, "2", Scene::DrinkServed},
      {Scene::DrinksMenu, 25, "3", Scene::DrinkServed},
      {Scene::DrinksMenu, 25, "c", Scene::AfterServingMenu},
      {Scene::DrinksMenu, 25, "C", Scene::AfterServingMenu},
      {Scene::DrinksMenu, 25, "4", Scene::LeaveHome},
      {Scene::DrinksMenu, 9, "C", Scene::DrinkCreditOffer},
      {Scene::DrinksMenu, 9, "2", Scene::DrinkCreditOffer},
      {Scene::DrinksMenu, 9, "\r", Scene::DrinkCreditOffer},
      {Scene::DrinkCreditOffer, 9, "1", Scene::DrinkOnCredit},
      {Scene::DrinkCreditOffer, 9, "2", Scene::DrinkOnCredit},
      {Scene::DrinkCreditOffer, 9, "3", Scene::DrinkOnCredit},
      {Scene::DrinkCreditOffer, 9, "c", Scene::AfterServingMenu},
      {Scene::DrinkCreditOffer, 9, "C", Scene::AfterServingMenu},
      {Scene::DrinkCreditOffer, 9, "4", Scene::LeaveHome},
      {Scene::DrinkCreditOffer, 9, "\r", Scene::LeaveHome},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("scene " + std::to_string(static_cast<int>(c.scene)) + ", gold " +
                 std::to_string(c.gold) + ", key " + testing::PrintToString(c.key));
    StartVisit();
    playerRecord.gold = c.gold;
    // The arrival story and the credit offer's apology wait for a key before the menu.
    if (c.scene == Scene::Arrival || c.scene == Scene::DrinkCreditOffer) {
      EXPECT_EQ(Show(c.scene, {"x", c.key}), c.next) << static_cast<int>(c.scene) << c.key;
    } else {
      EXPECT_EQ(Show(c.scene, {c.key}), c.next) << static_cast<int>(c.scene) << c.key;
    }
  }
}

// The arrival story's sixth line has no line end of its own: the empty line after
// it finishes it, and PressAKey's empty line follows at once.
TEST_F(SceneTest, ArrivalSendsItsPiecesInOrder) {
  ASSERT_EQ(Show(Scene::Arrival, {"x", "n"}), Scene::LeaveHome);
  std::vector<std::string> expected = {
      "\x1b[2J\x1b[H",
      "You venture deep into the heart of the forest.\r\n",
      "As you approach Hestra's Tavern, you smell the sweet aroma of\r\n",
      "roasted wild boar mixed in with the smell of fresh\r\n",
      "bread and a variety of spices and herbs. You cannot\r\n",
      "control yourself, your mouth begins to water and your stomach\r\n",
      "begins to rumble. You quicken your step and hastily enter.",
      " \r\n",
      " \r\n",
      "\x1b[1;37m",
      "Press a key ...\r\n",
      "\x1b[0;40;36m",
      "\x1b[0;40;36m",
      "\x1b[2J\x1b[H",
      "The tavern is filled with people. You notice familiar\r\n",
      "as well as strange faces among the crowd. You make your way\r\n",
      "through the crowd and sit yourself down at the bar.\r\n",
      " \r\n",
      "After serving a few guests, Hestra, as cheery as ever, comes over\r\n",
      "to you and says :\r\n",
      " \r\n",
      "\x1b[1;36m",
      "           So what can we do for our brave warrior today?\r\n",
      " \r\n",
  };
  // "|3|[|11|A|3|]sk..." in light cyan: each code its sequence, then the light cyan again.
  for (auto [key, rest] :
       {std::pair{"A", "sk for some food."}, std::pair{"O", "rder a drink."},
        std::pair{"Y", "our Stats!"}, std::pair{"N", "o thanks. I was just on my way out."}}) {
    expected.insert(expected.end(), {"\x1b[0;40;36m", "[", "\x1b[1;36m", key, "\x1b[0;40;36m",
                                     std::string("]") + rest, "\r\n", "\x1b[1;36m"});
  }
  expected.push_back("\x1b[1;36m");  // GetKey sets the colour again
  EXPECT_EQ(SentPieces(), expected);
}

TEST_F(SceneTest, PaidMealHealsAndCostsTen) {
  playerRecord.gold = 10;
  EXPECT_EQ(Show(Scene::Food, {"x"}), Scene::AfterServingMenu);
  EXPECT_EQ(playerRecord.gold, 0);
  EXPECT_EQ(playerRecord.hitPoints, 20);
}

// A hang-up at any piece of a paid meal or drink saves the purchase whole or not at all: the
// record's changes are made together, with nothing sent between them.
TEST_F(SceneTest, AHangUpAnywhereInAPurchaseSavesItWholeOrNotAtAll) {
  for (Scene scene : {Scene::Food, Scene::DrinkServed}) {
    bool finished = false;
    for (std::size_t send = 1; !finished; ++send) {
      SCOPED_TRACE(std::to_string(static_cast<int>(scene)) + " " + std::to_string(send));
      StartVisit();
      SetCarrierWatch(2);
      ArmCarrierLoss();
      testLine.hangUpAtSend = send;
      finished = Show(scene, {"x"}).has_value();
      bool paid = playerRecord.gold == 15;
      EXPECT_TRUE(paid || playerRecord.gold == 25) << playerRecord.gold;
      if (scene == Scene::Food) {
        EXPECT_EQ(playerRecord.hitPoints, paid ? 20 : 7);
      } else {
        EXPECT_EQ(playerRecord.defense, paid ? 16 : 10);
      }
      ASSERT_LT(send, 100u);
    }
  }
}

TEST_F(SceneTest, MealOnCreditHealsForNothing) {
  for (std::int32_t gold : {9, 0, -4}) {
    SCOPED_TRACE("gold " + std::to_string(gold));
    StartVisit();
    playerRecord.gold = gold;
    playerRecord.hitPoints = 25;  // above the maximum, as a record may hold
    EXPECT_EQ(Show(Scene::Food, {}), Scene::FoodOnCredit);
    EXPECT_TRUE(SentPieces().empty());
    EXPECT_EQ(Show(Scene::FoodOnCredit, {"x", "x"}), Scene::CreditFarewell);
    EXPECT_EQ(playerRecord.gold, gold);
    EXPECT_EQ(playerRecord.hitPoints, 20);
  }
}

TEST_F(SceneTest, DrinksRaiseDefenseByTwiceTheLevelUpToTheCeiling) {
  struct Case {
    std::int16_t level, defense, expected;
    std::int32_t gold, goldAfter;
  };
  for (Case c : {Case{1, 10, 12, 25, 15}, Case{12, 100, 124, 10, 0},
                 Case{12, 32767 - 24 + 1, 32767, 50, 40}, Case{20000, 5, 32767, 10, 0},
                 Case{-3, 10, 10, 25, 15}}) {  // no level below 1 comes from play
    SCOPED_TRACE("level " + std::to_string(c.level) + ", defense " + std::to_string(c.defense));
    StartVisit();
    playerRecord.level = c.level;
    playerRecord.defense = c.defense;
    playerRecord.gold = c.gold;
    EXPECT_EQ(Show(Scene::DrinkServed, {"x"}), Scene::AfterServingMenu);
    EXPECT_EQ(playerRecord.defense, c.expected) << c.level;
    EXPECT_EQ(playerRecord.gold, c.goldAfter);
  }
}

TEST_F(SceneTest, ADrinkOnCreditRaisesDefenseForNothing) {
  playerRecord.gold = 5;
  EXPECT_EQ(Show(Scene::DrinkOnCredit, {"x"}), Scene::CreditFarewell);
  EXPECT_EQ(playerRecord.defense, 16);
  EXPECT_EQ(playerRecord.gold, 5);
}

TEST_F(SceneTest, StatsSendsEveryFieldAsStoredPieceByPiece) {
  playerRecord.name = "Barak";
  playerRecord.strength = 19;
  playerRecord.defense = -5;
  playerRecord.armorName = "Leather";
  playerRecord.weaponName = "`4Stick";
  playerRecord.gold = 0;
  playerRecord.bank = 2000000;
  playerRecord.experience = 1200;
  ASSERT_EQ(Show(Scene::Stats, {"x"}), Scene::AfterServingMenu);
  const std::string rule = "-=-=-=-=-=-=-=-=-=-=-=-=-=-\r\n";
  const std::vector<std::string> expected = {
      "\x1b[2J\x1b[H",
      "\x1b[0;40;32m",  // SetColor 2, the colour the heading's codes return to
      "\x1b[0;40;36m",
      "Your Stats : ",
      "\x1b[1;36m",
      "Barak               ",
      "\r\n",
      "\x1b[0;40;32m",
      "\x1b[1;36m",
      rule,
      "\x1b[0;40;36m",
      "HitPoints    : 7/20\r\n",
      "Strength     : 19\r\n",
      "Defense      : -5\r\n",
      "Armor        : Leather             \r\n",
      "Weapon       : `4Stick             \r\n",
      "\x1b[1;36m",
      rule,
      "\x1b[0;40;36m",
      "Gold on Hand : 0\r\n",
      "Gold in Bank : 2000000\r\n",
      "\x1b[1;36m",
      rule,
      "\x1b[0;40;36m",
      "Experience   : 1200\r\n",
      "\x1b[1;36m",
      rule,
      " \r\n",
      "\x1b[1;37m",
      "Press a key ...\r\n",
      "\x1b[1;36m",
      "\x1b[1;36m",
  };
  EXPECT_EQ(SentPieces(), expected);
}

// A field longer than a screen's line, which no record read from PLAYER.DAT holds, still
// goes whole with its label and line end as one piece.
TEST_F(SceneTest, StatsSendsAFieldOfAnyLengthWhole) {
  playerRecord.armorName.stored = std::string(300, 'a');
  ASSERT_EQ(Show(Scene::Stats, {"x"}), Scene::AfterServingMenu);
  const std::vector<std::string>& sent = SentPieces();
  EXPECT_NE(std::find(sent.begin(), sent.end(), "Armor        : " + std::string(300, 'a') + "\r\n"),
            sent.end());
}

// Every other scene as the caller sees it, started in colour 3.
TEST_F(SceneTest, EveryScreenReadsAndColoursAsWritten) {
  // PressAKey in colour c: an empty line, the white prompt, c again, and GetKey's own c.
  auto pause = [](int c) {
    std::string colour = "<" + std::to_string(c) + ">";
    return " \n<15>Press a key ...\n" + colour + colour;
  };
  // A menu line "|3|[|11|K|3|]rest" printed in light cyan.
  auto option = [](const std::string& key, const std::string& rest) {
    return "<3>[<11>" + key + "<3>]" + rest + "\n<11>";
  };
  const std::string credits =
      "{clear}<13>Thanks for using HESTRA'S TAVERN - InGameModule\n"
      "Copyright (C) 2026 The Hestra's Tavern developers\n"
      " \n"
      "<10> \n"
      "<3> \n"
      "Built on the Hestra door kit for LORD on Linux\n" +
      pause(3) + "{hand back}";
  const std::string apology =
      "{clear}You blush and tactfully tell Hestra that you don't have\n"
      "enough money. You were in such a hurry, you forgot your money at home!!\n"
      " \n"
      "<11>        Oh, you poor thing. Don't worry about it.\n"
      "        Just pay me back the next time you visit!\n"
      "<3> \n" +
      pause(3);
  const std::string goodbye =
      "{clear}<11>Saying Goodbye\n"
      "<3>-=-=-=-=-=-=-=-\n"
      "You had a really nice time at Hestra's Tavern but\n"
      "it is time to leave and continue your quest to slay\n"
      "<3>the <4>RED <3>Dragon! You bid Hestra farewell. She is as\n"
      "sad to see you leave as you are to leave her.\n"
      "Reluctantly, you start walking back to town.\n"
      " \n"
      "You think to yourself :\n"
      " \n";
  const std::string smile =
      "A smile graces your lips. You continue on your trek back to town.\n \n";
  const std::string drinks = option("1", "Drakhnor Ale") + option("2", "Medusa's Margarita") +
                             option("3", "Dragon's Eye Tequila") +
                             option("C", "hanged my mind. I'm not really in the mood.") + "<11>";
  const std::string drink =
      "{clear}Hestra hands you a glass bubbling with the exotic drink. You finish\n"
      "the beverage so quickly, the tavern-goers look on with amazement!\n"
      " \n"
      "<11>You feel INVINCIBLE! Defense points have increased.\n"
      "<3> \n";
  const std::string meal =
      "You wolf it down to the amazement of everybody present.\n"
      "After you are done, you let out a hearty belch.\n"
      " \n"
      "<11>You feel REVITALIZED! You're wounds are healed.\n";
  struct Case {
    Scene scene;
    std::int32_t gold;
    std::vector<std::string> keys;
    std::optional<Scene> next;
    std::string screen;
  };
  const Case cases[] = {
      {Scene::TravelPrompt,
       25,
       {"n"},
       Scene::LeaveHome,
       "{clear}<11>The Search for Hestra's Tavern\n"
       "<3>-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-\n"
       "You have heard much about Hestra's Tavern. A nice,\n"
       "peaceful tavern nestled in the middle of the forest.\n"
       "You have heard about Hestra's legendary cooking skills. How she\n"
       "made Barak lose a jousting tournament because he stopped to\n"
       "to eat there before the final match. He ate so much, he couldn't\n"
       "fit into his armour and had to forfeit!\n"
       " \n"
       "<11>Do you wish to travel to Hestra's Tavern?\n"
       " \n" +
           option("Y", "es, travel to Hestra's Tavern!") + option("N", "o, head back home.") +
           "<11>"},
      {Scene::TooTired,
       25,
       {"x", "x"},
       std::nullopt,
       "{clear}You feel too tired to travel to Hestra's Tavern.\n"
       "Maybe tomorrow when you feel better you can try to\n"
       "search the forest for her tavern.\n" +
           pause(3) + credits},
      {Scene::LeaveHome,
       25,
       {"x", "x"},
       std::nullopt,
       "{clear}You change your mind and head back home.\n"
       "You have no clue what you are missing!\n"
       " \n" +
           pause(3) + credits},
      {Scene::AfterServingMenu,
       25,
       {"n"},
       Scene::Farewell,
       "{clear}After serving a few guests, Hestra, notices that you need something\n"
       "else. She comes over to you and says :\n"
       " \n"
       "<11>           Can I help you with something else?\n"
       "           Anything. You name it!\n"
       " \n" +
           option("A", "sk for some food") + option("O", "rder a drink") +
           option("Y", "our Stats!") + option("N", "o Thanks. I was just on my way out.") + "<11>"},
      {Scene::Farewell,
       25,
       {"x", "x"},
       std::nullopt,
       goodbye + "<11>           Maybe I'll come back later!!\n<3> \n" + smile + pause(3) +
           credits},
      {Scene::CreditFarewell,
       5,
       {"x", "x", "x"},
       std::nullopt,
       "{clear}<11>KODAK Moment!\n"
       "-=-=-=-=-=-=-=-=-=-=-=-=-=-\n"
       "<3>You are so touched by this kind gesture that a tear is\n"
       "brought to your eye. Without even thinking, you give Hestra\n"
       "a hug. She comforts you in her arms.\n"
       "You decide to leave since you have caused so much embarassment to\n"
       "yourself.\n" +
           pause(3) + goodbye +
           "<11>           Maybe I'll come back later!!\n"
           "           Maybe I'll pay Hestra back!!\n"
           " \n"
           "<3>" +
           smile + pause(3) + credits},
      {Scene::Food,
       25,
       {"x"},
       Scene::AfterServingMenu,
       "{clear}Hestra brings you a large plate loaded with food.\n" + meal +
           "<3> \n"
           "Hestra walks over to you and hands you the bill.\n"
           "You happily hand Hestra the money. She happily accepts.\n" +
           pause(3)},
      {Scene::FoodOnCredit,
       5,
       {"x", "x"},
       Scene::CreditFarewell,
       apology + "{clear}Hestra brings you a plate filled with all kinds of food.\n" + meal +
           pause(11)},
      {Scene::DrinksMenu,
       25,
       {"c"},
       Scene::AfterServingMenu,
       "{clear}<11>All drinks are 10 gold pieces! We have :\n \n" + drinks},
      {Scene::DrinkServed,
       25,
       {"x"},
       Scene::AfterServingMenu,
       drink +
           "Hestra brings you the bill.\n"
           "You happily hand Hestra the money. She happily accepts.\n" +
           pause(3)},
      {Scene::DrinkCreditOffer,
       5,
       {"x", "1"},
       Scene::DrinkOnCredit,
       apology + "{clear}<11>What will you have? We have :\n \n" + drinks},
      {Scene::DrinkOnCredit, 5, {"x"}, Scene::CreditFarewell, drink + pause(3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("scene " + std::to_string(static_cast<int>(c.scene)) + ", gold " +
                 std::to_string(c.gold));
    StartVisit();
    playerRecord.gold = c.gold;
    CallerTypes(c.keys);
    std::optional<Scene> next;
    try {
      next = ShowScene(c.scene);
    } catch (const ProcessExit&) {
    }
    EXPECT_EQ(next, c.next) << static_cast<int>(c.scene);
    EXPECT_EQ(ScreenScript(SentText()), c.screen) << static_cast<int>(c.scene);
  }
}

}  // namespace
