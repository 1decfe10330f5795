// SPDX-License-Identifier: MIT
// Whole visits of the built door, the caller on a pty, on a node made by hestra-mknode.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "game/version.hpp"
#include "tests/door_process.hpp"
#include "tests/line_support.hpp"

using namespace hestra;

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
  // Whether the starting door's terminal is held (no signal keys) within five seconds.
  bool TerminalHeld() const {
    for (int tries = 0; tries < 500; ++tries) {
      struct termios settings {};
      if (tcgetattr(door.master, &settings) == 0 && (settings.c_lflag & ISIG) == 0) return true;
      usleep(10000);
    }
    return false;
  }

  // Starts the door and plays to the menu after the first menu's choice `key`.
  void PlayToTheMenuAfter(const char* key) {
    door = StartDoorProcess(dir, {"/CP" + dir, "/N1"});
    for (Step step : std::vector<Step>{{kPressAKey, "x"},
                                       {kTravelMenu, "y"},
                                       {kPressAKey, "x"},
                                       {kFirstMenu, key},
                                       {kPressAKey, "x"}}) {
      ASSERT_TRUE(WaitForText(door, step.waitFor)) << door.output;
      SendKeys(door, step.key);
    }
    ASSERT_TRUE(WaitForText(door, kMenu));
  }

  // Plays the door, or another program (which runs the door with the arguments it is given).
  int Play(const std::vector<Step>& steps, const std::vector<std::string>& arguments = {},
           const std::string& program = HESTRA_BINARY,
           const std::map<std::string, std::string>& env = {}) {
    door = StartDoorProcess(
        dir, arguments.empty() ? std::vector<std::string>{"/CP" + dir, "/N1"} : arguments, env,
        true, program);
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

// A meal, a drink, the stats and the farewell, all paid for.
const std::vector<Step> kPaidVisit = {
    {kPressAKey, "x"},       {kTravelMenu, "y"}, {kPressAKey, "x"},
    {kFirstMenu, "a"},       {kPressAKey, "x"},  {kMenu, "o"},
    {kDrinks, "1"},          {kPressAKey, "x"},  {kMenu, "y"},
    {"Gold on Hand : ", ""}, {kPressAKey, "x"},  {kMenu, "n"},
    {"Saying Goodbye", ""},  {kPressAKey, "x"},  {"Thanks for using HESTRA'S TAVERN", ""},
    {kPressAKey, "x"}};

// A light terminal (black on white, as a stock xterm) shown the caller's bytes through
// libvterm: each printed character, and whether its background is the terminal's own.
struct LightTerminal {
  VTermState* state = nullptr;
  int printed = 0;
  int onOwnBackground = 0;
};

int CountGlyph(VTermGlyphInfo* /*info*/, VTermPos /*pos*/, void* user) {
  auto& terminal = *static_cast<LightTerminal*>(user);
  VTermValue background{};
  vterm_state_get_penattr(terminal.state, VTERM_ATTR_BACKGROUND, &background);
  ++terminal.printed;
  if (VTERM_COLOR_IS_DEFAULT_BG(&background.color)) ++terminal.onOwnBackground;
  return 1;
}

LightTerminal ShowOnLightTerminal(std::string_view bytes) {
  VTerm* vt = vterm_new(25, 80);
  LightTerminal terminal;
  terminal.state = vterm_obtain_state(vt);
  VTermColor black{};
  VTermColor white{};
  vterm_color_rgb(&black, 0, 0, 0);
  vterm_color_rgb(&white, 255, 255, 255);
  vterm_state_set_default_colors(terminal.state, &black, &white);
  VTermStateCallbacks callbacks{};
  callbacks.putglyph = CountGlyph;
  vterm_state_set_callbacks(terminal.state, &callbacks, &terminal);
  vterm_state_reset(terminal.state, 1);
  vterm_input_write(vt, bytes.data(), bytes.size());
  vterm_free(vt);
  return terminal;
}

TEST_F(TavernVisit, PaidMealPaidDrinkStatsAndFarewell) {
  MakeNode("--port 1 --player 'Gwen,level=3,gold=45,hp=7,maxhp=31,defense=12,turns=10' --time 30");
  ASSERT_EQ(Play(kPaidVisit), 0);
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

// DOS's reset meant white on black, a VT terminal's its own colours: on a light terminal
// every character of the visit is still on black.
TEST_F(TavernVisit, ALightTerminalShowsEveryCharacterOnBlack) {
  MakeNode("--port 1 --player 'Gwen,level=3,gold=45,hp=7,maxhp=31,defense=12,turns=10' --time 30");
  ASSERT_EQ(Play(kPaidVisit), 0);
  LightTerminal shown = ShowOnLightTerminal(door.output);
  EXPECT_GT(shown.printed, 3000);
  EXPECT_EQ(shown.onOwnBackground, 0) << "of " << shown.printed;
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

// After a power loss INFO.n must never claim a visit that PLAYER.DAT lacks: the record is on the
// disk before the new INFO file is, and that one before it takes the name, whose directory is
// then synced. Seen as the system calls themselves, under strace.
TEST_F(TavernVisit, TheRecordIsOnTheDiskBeforeTheInfoFileClaimsTheVisit) {
  MakeNode("--port 1 --player 'Gwen,turns=1'");
  std::string trace = dir + "/calls.trace";
  // A sanitized door's leak check cannot run under ptrace.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string asanOptions = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
  ASSERT_EQ(Play({{kPressAKey, "x"}, {kPressAKey, "x"}, {kPressAKey, "x"}},
                 {"-f", "-y", "-o", trace, "-e", "trace=fdatasync,fsync,rename,renameat,renameat2",
                  HESTRA_BINARY, "/CP" + dir, "/N1"},
                 "/usr/bin/strace", {{"ASAN_OPTIONS", asanOptions}}),
            0);
  std::vector<std::string> calls;
  std::istringstream lines(ReadFileBytes(trace));
  for (std::string line; std::getline(lines, line);) {
    std::smatch call;
    if (std::regex_search(line, call, std::regex(R"((\w+)\((.*)\) += 0$)"))) {
      std::string on = call[2].str();
      std::string what = on.find("PLAYER.DAT") != std::string::npos      ? "PLAYER.DAT"
                         : on.find("INFO.1\"") != std::string::npos      ? "to INFO.1"
                         : on.find("INFO$") != std::string::npos         ? "the new INFO"
                         : on.find("<" + dir + ">") != std::string::npos ? "the directory"
                                                                         : on;
      calls.push_back(call[1].str() + " " + what);
    }
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"fdatasync PLAYER.DAT", "fsync the new INFO",
                                             "rename to INFO.1", "fsync the directory"}));
}

// A BBS that hands the door a file for its stdio by mistake (LORD's own PLAYER.DAT, say) gets
// a refused start, and the file keeps every byte: the terminal's probe is never sent to it.
TEST_F(TavernVisit, StdioThatIsAFileIsRefusedAndKeepsItsBytes) {
  MakeNode("--port 1 --player 'Gwen,turns=5'");
  int status = RunCommand("cd " + dir + " && HESTRA_LINE=stdio HESTRA_CONSOLE=none " +
                          HESTRA_BINARY + " /CP" + dir + " /N1 <PLAYER.DAT >>PLAYER.DAT 2>&1");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(File("PLAYER.DAT"), playerBefore);
  EXPECT_NE(Log().find("The caller's line stdio (standard input) is a regular file, "
                       "Terminating..."),
            std::string::npos)
      << Log();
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
  ASSERT_NO_FATAL_FAILURE(PlayToTheMenuAfter("a"));
  HangUp(door);
  EXPECT_EQ(WaitForExit(door), 0);
  EXPECT_EQ(File("PLAYER.DAT"), PlayerWith({{kHitPoints, 20}}, {{kGold, 20}}));
  std::string log = Log();
  ASSERT_GE(log.size(), 21u);
  EXPECT_EQ(log.substr(19), "Carrier Lost!!, Terminating...\r\n");
}

// libtelnet keeps 16 KB of a subnegotiation and hands on the rest as data; the menu
// letters inside a longer one play nothing, and the key after it is the caller's answer.
TEST_F(TavernVisit, ATelnetSubnegotiationOfAnyLengthIsNoKey) {
  struct Case {
    const char* name;
    char option;
    std::size_t size;
  };
  const Case cases[] = {{"NEW-ENVIRON", '\x27', 16390}, {"NAWS", '\x1f', 1 << 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeNode("--port 1 --player 'Gwen,level=3,gold=45,turns=10'");
    door = StartDoorOnSocket(dir, {"/CP" + dir, "/N1"});
    ASSERT_TRUE(WaitForText(door, kPressAKey)) << door.output;
    SendKeys(door, "x");
    ASSERT_TRUE(WaitForText(door, kTravelMenu)) << door.output;
    std::string letters;
    while (letters.size() < c.size) letters += "yxaon1YXAON";
    letters.resize(c.size);
    SendKeys(door, "");
    ASSERT_TRUE(SendAll(door, std::string("\xff\xfa") + c.option + letters + "\xff\xf0"));
    SendKeys(door, "n");
    EXPECT_TRUE(WaitForText(door, "You change your mind and head back home.", 20000));
    EXPECT_EQ(door.output.find("hastily enter"), std::string::npos);
    HangUp(door);
    EXPECT_EQ(WaitForExit(door), 0);
    EXPECT_EQ(File("PLAYER.DAT"), playerBefore);
  }
}

// A caller who presses Esc and, a moment later, O for "Order a drink" gets the drinks:
// a lone ESC ends by time.
TEST_F(TavernVisit, ALoneEscapeIsDroppedAndTheNextKeyIsAKey) {
  MakeNode("--port 1 --player 'Gwen,level=3,gold=45,turns=10'");
  door = StartDoorProcess(dir, {"/CP" + dir, "/N1"});
  for (Step step : std::vector<Step>{{kPressAKey, "x"}, {kTravelMenu, "y"}, {kPressAKey, "x"}}) {
    ASSERT_TRUE(WaitForText(door, step.waitFor)) << door.output;
    SendKeys(door, step.key);
  }
  ASSERT_TRUE(WaitForText(door, kFirstMenu)) << door.output;
  SendKeys(door, "\x1b");
  usleep(1200 * 1000);  // well past the escape time, as a person's next key comes
  SendKeys(door, "O");
  EXPECT_TRUE(WaitForText(door, kDrinks)) << door.output;
  HangUp(door);
  EXPECT_EQ(WaitForExit(door), 0);
}

// A key at a menu costs the door the wait, the read, one look at the line (type-ahead
// and room to write) and the screen's write: strace, attached at the menu, counts them.
TEST_F(TavernVisit, AKeyAtAMenuCostsFourSystemCalls) {
  if (RunCommand("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
  MakeNode("--port 1 --player 'Gwen,gold=30,hp=3,maxhp=20,turns=5'");
  ASSERT_NO_FATAL_FAILURE(PlayToTheMenuAfter("y"));
  std::string log = dir + "/strace.log";
  pid_t tracer = fork();
  if (tracer == 0) {
    std::string pid = std::to_string(door.pid);
    execlp("strace", "strace", "-qq", "-p", pid.c_str(), "-o", log.c_str(), nullptr);
    _exit(127);
  }
  ASSERT_GT(tracer, 0);
  std::string status;
  for (int waited = 0; waited < 8000; waited += 10) {
    status = ReadFileBytes("/proc/" + std::to_string(door.pid) + "/status");
    if (status.find("TracerPid:\t0\n") == std::string::npos) break;
    int ended = 0;
    if (waitpid(tracer, &ended, WNOHANG) == tracer) {
      HangUp(door);
      WaitForExit(door);
      GTEST_SKIP() << "strace may not trace the door here (no ptrace)";
    }
    usleep(10000);
  }
  ASSERT_EQ(status.find("TracerPid:\t0\n"), std::string::npos) << "strace never attached";
  for (int round = 0; round < 3; ++round) {
    SendKeys(door, "y");
    ASSERT_TRUE(WaitForText(door, kPressAKey)) << door.output;
    SendKeys(door, "x");
    ASSERT_TRUE(WaitForText(door, kMenu)) << door.output;
  }
  kill(tracer, SIGTERM);
  std::string stuck;
  WaitForChild(tracer, 8000, stuck);
  std::vector<std::size_t> reads;  // the line of each key's read
  std::vector<std::string> calls;
  std::string text = ReadFileBytes(log);
  for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    calls.push_back(text.substr(at, end - at));
    if (calls.back().rfind("read(0,", 0) == 0) reads.push_back(calls.size() - 1);
  }
  ASSERT_EQ(reads.size(), 6u) << text;
  for (std::size_t key = 1; key < reads.size(); ++key) {
    // A minute's turn between two keys wakes the wait once more, for a look and a wait.
    std::size_t turns = 0;
    for (std::size_t at = reads[key - 1]; at < reads[key]; ++at) {
      if (calls[at].find(") = 0 (Timeout)") != std::string::npos) ++turns;
    }
    EXPECT_LE(reads[key] - reads[key - 1], 4u + 2 * turns) << text;
  }
  SendKeys(door, "c");
  HangUp(door);
  WaitForExit(door);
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
      // A caller behind the line HESTRA_LINE names is not left a blank screen.
      {"--port 0",
       {"/CP" + dir, "/N1"},
       "HESTRA_LINE is set but INFO.1 names port 0 (a local visit), Terminating..."},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir);
    fs::create_directory(dir);
    MakeNode(c.options.starts_with("--port") ? c.options : "--port 1 " + c.options);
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
// are keys thrown away with the type-ahead, not signals that end the door unsaved, and
// neither they nor any other key is echoed above the first screen.
TEST_F(TavernVisit, ControlCAndControlBackslashDuringStartUpEndNothing) {
  MakeNode("--port 1 --player 'Gwen,turns=5'");
  door = StartDoorProcess(dir, {"/CP" + dir, "/N1"});
  ASSERT_TRUE(TerminalHeld());
  EXPECT_EQ(door.output.find("\x1b[6n"), std::string::npos) << "still starting";
  ASSERT_EQ(write(door.master, "\x03\x1c", 2), 2);
  ASSERT_EQ(write(door.master, "abc\n", 4), 4);
  ASSERT_TRUE(WaitForText(door, "\x1b[6n")) << door.output;
  EXPECT_EQ(door.output.substr(0, door.output.find("\x1b[6n")), "") << "echoed";
  for (const Step& step : std::vector<Step>{
           {kPressAKey, "x"}, {kTravelMenu, "n"}, {kPressAKey, "x"}, {kPressAKey, "x"}}) {
    ASSERT_TRUE(WaitForText(door, step.waitFor)) << door.output;
    SendKeys(door, step.key);
  }
  EXPECT_EQ(WaitForExit(door), 0);
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(Lines(File("INFO.1")).size(), 14u);
}

// libfaketime, which moves the door's wall clock alone when the file it names changes.
std::string FakeTimeLibrary() {
  std::error_code error;
  for (const fs::directory_entry& lib : fs::directory_iterator("/usr/lib", error)) {
    fs::path found = lib.path() / "faketime" / "libfaketime.so.1";
    if (fs::exists(found, error)) return found.string();
  }
  return "";
}

// The wall clock stepped while the caller reads a screen (a correction, a date set by hand):
// the visit goes on, and the INFO file gets the minutes the caller really has left.
TEST_F(TavernVisit, AStepOfTheWallClockLeavesTheCallersMinutes) {
  std::string library = FakeTimeLibrary();
  if (library.empty()) GTEST_SKIP() << "libfaketime is not installed";
  for (const char* step : {"-2h", "+2h", "-365d"}) {
    SCOPED_TRACE(step);
    MakeNode("--port 1 --time 30 --player 'Gwen,turns=5'");
    std::string offset = dir + "/wall-clock-offset";
    std::ofstream(offset) << "+0\n";
    // A sanitized door would refuse a library preloaded ahead of its runtime.
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string asanOptions =
        std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
    door = StartDoorProcess(dir, {"/CP" + dir, "/N1"},
                            {{"LD_PRELOAD", library},
                             {"ASAN_OPTIONS", asanOptions},
                             {"FAKETIME_TIMESTAMP_FILE", offset},
                             {"FAKETIME_NO_CACHE", "1"},
                             {"FAKETIME_DONT_FAKE_MONOTONIC", "1"}});
    ASSERT_TRUE(WaitForText(door, kPressAKey)) << door.output;
    std::ofstream(offset + ".new") << step << "\n";
    fs::rename(offset + ".new", offset);  // whole, for a door that reads it at every clock call
    SendKeys(door, "x");
    for (const Step& s :
         std::vector<Step>{{kTravelMenu, "n"}, {kPressAKey, "x"}, {kPressAKey, "x"}}) {
      ASSERT_TRUE(WaitForText(door, s.waitFor)) << door.output;
      SendKeys(door, s.key);
    }
    EXPECT_EQ(WaitForExit(door), 0);
    EXPECT_EQ(Log(), "");
    std::vector<std::string> info = Lines(File("INFO.1"));
    ASSERT_EQ(info.size(), 14u);
    EXPECT_TRUE(info[4] == "30" || info[4] == "29") << info[4];
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
}

// A signal that ends the door while it starts, its terminal held (no signal keys, no echo):
// the terminal goes back as it was, a broken pipe's as any other's.
TEST_F(TavernVisit, ASignalWhileTheDoorStartsGivesTheTerminalBack) {
  for (int signal : {SIGPIPE, SIGUSR1}) {
    SCOPED_TRACE(strsignal(signal));
    MakeNode("--port 1");
    door = StartDoorProcess(dir, {"/CP" + dir, "/N1"});
    ASSERT_TRUE(TerminalHeld());
    ASSERT_EQ(kill(door.pid, signal), 0);
    EXPECT_EQ(WaitForExit(door), 128 + signal);
    EXPECT_EQ(door.settingsAtExit.c_lflag & (ISIG | ECHO), tcflag_t{ISIG | ECHO});
  }
}

// A signal that ends the door at once (the BBS's own, a timer, an abort, a fault) still
// undoes the start's set-up of the caller's terminal, so the BBS can draw on row 25 again,
// and gives the line back its own settings, on stdio as on a port the door opened itself.
TEST_F(TavernVisit, ASignalThatEndsTheDoorAtOnceStillGivesTheTerminalBack) {
  struct Row {
    int signal;
    bool port;  // else stdio
  };
  const Row rows[] = {{SIGUSR1, false}, {SIGABRT, false}, {SIGSEGV, true}, {SIGUSR1, true}};
  for (const Row& row : rows) {
#if defined(__SANITIZE_ADDRESS__)
    if (row.signal == SIGSEGV) continue;  // AddressSanitizer keeps SIGSEGV to itself
#endif
    SCOPED_TRACE(std::string(strsignal(row.signal)) + (row.port ? " on a port" : " on stdio"));
    MakeNode("--port 1");
    PtyPair port;
    int terminal = -1;
    if (row.port) {
      door = StartDoorProcess(dir, {"/CP" + dir, "/N1"}, {{"HESTRA_LINE", port.slavePath}});
      terminal = door.master;
      door.master = port.master;
      port.master = -1;  // WaitForExit closes it
    } else {
      door = StartDoorProcess(dir, {"/CP" + dir, "/N1"});
    }
    ASSERT_TRUE(WaitForText(door, kPressAKey)) << door.output;
    ASSERT_EQ(kill(door.pid, row.signal), 0);
    EXPECT_EQ(WaitForExit(door), 128 + row.signal);
    if (terminal >= 0) close(terminal);
    EXPECT_TRUE(door.output.ends_with("\x1b[0m\x1b[r\x1b[?6l")) << door.output;
    EXPECT_EQ(door.settingsAtExit.c_lflag & (ICANON | ECHO | ISIG), tcflag_t{ICANON | ECHO | ISIG});
  }
}

// The signals a process of pid ignores and catches, from /proc/<pid>/status.
struct SignalDispositions {
  std::uint64_t ignored = 0;
  std::uint64_t caught = 0;
};

SignalDispositions DispositionsOf(pid_t pid) {
  SignalDispositions dispositions;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigIgn:"))
      dispositions.ignored = std::stoull(line.substr(7), nullptr, 16);
    if (line.starts_with("SigCgt:")) dispositions.caught = std::stoull(line.substr(7), nullptr, 16);
  }
  return dispositions;
}

bool InSet(std::uint64_t set, int signal) {
  return (set >> (signal - 1) & 1) != 0;
}

// A signal the BBS started the door with ignored stays ignored; the others still end it as
// themselves, the terminal given back.
TEST_F(TavernVisit, ASignalTheBbsIgnoresStaysIgnored) {
  MakeNode("--port 1");
  const int ignoredByTheBbs[] = {SIGUSR2, SIGALRM};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before[2]{};
  for (int i = 0; i < 2; ++i) sigaction(ignoredByTheBbs[i], &ignore, &before[i]);
  door = StartDoorProcess(dir, {"/CP" + dir, "/N1"});
  for (int i = 0; i < 2; ++i) sigaction(ignoredByTheBbs[i], &before[i], nullptr);
  ASSERT_TRUE(WaitForText(door, kPressAKey)) << door.output;
  SignalDispositions dispositions = DispositionsOf(door.pid);
  for (int signal : ignoredByTheBbs) {
    EXPECT_TRUE(InSet(dispositions.ignored, signal)) << strsignal(signal);
    EXPECT_FALSE(InSet(dispositions.caught, signal)) << strsignal(signal);
  }
  EXPECT_TRUE(InSet(dispositions.ignored, SIGXFSZ));
  for (int signal : {SIGUSR1, SIGABRT, SIGSEGV, SIGTERM, SIGHUP, SIGXCPU}) {
    EXPECT_TRUE(InSet(dispositions.caught, signal)) << strsignal(signal);
  }
  ASSERT_EQ(kill(door.pid, SIGUSR2), 0);
  ASSERT_EQ(kill(door.pid, SIGUSR1), 0);
  EXPECT_EQ(WaitForExit(door), 128 + SIGUSR1);
  EXPECT_TRUE(door.output.ends_with("\x1b[0m\x1b[r\x1b[?6l")) << door.output;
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
