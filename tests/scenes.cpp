// SPDX-License-Identifier: MIT
#include "game/scenes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "game/version.hpp"
#include "hestra/door.hpp"
#include "hestra/player.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/process.hpp"
#include "serial/serial.hpp"
#include "term/local_screen.hpp"
#include "tests/node_fixture.hpp"
#include "tests/screen_files.hpp"
#include "tests/support.hpp"

using namespace hestra;

namespace {

// The caller's keys, each arriving a second after the one before, so that
// every key wait (which throws type-ahead away) gets its own key.
void CallerTypes(const std::vector<std::string>& keys) {
  // Script times are absolute, so they count from the clock's present value: the first key is due
  // 1500 ms from now, the second 2500 ms.
  std::int64_t at = MonotonicMillis();
  for (const std::string& key : keys) {
    at += 1000;
    testLine.script.push_back(ScriptedInput{key, at + 500});
  }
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
    // Comes first, as it also drops the pieces sent and the keys still queued by the row before.
    ResetRunState();
    MakeNode("--port 1");
    LoadNode();
    // Set after LoadNode, so these values hold whatever the node's files contain.
    doorInfo.ansi = 1;
    doorInfo.crlf = "\r\n";
    doorInfo.boolNames = {"FALSE", "TRUE"};
    doorInfo.currentColor.foreground = 3;
    doorInfo.doorName = kDoorName;
    doorInfo.doorVersion = kReleaseVersion;
    doorInfo.timeLeft = 30;
    playerRecord.name = "Barak";
    // The expected numbers in the tests follow from these. A meal lifts 7 hit points to 20, a
    // drink at level 3 lifts defense from 10 to 16, and either one takes 10 of the 25 gold.
    playerRecord.hitPoints = 7;
    playerRecord.maxHitPoints = 20;
    playerRecord.level = 3;
    playerRecord.defense = 10;
    playerRecord.gold = 25;
    playerRecord.turnsLeft = 5;
  }

  // Shows one scene with the caller's keys; the scene it names next, or
  // nullopt when it ended the program.
  std::optional<Scene> Show(Scene scene, const std::vector<std::string>& keys) {
    CallerTypes(keys);
    try {
      return ShowScene(scene);
    } catch (const ProcessExit&) {
      return std::nullopt;
    }
  }

  // What the caller should have got: the scene's file, for this player.
  static std::string Expected(const std::string& file) {
    return ScreenFile(file, {{"name", "Barak"}, {"version", std::string(kReleaseVersion)}});
  }
};

TEST_F(SceneTest, TooTiredBelowTwoTurnsAndNoTurnIsTaken) {
  struct Case {
    std::int16_t turns;
    Scene next;
  };
  // Two turns are the least that let the player travel; one, none and a negative count are all too
  // few.
  for (Case c : {Case{1, Scene::TooTired}, Case{0, Scene::TooTired}, Case{-3, Scene::TooTired},
                 Case{2, Scene::TravelPrompt}}) {
    SCOPED_TRACE("turns " + std::to_string(c.turns));
    StartVisit();
    playerRecord.turnsLeft = c.turns;
    EXPECT_EQ(Show(Scene::TitleScreen, {"x"}), c.next) << c.turns;
    // The title screen merely looks at the turns, so even the player who may travel still has
    // both.
    EXPECT_EQ(playerRecord.turnsLeft, c.turns);
  }
}

TEST_F(SceneTest, TooTiredEndsTheVisit) {
  // The first key answers the scene's own pause, the second the one after the credits.
  EXPECT_EQ(Show(Scene::TooTired, {"x", "x"}), std::nullopt);
}

TEST_F(SceneTest, EveryMenuKeyLeadsWhereTheTableSays) {
  struct Case {
    Scene scene;
    // Gold decides between two behaviours of the drinks menu. With 25 the key picks a drink or
    // goes back; with 9 the keys tried, C and Enter among them, all lead to the credit offer.
    std::int32_t gold;
    std::string key;
    std::optional<Scene> next;
  };
  // Keys that a menu does not offer lead home, as c does on arrival and 4 among the drinks, and so
  // does Enter. Declining differs by menu: N on arrival leads to LeaveHome, but after a serving it
  // leads to Farewell.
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
    // PrintToString keeps a key such as Enter readable in the trace.
    SCOPED_TRACE("scene " + std::to_string(static_cast<int>(c.scene)) + ", gold " +
                 std::to_string(c.gold) + ", key " + testing::PrintToString(c.key));
    StartVisit();
    // Has to follow StartVisit, which puts the gold back to 25.
    playerRecord.gold = c.gold;
    // The arrival story and the credit offer's apology wait for a key before the menu.
    if (c.scene == Scene::Arrival || c.scene == Scene::DrinkCreditOffer) {
      EXPECT_EQ(Show(c.scene, {"x", c.key}), c.next) << static_cast<int>(c.scene) << c.key;
    } else {
      EXPECT_EQ(Show(c.scene, {c.key}), c.next) << static_cast<int>(c.scene) << c.key;
    }
  }
}

TEST_F(SceneTest, PaidMealHealsAndCostsTen) {
  // Exactly the price, the smallest purse that still pays.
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
    // Moves the hang-up one piece later each time. Once the scene has fewer pieces than that, it
    // runs to its end, Show returns a scene, and the loop stops.
    for (std::size_t send = 1; !finished; ++send) {
      SCOPED_TRACE(std::to_string(static_cast<int>(scene)) + " " + std::to_string(send));
      StartVisit();
      SetCarrierWatch(2);
      ArmCarrierLoss();
      // Set after StartVisit, since the reset would clear it.
      testLine.hangUpAtSend = send;
      finished = Show(scene, {"x"}).has_value();
      // 25 less the price of 10. The other field must agree with this: paid and healed or
      // strengthened, or unpaid and unchanged.
      bool paid = playerRecord.gold == 15;
      EXPECT_TRUE(paid || playerRecord.gold == 25) << playerRecord.gold;
      if (scene == Scene::Food) {
        EXPECT_EQ(playerRecord.hitPoints, paid ? 20 : 7);
      } else {
        EXPECT_EQ(playerRecord.defense, paid ? 16 : 10);
      }
      // Bounds the loop, so a scene that keeps ending the program fails the test instead of
      // repeating forever.
      ASSERT_LT(send, 100u);
    }
  }
}

TEST_F(SceneTest, MealOnCreditHealsForNothing) {
  // One short of the price, nothing at all, and a debt.
  for (std::int32_t gold : {9, 0, -4}) {
    SCOPED_TRACE("gold " + std::to_string(gold));
    StartVisit();
    playerRecord.gold = gold;
    playerRecord.hitPoints = 25;  // above the maximum, as a record may hold
    // No key is given, because Food passes a player who cannot pay straight on, before it sends or
    // waits.
    EXPECT_EQ(Show(Scene::Food, {}), Scene::FoodOnCredit);
    EXPECT_TRUE(SentPieces().empty());
    // One key for the apology and one for the pause after the meal.
    EXPECT_EQ(Show(Scene::FoodOnCredit, {"x", "x"}), Scene::CreditFarewell);
    EXPECT_EQ(playerRecord.gold, gold);
    // The meal sets hit points to the maximum rather than adding to them, so 25 comes down to 20.
    EXPECT_EQ(playerRecord.hitPoints, 20);
  }
}

TEST_F(SceneTest, DrinksRaiseDefenseByTwiceTheLevelUpToTheCeiling) {
  struct Case {
    std::int16_t level, defense, expected;
    std::int32_t gold, goldAfter;
  };
  // Level 12 adds 24. The third row starts at 32744, where 24 more would make 32768, one above the
  // 16-bit limit, so it stays at 32767. At level 20000 the raise of 40000 alone exceeds that
  // limit. A negative level leaves defense as it was, yet the drink is still paid for.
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

// The price itself is enough: the last ten gold buy the drink, with no apology first.
TEST_F(SceneTest, ADrinkWithExactlyItsPriceInHandIsServed) {
  playerRecord.gold = 10;
  EXPECT_EQ(Show(Scene::DrinksMenu, {"1"}), Scene::DrinkServed);
}

TEST_F(SceneTest, ADrinkOnCreditRaisesDefenseForNothing) {
  playerRecord.gold = 5;
  EXPECT_EQ(Show(Scene::DrinkOnCredit, {"x"}), Scene::CreditFarewell);
  // The same raise as a paid drink: 10 plus twice level 3.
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
  EXPECT_EQ(ScreenScript(SentPieces()), Expected("stats"));
}

// A field longer than a screen's line, which no record read from PLAYER.DAT holds, still
// goes whole with its label and line end as one piece.
TEST_F(SceneTest, StatsSendsAFieldOfAnyLengthWhole) {
  // Written straight into the stored text, since the field is declared for far fewer characters
  // than 300.
  playerRecord.armorName.stored = std::string(300, 'a');
  ASSERT_EQ(Show(Scene::Stats, {"x"}), Scene::AfterServingMenu);
  const std::vector<std::string>& sent = SentPieces();
  // Compares whole pieces, so a line split over two sends would not be found even though the
  // caller would read the same text.
  EXPECT_NE(std::find(sent.begin(), sent.end(), "Armor        : " + std::string(300, 'a') + "\r\n"),
            sent.end());
}

// Every scene as the caller gets it, piece by piece, started in colour 3: tests/screens/<file>.txt.
struct ScreenCase {
  const char* file;
  Scene scene;
  std::int32_t gold;
  std::vector<std::string> keys;
  std::optional<Scene> next;
};

const ScreenCase kScreenCases[] = {
    {"title_screen", Scene::TitleScreen, 25, {"x"}, Scene::TravelPrompt},
    {"travel_prompt", Scene::TravelPrompt, 25, {"n"}, Scene::LeaveHome},
    {"too_tired", Scene::TooTired, 25, {"x", "x"}, std::nullopt},
    {"leave_home", Scene::LeaveHome, 25, {"x", "x"}, std::nullopt},
    // The story's sixth line has no line end of its own: the empty line after it finishes
    // it, and PressAKey's empty line follows at once.
    {"arrival", Scene::Arrival, 25, {"x", "n"}, Scene::LeaveHome},
    {"after_serving_menu", Scene::AfterServingMenu, 25, {"n"}, Scene::Farewell},
    {"farewell", Scene::Farewell, 25, {"x", "x"}, std::nullopt},
    {"credit_farewell", Scene::CreditFarewell, 5, {"x", "x", "x"}, std::nullopt},
    {"food", Scene::Food, 25, {"x"}, Scene::AfterServingMenu},
    {"food_on_credit", Scene::FoodOnCredit, 5, {"x", "x"}, Scene::CreditFarewell},
    {"drinks_menu", Scene::DrinksMenu, 25, {"c"}, Scene::AfterServingMenu},
    {"drink_served", Scene::DrinkServed, 25, {"x"}, Scene::AfterServingMenu},
    {"drink_credit_offer", Scene::DrinkCreditOffer, 5, {"x", "1"}, Scene::DrinkOnCredit},
    {"drink_on_credit", Scene::DrinkOnCredit, 5, {"x"}, Scene::CreditFarewell},
};

TEST_F(SceneTest, EveryScreenIsSentAsItsFileWritesIt) {
  for (const ScreenCase& c : kScreenCases) {
    SCOPED_TRACE(c.file);
    StartVisit();
    playerRecord.gold = c.gold;
    EXPECT_EQ(Show(c.scene, c.keys), c.next);
    EXPECT_EQ(ScreenScript(SentPieces()), Expected(c.file));
  }
}

// With no console, as a BBS runs the door, no one sees the local screen and nothing of it is
// drawn; the caller gets every byte as its file writes it, and as a run with a console sends
// it, with the local screen's window set up as the door's start sets it, to the place the end
// puts the caller's cursor back at.
TEST_F(SceneTest, WithNoConsoleNothingIsDrawnAndTheCallerGetsTheSameBytes) {
  constexpr ConsoleCell kUntouched{'#', 0x2F};
  auto untouched = [&] {
    return std::all_of(console.cells.begin(), console.cells.end(),
                       [&](const ConsoleCell& cell) { return cell == kUntouched; }) &&
           !console.cursorShown;
  };
  for (const ScreenCase& c : kScreenCases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> sent[2];
    for (bool withConsole : {false, true}) {
      for (bool windowSetUp : {false, true}) {
        StartVisit();
        if (!withConsole) OpenConsoleOfKind(ConsoleKind::None);
        console.cells.fill(kUntouched);
        if (windowSetUp) InitLocalScreen();
        playerRecord.gold = c.gold;
        EXPECT_EQ(Show(c.scene, c.keys), c.next);
        if (windowSetUp) {
          sent[withConsole] = SentPieces();
        } else {
          EXPECT_EQ(ScreenScript(SentPieces()), Expected(c.file));
        }
        if (!withConsole) {
          EXPECT_TRUE(untouched());
        }
      }
    }
    EXPECT_EQ(sent[false], sent[true]);
  }
}

}  // namespace
