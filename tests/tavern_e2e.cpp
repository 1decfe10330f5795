// SPDX-License-Identifier: MIT
// Whole visits of the built door, the caller on a pty, on a node made by hestra-mknode.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "game/version.hpp"
#include "tests/door_process.hpp"

namespace {

namespace fs = std::filesystem;

// A prompt the caller waits for, and the key sent once it is there.
struct Step {
  std::string waitFor;
  std::string key;
};

class TavernVisit : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTestDirectory("hestra-e2e");
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override { fs::remove_all(dir); }

  void MakeNode(const std::string& options) {
    ASSERT_EQ(RunCommand(std::string(HESTRA_MKNODE) + " " + dir + " " + options + " >/dev/null"),
              0);
    playerBefore = File("PLAYER.DAT");
    infoBefore = File("INFO.1");
  }

  // Plays the steps and waits for the door to end; the exit status.
  int Play(const std::vector<Step>& steps, const std::vector<std::string>& arguments = {}) {
    door = StartDoorProcess(
        dir, arguments.empty() ? std::vector<std::string>{"/CP" + dir, "/N1"} : arguments);
    for (const Step& step : steps) {
      if (!WaitForText(door, step.waitFor)) {
        ADD_FAILURE() << "never saw \"" << step.waitFor << "\"; got:\n" << door.output;
        WaitForExit(door, 100);
        return -1;
      }
      SendKeys(door, step.key);
    }
    return WaitForExit(door);
  }

  std::string File(const std::string& name) { return ReadFileBytes(dir + "/" + name); }
  std::string Log() { return File("VELKAR.ERR"); }

  // PLAYER.DAT as it was, with the given int16/int32 fields of the first record changed.
  std::string PlayerWith(std::vector<std::pair<std::size_t, std::int32_t>> int16s,
                         std::vector<std::pair<std::size_t, std::int32_t>> int32s = {}) {
    std::string bytes = playerBefore;
    for (auto [at, value] : int16s) {
      bytes[at] = static_cast<char>(value & 0xff);
      bytes[at + 1] = static_cast<char>((value >> 8) & 0xff);
    }
    for (auto [at, value] : int32s) {
      for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
    }
    return bytes;
  }

  std::string dir;
  std::string playerBefore;
  std::string infoBefore;
  DoorProcess door;
};

TEST_F(TavernVisit, PaidMealPaidDrinkStatsAndFarewell) {
  MakeNode("--port 1 --player 'Gwen,level=3,gold=45,hp=7,maxhp=31,defense=12,turns=10' --time 30");
  ASSERT_EQ(Play({{kPressAKey, "x"},
                  {kTravelMenu, "y"},
                  {kPressAKey, "x"},
                  {kFirstMenu, "a"},
                  {kPressAKey, "x"},
                  {kMenu, "o"},
                  {kDrinks, "1"},
                  {kPressAKey, "x"},
                  {kMenu, "y"},
                  {"Gold on Hand : ", ""},
                  {kPressAKey, "x"},
                  {kMenu, "n"},
                  {"Saying Goodbye", ""},
                  {kPressAKey, "x"},
                  {"Thanks for using HESTRA'S TAVERN", ""},
                  {kPressAKey, "x"}}),
            0);
  EXPECT_NE(door.output.find("Gold on Hand : 25\r\n"), std::string::npos);
  EXPECT_NE(door.output.find("HitPoints    : 31/31\r\n"), std::string::npos);
  EXPECT_NE(door.output.find("Defense      : 18\r\n"), std::string::npos);
  EXPECT_NE(door.output.find("\x1b[1;36m"), std::string::npos);  // in colour
  EXPECT_EQ(File("PLAYER.DAT"), PlayerWith({{kHitPoints, 31}, {kDefense, 18}}, {{kGold, 25}}));
  std::vector<std::string> info = Lines(File("INFO.1"));
  ASSERT_EQ(info.size(), 14u);
  EXPECT_EQ(info[3], "FAIRY NO");
  EXPECT_TRUE(info[4] == "30" || info[4] == "29") << info[4];
  std::vector<std::string> before = Lines(infoBefore);
  for (std::size_t line : {0u, 1u, 2u, 5u, 8u, 9u, 10u, 11u, 13u})
    EXPECT_EQ(info[line], before[line]);
  EXPECT_FALSE(TemporaryInfoFileLeft(dir));
  EXPECT_EQ(Log(), "");
}

TEST_F(TavernVisit, MealOnCreditEndsWithTheKodakMoment) {
  MakeNode("--port 1 --fairy --player 'Gwen,level=3,gold=5,hp=2,maxhp=31,turns=10'");
  ASSERT_EQ(Play({{kPressAKey, "x"},
                  {kTravelMenu, "Y"},
                  {kPressAKey, "x"},
                  {kFirstMenu, "A"},
                  {"you forgot your money at home!!", ""},
                  {kPressAKey, "x"},
                  {kPressAKey, "x"},
                  {"KODAK Moment!", ""},
                  {kPressAKey, "x"},
                  {"Maybe I'll pay Hestra back!!", ""},
                  {kPressAKey, "x"},
                  {kPressAKey, "x"}}),
            0);
  EXPECT_EQ(File("PLAYER.DAT"), PlayerWith({{kHitPoints, 31}}));
  EXPECT_EQ(Lines(File("INFO.1"))[3], "FAIRY YES");
}

TEST_F(TavernVisit, DrinkOnCreditAfterChangingTheMindWithNoMoney) {
  MakeNode("--port 1 --player 'Gwen,level=3,gold=9,defense=12,turns=10'");
  ASSERT_EQ(Play({{kPressAKey, "x"},
                  {kTravelMenu, "y"},
                  {kPressAKey, "x"},
                  {kFirstMenu, "o"},
                  {kDrinks, "C"},  // with less than 10 gold "C" still brings the apology
                  {"you forgot your money at home!!", ""},
                  {kPressAKey, "x"},
                  {"What will you have? We have :", ""},
                  {kDrinks, "3"},
                  {"You feel INVINCIBLE!", ""},
                  {kPressAKey, "x"},
                  {"KODAK Moment!", ""},
                  {kPressAKey, "x"},
                  {kPressAKey, "x"},
                  {kPressAKey, "x"}}),
            0);
  EXPECT_EQ(File("PLAYER.DAT"), PlayerWith({{kDefense, 18}}));
}

TEST_F(TavernVisit, TooTiredAndLeavingHomeSaveTheRecordUnchanged) {
  MakeNode("--port 1 --player 'Gwen,turns=1'");
  ASSERT_EQ(Play({{kPressAKey, "x"},
                  {"You feel too tired to travel to Hestra's Tavern.", ""},
                  {kPressAKey, "x"},
                  {"Thanks for using HESTRA'S TAVERN", ""},
                  {kPressAKey, "x"}}),
            0);
  EXPECT_EQ(File("PLAYER.DAT"), playerBefore);
  EXPECT_EQ(Lines(File("INFO.1")).size(), 14u);

  MakeNode("--port 1 --player 'Gwen,turns=2'");
  ASSERT_EQ(Play({{kPressAKey, "x"},
                  {kTravelMenu, "n"},
                  {"You change your mind and head back home.", ""},
                  {kPressAKey, "x"},
                  {kPressAKey, "x"}}),
            0);
  EXPECT_EQ(File("PLAYER.DAT"), playerBefore);
}

TEST_F(TavernVisit, AnUnlistedKeyAtEachMenuLeadsHome) {
  const std::vector<std::vector<Step>> visits = {
      {{kPressAKey, "x"}, {kTravelMenu, "\r"}},
      {{kPressAKey, "x"}, {kTravelMenu, "y"}, {kPressAKey, "x"}, {kFirstMenu, "\r"}},
      {{kPressAKey, "x"},
       {kTravelMenu, "y"},
       {kPressAKey, "x"},
       {kFirstMenu, "y"},
       {kPressAKey, "x"},
       {kMenu, "c"}},
      {{kPressAKey, "x"}, {kTravelMenu, "y"}, {kPressAKey, "x"}, {kFirstMenu, "o"}, {kDrinks, "9"}},
  };
  for (const std::vector<Step>& visit : visits) {
    MakeNode("--port 1 --player 'Gwen,gold=50,turns=5'");
    std::vector<Step> steps = visit;
    steps.push_back({"You change your mind and head back home.", ""});
    steps.push_back({kPressAKey, "x"});
    steps.push_back({"Thanks for using HESTRA'S TAVERN", ""});
    steps.push_back({kPressAKey, "x"});
    EXPECT_EQ(Play(steps), 0) << visit.back().waitFor;
    EXPECT_EQ(File("PLAYER.DAT"), playerBefore);
  }
}

TEST_F(TavernVisit, TheCallerHangingUpAtAMenuSavesTheRecord) {
  MakeNode("--port 1 --player 'Gwen,level=2,gold=30,hp=3,maxhp=20,turns=5'");
  door = StartDoorProcess(dir, {"/CP" + dir, "/N1"});
  for (Step step : std::vector<Step>{{kPressAKey, "x"},
                                     {kTravelMenu, "y"},
                                     {kPressAKey, "x"},
                                     {kFirstMenu, "a"},
                                     {kPressAKey, "x"}}) {
    ASSERT_TRUE(WaitForText(door, step.waitFor)) << door.output;
    SendKeys(door, step.key);
  }
  ASSERT_TRUE(WaitForText(door, kMenu));
  HangUp(door);
  EXPECT_EQ(WaitForExit(door), 0);
  EXPECT_EQ(File("PLAYER.DAT"), PlayerWith({{kHitPoints, 20}}, {{kGold, 20}}));
  std::string log = Log();
  ASSERT_GE(log.size(), 21u);
  EXPECT_EQ(log.substr(19), "Carrier Lost!!, Terminating...\r\n");
}

TEST_F(TavernVisit, StartUpFailuresAreLoggedAndTouchNothing) {
  struct Case {
    std::string options;
    std::vector<std::string> arguments;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"", {"/N1"}, "Invalid Path Data on CommandLine!!!, Terminating..."},
      {"", {"/CP" + dir + "/N1"}, "Program error #5, Terminating..."},
      {"",
       {"/CP" + dir, "/N7"},
       "Configfile NOT FOUND or INVALID CommandLine Parameter!!!, Terminating..."},
      {"--lord-dir /nonexistent",
       {"/CP" + dir, "/N1"},
       "Invalid configuration file!!!, Terminating..."},
      {"--player Ann --player Bob --info-player 2 --node 1", {"/CP" + dir, "/N1"}, ""},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir);
    fs::create_directory(dir);
    MakeNode("--port 1 " + c.options);
    std::string message = c.message;
    if (message.empty()) {
      // The INFO file names another player than the record it points at.
      std::string info = File("INFO.1");
      std::size_t at = info.find("Bob");
      ASSERT_NE(at, std::string::npos);
      info.replace(at, 3, "Ann");
      FILE* out = fopen((dir + "/INFO.1").c_str(), "wb");
      fwrite(info.data(), 1, info.size(), out);
      fclose(out);
      infoBefore = info;
      message = "Lord PLAYER.DAT Corrupt!!!, Terminating...";
    }
    EXPECT_EQ(Play({}, c.arguments), 1) << message << ": a refused start is a failure";
    std::string log = Log();
    ASSERT_GE(log.size(), 21u) << message;
    EXPECT_EQ(log.substr(19), message + "\r\n");
    EXPECT_EQ(File("PLAYER.DAT"), playerBefore) << message;
    EXPECT_EQ(File("INFO.1"), infoBefore) << message;
    EXPECT_FALSE(fs::exists(dir + "/VELKAR7.LCK")) << message << ": a lock file for no node";
  }
}

TEST_F(TavernVisit, ACallerInATmuxPaneKeepsAnsiAndSeesColour) {
  if (RunCommand("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  MakeNode("--port 1 --player 'Gwen,turns=5'");
  const std::string server = "tmux -L hestra-e2e-" + std::to_string(getpid());
  ASSERT_EQ(RunCommand(server + " -f /dev/null new-session -d -x 80 -y 25 \"cd " + dir +
                       " && HESTRA_LINE=stdio HESTRA_CONSOLE=none exec " + HESTRA_BINARY + " /CP" +
                       dir + " /N1\""),
            0);
  auto screen = [&](const std::string& flags) {
    RunCommand(server + " capture-pane " + flags + " -p > " + dir + "/pane");
    return File("pane");
  };
  auto waitFor = [&](const std::string& text) {
    for (int tries = 0; tries < 100; ++tries) {
      if (screen("").find(text) != std::string::npos) return true;
      usleep(50000);
    }
    return false;
  };
  ASSERT_TRUE(waitFor("Press a key ...")) << screen("");
  std::string coloured = screen("-e");
  EXPECT_NE(coloured.find("Welcome"), std::string::npos);
  EXPECT_NE(coloured.find("\x1b["), std::string::npos) << coloured;
  // Each key once its screen is there: a screen goes out only after its key wait has
  // thrown the type-ahead away, so the key is never lost to it.
  RunCommand(server + " send-keys x");
  for (const Step& step : std::vector<Step>{{kTravelMenu, "n"},
                                            {"You change your mind and head back home.", "x"},
                                            {"Thanks for using HESTRA'S TAVERN", "x"}}) {
    ASSERT_TRUE(waitFor(step.waitFor)) << screen("");
    RunCommand(server + " send-keys " + step.key);
  }
  // The session ends with the door.
  for (int tries = 0; tries < 100 && RunCommand(server + " has-session 2>/dev/null") == 0;
       ++tries) {
    usleep(50000);
  }
  RunCommand(server + " kill-server 2>/dev/null");
  EXPECT_EQ(File("PLAYER.DAT"), playerBefore);
  EXPECT_EQ(Lines(File("INFO.1")).size(), 14u);
  EXPECT_EQ(Log(), "");
}

// The sysop's console in a tmux window of its own, the caller on a pty that never
// answers the cursor request: no ANSI after three seconds, and the console beeps.
TEST_F(TavernVisit, ACallerThatNeverAnswersCostsThreeSecondsAndABeep) {
  if (RunCommand("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  MakeNode("--port 1 --player 'Gwen,turns=5'");
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::string line = ttyname(slave);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  DoorProcess caller;
  caller.master = master;
  caller.answerCursorRequest = false;

  const std::string server = "tmux -L hestra-beep-" + std::to_string(getpid());
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(RunCommand(server + " -f /dev/null new-session -d -x 80 -y 25 -n door \"cd " + dir +
                       " && HESTRA_LINE=" + line + " HESTRA_CONSOLE=tty exec " + HESTRA_BINARY +
                       " /CP" + dir + " /N1\" && " + server + " new-window -n other 'sleep 30'"),
            0);
  ASSERT_TRUE(WaitForText(caller, "Press a key ...", 10000)) << caller.output;
  auto toTitle = std::chrono::steady_clock::now() - started;
  EXPECT_GE(toTitle, std::chrono::seconds(3));
  std::size_t request = caller.output.find("\x1b[6n");
  ASSERT_NE(request, std::string::npos);
  EXPECT_EQ(caller.output.find('\x1b', request + 1), std::string::npos);
  EXPECT_NE(caller.output.find("\x0cWelcome Gwen\r\n"), std::string::npos);
  // tmux reads the console's bell on its own time, which the caller's line does not wait for.
  for (int tries = 0; tries < 100; ++tries) {
    RunCommand(server + " list-windows -F '#{window_name}=#{window_bell_flag}' > " + dir + "/bell");
    if (File("bell").find("door=1") != std::string::npos) break;
    usleep(50000);
  }
  EXPECT_NE(File("bell").find("door=1"), std::string::npos) << File("bell");

  for (Step step : std::vector<Step>{{kTravelMenu, "x"}, {kPressAKey, "n"}, {kPressAKey, "x"}}) {
    SendKeys(caller, step.key);
    ASSERT_TRUE(WaitForText(caller, step.waitFor)) << caller.output;
  }
  SendKeys(caller, "x");
  for (int tries = 0;
       tries < 100 && RunCommand(server + " list-windows 2>/dev/null | grep -q door") == 0;
       ++tries) {
    usleep(50000);
  }
  RunCommand(server + " kill-server 2>/dev/null");
  close(slave);
  HangUp(caller);
  EXPECT_EQ(File("PLAYER.DAT"), playerBefore);
  EXPECT_EQ(Log(), "");
}

// The caller's terminal is still cooked while the door starts; ^C and ^\ typed then
// are keys thrown away with the type-ahead, not signals that end the door unsaved.
TEST_F(TavernVisit, ControlCAndControlBackslashDuringStartUpEndNothing) {
  MakeNode("--port 1 --player 'Gwen,turns=5'");
  door = StartDoorProcess(dir, {"/CP" + dir, "/N1"});
  bool held = false;
  for (int tries = 0; tries < 500 && !held; ++tries) {
    struct termios settings {};
    held = tcgetattr(door.master, &settings) == 0 && (settings.c_lflag & ISIG) == 0;
    if (!held) usleep(10000);
  }
  ASSERT_TRUE(held);
  EXPECT_EQ(door.output.find("\x1b[6n"), std::string::npos) << "still starting";
  ASSERT_EQ(write(door.master, "\x03\x1c", 2), 2);
  for (const Step& step : std::vector<Step>{
           {kPressAKey, "x"}, {kTravelMenu, "n"}, {kPressAKey, "x"}, {kPressAKey, "x"}}) {
    ASSERT_TRUE(WaitForText(door, step.waitFor)) << door.output;
    SendKeys(door, step.key);
  }
  EXPECT_EQ(WaitForExit(door), 0);
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(Lines(File("INFO.1")).size(), 14u);
}

// A signal that ends the door at once (the BBS's own, a timer, an abort) still undoes
// the start's set-up of the caller's terminal, so the BBS can draw on row 25 again.
TEST_F(TavernVisit, ASignalThatEndsTheDoorAtOnceStillGivesTheTerminalBack) {
  for (int signal : {SIGUSR1, SIGABRT}) {
    SCOPED_TRACE(strsignal(signal));
    MakeNode("--port 1");
    door = StartDoorProcess(dir, {"/CP" + dir, "/N1"});
    ASSERT_TRUE(WaitForText(door, kPressAKey)) << door.output;
    ASSERT_EQ(kill(door.pid, signal), 0);
    EXPECT_EQ(WaitForExit(door), 128 + signal);
    EXPECT_TRUE(door.output.ends_with("\x1b[0m\x1b[r\x1b[?6l")) << door.output;
  }
}

TEST_F(TavernVisit, HelpAndVersionTouchNothing) {
  // Run where a node would be, with the drive mapped, so that any file touched shows.
  const std::string run = "cd " + dir + " && HESTRA_DRIVE_C=" + dir + " " + HESTRA_BINARY;
  EXPECT_EQ(RunCommand(run + " --version > out"), 0);
  EXPECT_EQ(File("out"), "Hestra's Tavern " + std::string(kReleaseVersion) + "\n");
  EXPECT_EQ(RunCommand(run + " --help > out"), 0);
  EXPECT_EQ(File("out").rfind("Usage: hestra /CP", 0), 0u);
  std::vector<std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    files.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(files, std::vector<std::string>{"out"});
}

}  // namespace
