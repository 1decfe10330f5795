// SPDX-License-Identifier: MIT
#include "visit/startup.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "hestra/door.hpp"
#include "hestra/player.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/node_lock.hpp"
#include "platform/settings.hpp"
#include "serial/serial.hpp"
#include "term/key_input.hpp"
#include "term/termination.hpp"
#include "testing/fault_seam.hpp"
#include "testing/syslog_capture.hpp"
#include "testing/test_locks.hpp"
#include "testing/test_process.hpp"
#include "tests/node_fixture.hpp"
#include "tests/support.hpp"

using namespace hestra;

namespace {

TEST(CommandTailTest, GivesTheDirectoryNodeAndSwitches) {
  struct Case {
    std::vector<std::string> arguments;
    std::string configDir, configFile;
    std::int16_t node, handshake, debug;
  };
  const Case cases[] = {
      {{"/CPC:\\LORD", "/N1"}, "C:\\LORD", "C:\\LORD\\VELKAR1.DAT", 1, 0, 0},
      {{"/cpc:\\lord", "/n1"}, "C:\\LORD", "C:\\LORD\\VELKAR1.DAT", 1, 0, 0},
      {{"/CPC:\\LORD", "/N12"}, "C:\\LORD", "C:\\LORD\\VELKAR12.DAT", 12, 0, 0},
      {{"/CPC:\\LORD", "/N123"}, "C:\\LORD", "C:\\LORD\\VELKAR12.DAT", 12, 0, 0},
      {{"/CPC:\\LORD", "/NX"}, "C:\\LORD", "C:\\LORD\\VELKAR0.DAT", 0, 0, 0},
      {{"/CPC:\\LORD ", "/N1"}, "C:\\LORD ", "C:\\LORD \\VELKAR1.DAT", 1, 0, 0},
      {{"/CPC:\\LORD", "/DB", "/N1"}, "C:\\LORD /DB", "C:\\LORD /DB\\VELKAR1.DAT", 1, 0, 1},
      {{"/CPC:\\LORD", "/N2", "/HS2", "/DB"}, "C:\\LORD", "C:\\LORD\\VELKAR2.DAT", 2, 2, 1},
      {{"/CPC:\\LORD", "/N2", "/HSx"}, "C:\\LORD", "C:\\LORD\\VELKAR2.DAT", 2, 0, 0},
      {{"/CP/srv/bbs/lord", "/N1"}, "\\SRV\\BBS\\LORD", "\\SRV\\BBS\\LORD\\VELKAR1.DAT", 1, 0, 0},
      {{"/cp/srv/n/lord", "/N1"}, "\\SRV\\N\\LORD", "\\SRV\\N\\LORD\\VELKAR1.DAT", 1, 0, 0},
      {{"/Cp/srv/n/lord", "/n2"}, "\\SRV\\N\\LORD", "\\SRV\\N\\LORD\\VELKAR2.DAT", 2, 0, 0},
      {{"/cP/srv/N/lord", "/N3"}, "\\SRV\\N\\LORD", "\\SRV\\N\\LORD\\VELKAR3.DAT", 3, 0, 0},
      {{"  /CPC:\\LORD", "/N3"}, "C:\\LORD", "C:\\LORD\\VELKAR3.DAT", 3, 0, 0},
  };
  for (const Case& c : cases) {
    ResetRunState();
    processState.arguments = c.arguments;
    std::string configDir, configFile;
    ReadCommandTail(configDir, configFile);
    std::string name = c.arguments[0] + " " + c.arguments[1];
    EXPECT_EQ(configDir, c.configDir) << name;
    EXPECT_EQ(configFile, c.configFile) << name;
    EXPECT_EQ(doorInfo.nodeNumber, c.node) << name;
    EXPECT_EQ(doorInfo.handshake, c.handshake) << name;
    EXPECT_EQ(doorInfo.debug, c.debug) << name;
  }
}

// Holds a door that is ready to start except for its node: a test calls MakeNode with the port and
// ANSI level it needs, scripts the line's input, then calls Start.
class StartDoorTest : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    doorInfo.doorName = "Hestra's Tavern";
    doorInfo.doorVersion = "1.05";
    serialLine.open = false;  // opened by the start
    processState.arguments = {"/CP" + dir, "/N1"};
    // Taken last, so that measured times and scripted answers count from the start itself and not
    // from the set-up.
    start = MonotonicMillis();
  }

  // The caller's terminal answers the cursor position request this long after the start.
  void TerminalAnswersAfter(std::int64_t millis) {
    // ESC [ row ; column R is the terminal's report in reply to ESC [ 6 n. Script times are
    // absolute, so the start is added.
    testLine.script.push_back(ScriptedInput{"\x1b[1;1R", start + millis});
  }

  // Runs the start; the message it ended with, or "" when it returned.
  std::string Start() {
    try {
      StartDoor();
    } catch (const ProcessExit&) {
      // The stamp, as in "12-22-2026-12:00:00", is 19 characters long; cutting it off leaves the
      // message alone.
      return LastLogLine().substr(19);
    }
    return "";
  }

  std::int64_t start = 0;
};

// When the caller's terminal answers the cursor request, and what the start makes of it.
struct ProbeAnswer {
  const char* name;
  // In milliseconds after the start, as is startTakes.
  std::int64_t answerAt;
  std::int16_t ansi;
  std::int64_t startTakes;
  std::vector<std::string> sent;
  std::size_t beeps;
};

class TerminalDetection : public StartDoorTest,
                          public ::testing::WithParamInterface<ProbeAnswer> {};

// The answer counts until the probe's second second is out; the banner's pause takes the
// first. Without one the caller gets a beep and no ANSI.
TEST_P(TerminalDetection, TheAnswerCountsInTheProbesTwoSeconds) {
  const ProbeAnswer& c = GetParam();
  MakeNode("--port 1 --ansi 3");
  TerminalAnswersAfter(c.answerAt);
  ASSERT_EQ(Start(), "");
  EXPECT_EQ(doorInfo.ansi, c.ansi);
  EXPECT_EQ(doorInfo.localMode, 0);
  EXPECT_EQ(SentPieces(), c.sent);
  // An answer is noticed at the end of the second it falls in: one at 1500 ends the start at 2000,
  // one at 2500 at 3000. With none in time the start lasts until 4000, a second beyond the probe's
  // end.
  EXPECT_EQ(MonotonicMillis() - start, c.startTakes);
  ASSERT_EQ(testConsole.beeps.size(), c.beeps);
  // The size was asserted just above, so the first beep is read only in the row that has one.
  if (c.beeps != 0) {
    EXPECT_EQ(testConsole.beeps[0].frequency, 3000);
    EXPECT_EQ(testConsole.beeps[0].ticks, 9);
  }
}

// After the cursor request come the scroll margins, rows 1 to 24, which keep row 25 out of the
// scrolling. Origin mode then makes cursor positions relative to those margins, and the last two
// pieces set white on black and clear the screen. SentPieces is compared piece by piece, so both
// the order and the split matter.
const std::vector<std::string> kAnsiSetUp = {"\x1b[6n", "\x1b[1;24r", "\x1b[?6h", "\x1b[0;40;37m",
                                             "\x1b[2J\x1b[H"};

INSTANTIATE_TEST_SUITE_P(
    Answered, TerminalDetection,
    ::testing::Values(ProbeAnswer{"InTheFirstSecond", 1500, 1, 2000, kAnsiSetUp, 0},
                      ProbeAnswer{"InTheSecondSecond", 2500, 1, 3000, kAnsiSetUp, 0},
                      ProbeAnswer{
                          "InTheThirdSecondTooLate", 3500, 0, 4000, {"\x1b[6n", "\x0c"}, 1}),
    [](const ::testing::TestParamInfo<ProbeAnswer>& test) { return test.param.name; });

TEST_F(StartDoorTest, AStartOnALineTakesThePlayerAndTheNode) {
  MakeNode("--player 'Gwen,long=Gwen the Brave' --port 1 --ansi 3");
  TerminalAnswersAfter(1500);
  ASSERT_EQ(Start(), "");
  EXPECT_EQ(doorInfo.statusLineName.Trimmed(), "Gwen the Brave");
  // The player record keeps the short name, and the status line shows the long one.
  EXPECT_EQ(playerRecord.name.Trimmed(), "Gwen");
  // The file name is joined straight on, so lordDir has to end in its separator.
  EXPECT_EQ(doorInfo.playerFilePath.Trimmed(), doorInfo.lordDir.Trimmed() + "PLAYER.DAT");
  // The command tail holds the directory in upper case with backslashes, so reaching the real one
  // means it was looked up on the host without regard to case.
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(dir));
  EXPECT_NE(ScreenRow(25).find("Hestra's Tavern 1.05"), std::string::npos);
}

// LORD's ASCII level on a terminal that answers: the visit goes on without colour, but
// the terminal it set up is given back at the end.
TEST_F(StartDoorTest, AnAsciiCallersTerminalThatAnswersIsGivenBackAtTheEnd) {
  MakeNode("--port 1 --ansi 1");
  TerminalAnswersAfter(1500);
  ASSERT_EQ(Start(), "");
  EXPECT_EQ(doorInfo.ansi, 0);
  // The margins and origin mode are set as for an ANSI caller, but the colours are left out and a
  // form feed clears the screen.
  const std::vector<std::string> expected = {"\x1b[6n", "\x1b[1;24r", "\x1b[?6h", "\x0c"};
  EXPECT_EQ(SentPieces(), expected);
  // Drops what the start sent, so that the check below sees the ending's bytes alone. With
  // doorInfo.ansi at 0, that field cannot tell the ending that the margins need undoing.
  testLine.sent.clear();
  EXPECT_ENDS_RUN(EndDoor(1));
  EXPECT_TRUE(OnlyTheHandBack(SentText())) << SentText();
}

// A slow line brings the cursor report in two reads, the second after the probe's last look
// (at its second second) and within the escape time: its rest is still no key.
TEST_F(StartDoorTest, ACursorReportSplitOverTheProbesEndIsNoKey) {
  MakeNode("--port 1 --ansi 3");
  testLine.script.push_back(ScriptedInput{"\x1b[", start + 1500});
  testLine.script.push_back(ScriptedInput{"24;80R", start + 2000 + kEscapeTimeMillis - 1});
  testLine.script.push_back(ScriptedInput{"x", start + 2200});
  ASSERT_EQ(Start(), "");
  EXPECT_EQ(doorInfo.ansi, 1);
  std::string key;
  GetKey(key);
  EXPECT_EQ(key, "x");
}

TEST_F(StartDoorTest, ACallerWhoFloodsTheLineDoesNotKeepTheProbeFromItsSeconds) {
  MakeNode("--port 1 --ansi 3");
  // 4 MiB without an escape byte: much input but no answer, so the times and the ANSI result are
  // those of a silent terminal.
  const std::size_t flood = 4 * 1024 * 1024;
  testLine.script.push_back(ScriptedInput{std::string(flood, 'x'), start});
  ASSERT_EQ(Start(), "");
  EXPECT_EQ(MonotonicMillis() - start, 4000);
  EXPECT_EQ(doorInfo.ansi, 0);
  // The difference is what has been received but not yet read, so the flood is kept for later and
  // not thrown away by the probe.
  EXPECT_GT(serialLine.received.size() - serialLine.receivedAt, flood / 2) << "all taken at once";
}

TEST_F(StartDoorTest, LocalModeSendsNothingAndKeepsTheInfoAnsi) {
  MakeNode("--port 0 --ansi 1");
  ASSERT_EQ(Start(), "");
  EXPECT_EQ(doorInfo.localMode, 1);
  // Level 1 means no ANSI here too, as for the caller on a line above; with no terminal to ask,
  // the level decides by itself.
  EXPECT_EQ(doorInfo.ansi, 0);
  EXPECT_TRUE(SentPieces().empty());
  EXPECT_FALSE(serialLine.open);
  // Only the banner's second passes, since there is no probe in local mode.
  EXPECT_EQ(MonotonicMillis() - start, 1000);
}

// A line named for a node that LORD calls local has a caller waiting on it: the start
// ends at once, saying so, rather than play a local visit; an empty HESTRA_LINE names none.
TEST_F(StartDoorTest, ALineNamedBehindPortZeroEndsTheStart) {
  struct Case {
    const char* line;
    std::string message;
  };
  const Case cases[] = {
      {"stdio", "HESTRA_LINE is set but INFO.1 names port 0 (a local visit), Terminating..."},
      {"fd:3", "HESTRA_LINE is set but INFO.1 names port 0 (a local visit), Terminating..."},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // GoogleTest has already set up the fixture for the first row; each later one needs a new node
    // and clock start, and the old ones must be torn down first.
    if (&c != cases) {
      TearDown();
      SetUp();
    }
    MakeNode("--port 0");
    setenv("HESTRA_LINE", c.line, 1);
    // The settings are read from the environment into memory, so a change counts only after this
    // call. For the same reason the variable is removed and the settings are read again before the
    // checks, or later tests would inherit the line.
    ReadSettings();
    std::string ended = Start();
    unsetenv("HESTRA_LINE");
    ReadSettings();
    EXPECT_EQ(ended, c.message);
    EXPECT_EQ(doorInfo.localMode, c.message.empty() ? 1 : 0);
    // A refused start takes the banner's second and the termination's; an accepted local one takes
    // the first alone.
    EXPECT_EQ(MonotonicMillis() - start, c.message.empty() ? 1000 : 2000);  // the banner's pause
    EXPECT_TRUE(SentPieces().empty());
  }
}

TEST_F(StartDoorTest, BannerLinesShowOnTheConsoleOnly) {
  MakeNode("--port 0");
  ASSERT_EQ(Start(), "");
  EXPECT_TRUE(SentPieces().empty());
  // The banner is kept scrambled: its words are not in the binary's text.
  std::ifstream in(HESTRA_BINARY, std::ios::binary);
  std::string binary((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // If the binary could not be opened the string would be empty and the search below would succeed
  // without having looked at anything.
  ASSERT_FALSE(binary.empty());
  EXPECT_EQ(binary.find("door kit for LORD - Linux edition"), std::string::npos);
}

struct StartFailure {
  const char* name;
  std::string makeNode;
  std::vector<std::string> arguments;
  std::string message;
  // Last and with a default, so that rows which remove nothing can leave it out.
  std::string removeFile = "";
};

// GoogleTest finds this by the type's namespace and prints the row's name in failures in place of
// its raw bytes.
void PrintTo(const StartFailure& f, std::ostream* out) {
  *out << f.name;
}

const std::string kConfigNotFound =
    "Configfile NOT FOUND or INVALID CommandLine Parameter!!!, Terminating...";

const StartFailure kStartFailures[] = {
    {"NoConfigSwitch", "", {"/N1"}, "Invalid Path Data on CommandLine!!!, Terminating..."},
    {"NoNodeSwitch", "", {"/CP@"}, "Program error #5, Terminating..."},
    {"EmptyConfigDirectory", "", {"/CP/N1"}, "Program error #5, Terminating..."},
    {"NoConfigFile", "", {"/CP@", "/N1"}, kConfigNotFound, "VELKAR1.DAT"},
    {"OtherNodesConfigFile", "--node 2", {"/CP@", "/N1"}, kConfigNotFound},
    {"SwitchBetweenDirectoryAndNode", "", {"/CP@", "/DB", "/N1"}, kConfigNotFound},
    {"NoPlayerFile",
     "",
     {"/CP@", "/N1"},
     "Invalid configuration file!!!, Terminating...",
     "PLAYER.DAT"},
    {"InfoNamesAnotherPlayer",
     "--player Ann --player Bob --info-player 2",
     {"/CP@", "/N1"},
     "Lord PLAYER.DAT Corrupt!!!, Terminating..."},
    {"FossilAtAnUnknownRate",
     "--port 1 --driver FOSSIL --baud 14400 --ansi 3",
     {"/CP@", "/N1"},
     "Fossil Initialization error!!!, Terminating..."},
};

class StartFailures : public StartDoorTest, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(StartFailures, EndWithTheirMessageAndWriteNothing) {
  const StartFailure& c = GetParam();
  MakeNode(c.makeNode);
  if (!c.removeFile.empty()) std::filesystem::remove(Path(c.removeFile));
  if (c.message.starts_with("Lord")) {
    std::string info = ReadFile("INFO.1");
    std::size_t name = info.find("Bob");
    ASSERT_NE(name, std::string::npos);
    WriteFile("INFO.1", info.replace(name, 3, "Ann"));
  }
  std::string player = ReadFile("PLAYER.DAT");
  std::string info = ReadFile("INFO.1");
  processState.arguments = c.arguments;
  for (std::string& argument : processState.arguments) {
    if (argument == "/CP@") argument = "/CP" + dir;
  }
  EXPECT_EQ(Start(), c.message);
  EXPECT_EQ(ReadFile("PLAYER.DAT"), player);
  EXPECT_EQ(ReadFile("INFO.1"), info);
  EXPECT_EQ(SentText(), "") << "a terminal never set up is sent no reset";
}

// A node lock the system will not give (ENOLCK from flock) refuses the start, touching none of
// the node's files; syslog hears the system's reason.
TEST_F(StartDoorTest, ANodeLockThatCannotBeTakenRefusesTheStart) {
  MakeNode("");
  std::string player = ReadFile("PLAYER.DAT");
  std::string info = ReadFile("INFO.1");
  processState.arguments = {"/CP" + dir, "/N1"};
  SyslogCapture syslog;
  bool heard = StartSyslogCapture(syslog);
  // The configuration's open makes one fcntl call; the lock's flock is the next such call.
  PlanFault(HostStep::Control, 2, ENOLCK);
  int status = -1;
  try {
    StartDoor();
  } catch (const ProcessExit& exit) {
    status = exit.status;
  }
  EXPECT_TRUE(FaultWasMade());
  ClearFault();
  EXPECT_EQ(status, kExitFailed);
  EXPECT_EQ(LastLogLine().substr(19), "Node lock file cannot be used!!!, Terminating...");
  EXPECT_EQ(ReadFile("PLAYER.DAT"), player);
  EXPECT_EQ(ReadFile("INFO.1"), info);
  if (heard) {
    WaitForSyslogLines(syslog, 2, 5000);
    StopSyslogCapture(syslog);
    ASSERT_EQ(syslog.lines.size(), 2u);
    EXPECT_TRUE(syslog.lines[0].ends_with("Node lock file cannot be used!!!, Terminating..."));
    EXPECT_EQ(syslog.lines[1], "node 1: VELKAR1.LCK: flock: " + std::string(strerror(ENOLCK)));
  }
}

// The node maker holds VELKAR.LCK whole while it rewrites PLAYER.DAT: a door started meanwhile
// waits for it as for a busy file before it reads the player, and then holds it shared.
TEST_F(StartDoorTest, ANodeMakerWritingThePlayerFileIsWaitedFor) {
  struct Case {
    std::int64_t heldMillis;
    std::string ended;
    std::int64_t startTakes;  // the banner's pause, the waits and any ending's pause
  };
  const Case cases[] = {
      {2000, "", 1000 + 1000},
      {kHeldForGood, "File access error #70", 1000 + 6000 + 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heldMillis);
    if (&c != cases) {
      TearDown();
      SetUp();
    }
    MakeNode("--port 0");
    std::string player = ReadFile("PLAYER.DAT");
    ASSERT_TRUE(HoldTestLock(Path("VELKAR.LCK"), TestLockKind::FlockExclusive,
                             c.heldMillis == kHeldForGood ? kHeldForGood : start + c.heldMillis));
    EXPECT_EQ(Start(), c.ended);
    ReleaseAllTestLocks();
    EXPECT_EQ(MonotonicMillis() - start, c.startTakes);
    EXPECT_EQ(playerFileLock.descriptor >= 0, c.ended.empty());
    EXPECT_EQ(playerRecord.name.Trimmed(), c.ended.empty() ? "Traveller" : "");
    EXPECT_EQ(ReadFile("PLAYER.DAT"), player);
  }
}

INSTANTIATE_TEST_SUITE_P(StartDoorTest, StartFailures, ::testing::ValuesIn(kStartFailures),
                         [](const ::testing::TestParamInfo<StartFailure>& test) {
                           return std::string(test.param.name);
                         });

// The node's temporary INFO file that a door killed in its write-back left is removed by the
// node's next door once it holds the node; that door's own write-back uses the same name.
TEST_F(StartDoorTest, ATemporaryInfoFileAKilledDoorLeftIsRemoved) {
  MakeNode("");
  WriteFile("INFO$.1", "1\r\n3\r\n");
  ASSERT_EQ(Start(), "");
  EXPECT_GE(nodeLock.descriptor, 0);
  EXPECT_FALSE(Exists("INFO$.1"));
  TraceHostCalls();
  EXPECT_ENDS_RUN(EndDoor(1));
  bool written = false;
  for (const TracedCall& call : hostCallTrace.calls) {
    written = written || (call.step == HostStep::Write && call.path == Path("INFO$.1"));
  }
  ClearFault();
  EXPECT_TRUE(written);
  EXPECT_FALSE(Exists("INFO$.1"));
}

// LORD's files copied from DOS in mixed case, beside many other programs' files: the start
// lists the directory once for all of them, and for the lock files it makes.
TEST_F(StartDoorTest, MixedCaseNodeFilesCostOneListingOfTheirDirectory) {
  MakeNode("");
  for (const auto& [from, to] : {std::pair<const char*, const char*>{"VELKAR1.DAT", "Velkar1.Dat"},
                                 {"INFO.1", "Info.1"},
                                 {"PLAYER.DAT", "Player.Dat"}}) {
    std::filesystem::rename(Path(from), Path(to));
  }
  for (int other = 0; other < 200; ++other) WriteFile("Other" + std::to_string(other) + ".Dat", "");
  auto entries = static_cast<int>(std::distance(std::filesystem::directory_iterator(dir),
                                                std::filesystem::directory_iterator()));
  // A listing's calls: its opendir, a readdir an entry (with "." and ".."), and the one that
  // ends it. (The command line's capitals cost the directory's parent a listing of its own.)
  int calls = 0;
  std::string node = std::filesystem::path(dir).filename().string();
  PlanAction(
      HostStep::ListDirectory, 1,
      [&](const std::string& path) { calls += path.find(node) != std::string::npos ? 1 : 0; },
      std::numeric_limits<int>::max());
  TerminalAnswersAfter(500);
  EXPECT_EQ(Start(), "");
  ClearFault();
  EXPECT_GT(calls, 0);
  EXPECT_LE(calls, 1 + entries + 2 + 1) << "more than one listing";
  EXPECT_EQ(playerRecord.name.Trimmed(), "Traveller");
}

TEST_F(StartDoorTest, AMissingInfoFileIsNamed) {
  MakeNode("");
  std::filesystem::remove(Path("INFO.1"));
  // The directory appears as dir spells it, joined by a backslash, and not in the upper case of
  // the command tail.
  EXPECT_EQ(Start(), dir + "\\INFO.1 NOT FOUND!!!, Terminating...");
}

// The names are checked before the banner and its second, the command line after
// them; the termination then waits a second of its own.
struct BannerSecond {
  const char* name;
  std::string doorName, doorVersion;
  std::vector<std::string> arguments;
  std::string message;
  std::int64_t millis;
};

void PrintTo(const BannerSecond& b, std::ostream* out) {
  *out << b.name;
}

const std::string kNameUndefined = "DoorName or version not defined!!!, Terminating...";

// Every row has a bad command line, /N1 without /CP, yet the first two report the name: that check
// comes first. They take the termination's second only, and the last adds the banner's. A name of
// blanks counts as none.
const BannerSecond kBannerSeconds[] = {
    {"BlankName", "   ", "1.05", {"/N1"}, kNameUndefined, 1000},
    {"NoVersion", "Hestra's Tavern", "", {"/N1"}, kNameUndefined, 1000},
    {"BadCommandLine",
     "Hestra's Tavern",
     "1.05",
     {"/N1"},
     "Invalid Path Data on CommandLine!!!, Terminating...",
     2000},
};

class BannerSeconds : public StartDoorTest, public ::testing::WithParamInterface<BannerSecond> {};

// No MakeNode is needed, as each row ends before the node's files are looked for.
TEST_P(BannerSeconds, LieBetweenTheNameCheckAndTheCommandLine) {
  const BannerSecond& c = GetParam();
  doorInfo.doorName = c.doorName;
  doorInfo.doorVersion = c.doorVersion;
  processState.arguments = c.arguments;
  EXPECT_EQ(Start(), c.message);
  EXPECT_EQ(MonotonicMillis() - start, c.millis);
}

INSTANTIATE_TEST_SUITE_P(StartDoorTest, BannerSeconds, ::testing::ValuesIn(kBannerSeconds),
                         [](const ::testing::TestParamInfo<BannerSecond>& test) {
                           return std::string(test.param.name);
                         });

TEST_F(StartDoorTest, TheInfoNameMatchesWhateverItsCaseAndTrailingBlanks) {
  MakeNode("--player Gwen");
  std::string info = ReadFile("INFO.1");
  // The line end in the search makes sure that a whole line is found; only the four letters are
  // replaced, so the CR LF stays.
  std::size_t name = info.find("Gwen\r\n");
  ASSERT_NE(name, std::string::npos);
  WriteFile("INFO.1", info.replace(name, 4, "gWEN   "));
  EXPECT_EQ(Start(), "");
  // The match does not copy the spelling: the record keeps "Gwen" and not "gWEN".
  EXPECT_EQ(playerRecord.name.Trimmed(), "Gwen");
}

}  // namespace

namespace {

TEST(OpenComPortTest, LockedRatesAndTheFossilDriver) {
  struct Case {
    std::int32_t baud, lockedBaud;
    std::int16_t useFossil, handshake, comIrq;
    std::int32_t baudAfter;
    std::int16_t handshakeAfter, comIrqAfter;
  };
  // A locked rate above 0 replaces the caller's, even a lower one, and -5 is ignored like 0. The
  // FOSSIL rows apply the lock first: 9600 locked at 115200 ends as 0, as 57600 does, while 19200
  // is kept. They also set the handshake to 0 and comIrq to 0x1954, whatever these were.
  const Case cases[] = {
      {2400, 0, 0, 2, 5, 2400, 2, 5},        {2400, 19200, 0, 2, 5, 19200, 2, 5},
      {38400, 1200, 0, 1, 0, 1200, 1, 0},    {2400, -5, 0, 0, 0, 2400, 0, 0},
      {57600, 0, 1, 3, 7, 0, 0, 0x1954},     {19200, 0, 1, 3, 7, 19200, 0, 0x1954},
      {9600, 115200, 1, 0, 0, 0, 0, 0x1954},
  };
  for (const Case& c : cases) {
    ResetRunState();
    // Closed before each row, so that the check for an open line below speaks for this call.
    serialLine.open = false;
    doorInfo.comPort = 1;
    doorInfo.baud = c.baud;
    doorInfo.lockedBaud = c.lockedBaud;
    doorInfo.useFossil = c.useFossil;
    doorInfo.handshake = c.handshake;
    doorInfo.comIrq = c.comIrq;
    OpenComPort();
    EXPECT_EQ(doorInfo.baud, c.baudAfter) << c.baud << " " << c.lockedBaud;
    EXPECT_EQ(doorInfo.handshake, c.handshakeAfter) << c.baud;
    EXPECT_EQ(doorInfo.comIrq, c.comIrqAfter) << c.baud;
    // This holds for the rows whose rate became 0 as well, so an open line alone does not mean
    // that the rate was accepted; a caller has to look at baud.
    EXPECT_TRUE(serialLine.open);
    EXPECT_EQ(serialLine.carrierWatch, 2);
    EXPECT_TRUE(serialLine.carrierHandlerArmed);
  }
}

}  // namespace
