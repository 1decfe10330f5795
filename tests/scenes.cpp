#include "game/scenes.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "door/door_info.hpp"
#include "platform/clock.hpp"
#include "platform/process.hpp"
#include "player/player_record.hpp"
#include "serial/serial.hpp"
#include "tests/node_fixture.hpp"
#include "tests/support.hpp"

namespace {

// The caller's keys, each arriving a second after the one before, so that
// every key wait (which throws type-ahead away) gets its own key.
void CallerTypes(std::initializer_list<std::string> keys) {
  std::int64_t at = MonotonicMillis();
  for (const std::string& key : keys) {
    at += 1000;
    serialLine.script.push_back(ScriptedInput{key, at + 500});
  }
}

// The text the caller sees, colour sequences left out.
std::string Visible(const std::string& bytes) {
  std::string text;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (bytes[at] == kEsc) {
      while (at < bytes.size() && !(bytes[at] >= 'A' && bytes[at] <= 'z' && bytes[at] != '[')) ++at;
      continue;
    }
    text += bytes[at];
  }
  return text;
}

// On a node of its own, so that the endings save there.
class SceneTest : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    MakeNode("--port 1");
    LoadNode();
    doorInfo.ansi = 1;
    doorInfo.crlf = "\r\n";
    doorInfo.boolNames = {"FALSE", "TRUE"};
    doorInfo.currentColor.foreground = 3;
    doorInfo.doorName = kDoorName;
    doorInfo.doorVersion = kDoorVersion;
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
      "\x1b[2J",
      "\x1b[1;35m",
      "Welcome ",
      "\x1b[0;35m",
      "Barak",
      "\r\n",
      "\x1b[0;36m",
      "\x1b[1;35m",
      "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-\r\n",
      "Hestra's Tavern - LORD InGameModule\r\n",
      "\x1b[0;35m",
      "Version - 1.05\r\n",
      "\x1b[1;35m",
      "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-\r\n",
      "Written By :\r\n",
      "\x1b[0;35m",
      "The Hestra's Tavern developers\r\n",
      "\x1b[1;35m",
      "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-\r\n",
      "Copyright (C) 2026 The Hestra's Tavern developers\r\n",
      "\x1b[0;32m",
      " \r\n",
      " \r\n",
      "\x1b[1;37m",
      "Press a key ...\r\n",
      "\x1b[0;32m",
      "\x1b[0;32m",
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
    TearDown();
    SetUp();
    playerRecord.turnsLeft = c.turns;
    EXPECT_EQ(Show(Scene::TitleScreen, {"x"}), c.next) << c.turns;
    EXPECT_EQ(playerRecord.turnsLeft, c.turns);
  }
  TearDown();
  SetUp();
  EXPECT_EQ(Show(Scene::TooTired, {"x", "x"}), std::nullopt);
  EXPECT_NE(Visible(SentText()).find("You feel too tired to travel to Hestra's Tavern.\r\n"),
            std::string::npos);
  EXPECT_NE(Visible(SentText()).find("Thanks for using HESTRA'S TAVERN - InGameModule"),
            std::string::npos);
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
      {Scene::TravelPrompt, 25, "\r", Scene::LeaveHome},
      {Scene::Arrival, 25, "a", Scene::Food},
      {Scene::Arrival, 25, "A", Scene::Food},
      {Scene::Arrival, 25, "o", Scene::DrinksMenu},
      {Scene::Arrival, 25, "Y", Scene::Stats},
      {Scene::Arrival, 25, "N", Scene::LeaveHome},
      {Scene::Arrival, 25, "\r", Scene::LeaveHome},
      {Scene::AfterServingMenu, 25, "A", Scene::Food},
      {Scene::AfterServingMenu, 25, "O", Scene::DrinksMenu},
      {Scene::AfterServingMenu, 25, "y", Scene::Stats},
      {Scene::AfterServingMenu, 25, "n", Scene::Farewell},
      {Scene::AfterServingMenu, 25, "c", Scene::LeaveHome},
      {Scene::AfterServingMenu, 25, "\r", Scene::LeaveHome},
      {Scene::DrinksMenu, 25, "1", Scene::DrinkServed},
      {Scene::DrinksMenu, 25, "3", Scene::DrinkServed},
      {Scene::DrinksMenu, 25, "C", Scene::AfterServingMenu},
      {Scene::DrinksMenu, 25, "4", Scene::LeaveHome},
      {Scene::DrinksMenu, 9, "C", Scene::DrinkCreditOffer},
      {Scene::DrinksMenu, 9, "2", Scene::DrinkCreditOffer},
      {Scene::DrinkCreditOffer, 9, "2", Scene::DrinkOnCredit},
      {Scene::DrinkCreditOffer, 9, "c", Scene::AfterServingMenu},
      {Scene::DrinkCreditOffer, 9, "\r", Scene::LeaveHome},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    playerRecord.gold = c.gold;
    // The arrival story and the credit offer's apology wait for a key before the menu.
    if (c.scene == Scene::Arrival || c.scene == Scene::DrinkCreditOffer) {
      EXPECT_EQ(Show(c.scene, {"x", c.key}), c.next) << static_cast<int>(c.scene) << c.key;
    } else {
      EXPECT_EQ(Show(c.scene, {c.key}), c.next) << static_cast<int>(c.scene) << c.key;
    }
  }
}

TEST_F(SceneTest, TheArrivalLineWithoutLineEndIsFinishedByTheEmptyLine) {
  Show(Scene::Arrival, {"x", "n"});
  const std::vector<std::string>& pieces = SentPieces();
  auto at = std::find(pieces.begin(), pieces.end(),
                      "begins to rumble. You quicken your step and hastily enter.");
  ASSERT_NE(at, pieces.end());
  ASSERT_GE(pieces.end() - at, 3);
  EXPECT_EQ(at[1], " \r\n");
  EXPECT_EQ(at[2], " \r\n");  // PressAKey's own empty line follows at once
}

TEST_F(SceneTest, PaidMealHealsAndCostsTen) {
  playerRecord.gold = 10;
  EXPECT_EQ(Show(Scene::Food, {"x"}), Scene::AfterServingMenu);
  EXPECT_EQ(playerRecord.gold, 0);
  EXPECT_EQ(playerRecord.hitPoints, 20);
  EXPECT_NE(Visible(SentText()).find("You feel REVITALIZED! You're wounds are healed.\r\n"),
            std::string::npos);
}

TEST_F(SceneTest, MealOnCreditHealsForNothing) {
  for (std::int32_t gold : {9, 0, -4}) {
    TearDown();
    SetUp();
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
                 Case{12, 32767 - 24 + 1, 32767, 50, 40}, Case{20000, 5, 32767, 10, 0}}) {
    TearDown();
    SetUp();
    playerRecord.level = c.level;
    playerRecord.defense = c.defense;
    playerRecord.gold = c.gold;
    EXPECT_EQ(Show(Scene::DrinkServed, {"x"}), Scene::AfterServingMenu);
    EXPECT_EQ(playerRecord.defense, c.expected) << c.level;
    EXPECT_EQ(playerRecord.gold, c.goldAfter);
  }
  TearDown();
  SetUp();
  playerRecord.gold = 5;
  EXPECT_EQ(Show(Scene::DrinkOnCredit, {"x"}), Scene::CreditFarewell);
  EXPECT_EQ(playerRecord.defense, 16);
  EXPECT_EQ(playerRecord.gold, 5);
}

TEST_F(SceneTest, StatsShowsEveryFieldAsStored) {
  playerRecord.name = "Barak";
  playerRecord.strength = 19;
  playerRecord.defense = -5;
  playerRecord.armorName = "Leather";
  playerRecord.weaponName = "`4Stick";
  playerRecord.gold = 0;
  playerRecord.bank = 2000000;
  playerRecord.experience = 1200;
  EXPECT_EQ(Show(Scene::Stats, {"x"}), Scene::AfterServingMenu);
  const std::string expected =
      "Your Stats : Barak               \r\n"
      "-=-=-=-=-=-=-=-=-=-=-=-=-=-\r\n"
      "HitPoints    : 7/20\r\n"
      "Strength     : 19\r\n"
      "Defense      : -5\r\n"
      "Armor        : Leather             \r\n"
      "Weapon       : `4Stick             \r\n"
      "-=-=-=-=-=-=-=-=-=-=-=-=-=-\r\n"
      "Gold on Hand : 0\r\n"
      "Gold in Bank : 2000000\r\n"
      "-=-=-=-=-=-=-=-=-=-=-=-=-=-\r\n"
      "Experience   : 1200\r\n"
      "-=-=-=-=-=-=-=-=-=-=-=-=-=-\r\n"
      " \r\n"
      "Press a key ...\r\n";
  EXPECT_EQ(Visible(SentText()), expected);
  EXPECT_EQ(SentPieces()[1], "\x1b[0;32m");  // SetColor 2 before the heading
}

TEST_F(SceneTest, FarewellsDifferOnlyWhereTheyShould) {
  EXPECT_EQ(Show(Scene::Farewell, {"x", "x"}), std::nullopt);
  std::string plain = Visible(SentText());
  TearDown();
  SetUp();
  EXPECT_EQ(Show(Scene::CreditFarewell, {"x", "x", "x"}), std::nullopt);
  std::string credit = Visible(SentText());
  EXPECT_NE(credit.find("KODAK Moment!\r\n-=-=-=-=-=-=-=-=-=-=-=-=-=-\r\n"), std::string::npos);
  const std::string goodbye = "Saying Goodbye\r\n-=-=-=-=-=-=-=-\r\n";
  EXPECT_NE(plain.find(goodbye), std::string::npos);
  EXPECT_NE(credit.find(goodbye), std::string::npos);
  EXPECT_NE(plain.find("           Maybe I'll come back later!!\r\n \r\nA smile"),
            std::string::npos);
  EXPECT_NE(credit.find("           Maybe I'll come back later!!\r\n"
                        "           Maybe I'll pay Hestra back!!\r\n \r\nA smile"),
            std::string::npos);
  EXPECT_NE(plain.find("the RED Dragon! You bid Hestra farewell. She is as\r\n"),
            std::string::npos);
}

}  // namespace
