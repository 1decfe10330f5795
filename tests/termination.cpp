// SPDX-License-Identifier: MIT
#include "term/termination.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "hestra/door.hpp"
#include "hestra/player.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "player/player_file.hpp"
#include "serial/serial.hpp"
#include "term/color_output.hpp"
#include "term/local_screen.hpp"
#include "tests/node_fixture.hpp"
#include "tests/support.hpp"

using namespace hestra;

// Runs the two ways a door ends, EndDoor and TerminateDoor, against a node on disk and checks what
// each leaves behind: player record, info file, log, screen and serial line. SetUp builds a
// two-player node, loads it as player 2 and keeps copies of both files. The tests then change the
// records in memory, end the run inside EXPECT_ENDS_RUN, which lets the test carry on, and compare
// the files with the copies. Several tests also measure elapsed clock time to prove how long a
// busy file is retried.
class Termination : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    MakeNode(
        "--player 'Ann,gold=5' --player 'Gwen,gold=25,hostByte18=7' --info-player 2 "
        "--time 30 --port 1");
    LoadNode();
    // Taken after LoadNode, so that a later difference can only come from the test body or from
    // the ending it runs.
    playerBefore = ReadFile("PLAYER.DAT");
    infoBefore = ReadFile("INFO.1");
  }
  std::string playerBefore;
  std::string infoBefore;
};

// Each record takes 236 bytes and gold sits at offset 109, so player 2's gold is at 236 + 109 =
// 345. Both 25 and 15 fit in one byte, so everything from offset 346 on must match the earlier
// copy. In the info file, fairy and timeLeft come back as the fourth and fifth lines.
TEST_F(Termination, TheNormalEndSavesTheRecordAndTheInfoFile) {
  playerRecord.gold = 15;
  doorInfo.timeLeft = 17;
  doorInfo.fairy = 1;
  EXPECT_ENDS_RUN(EndDoor(1));
  std::string player = ReadFile("PLAYER.DAT");
  EXPECT_EQ(player.substr(0, 236), playerBefore.substr(0, 236)) << "the other record";
  EXPECT_EQ(player[236 + 109], 15);
  EXPECT_EQ(player.substr(236 + 110), playerBefore.substr(236 + 110));
  EXPECT_EQ(
      ReadFile("INFO.1"),
      "1\r\n3\r\n0\r\nFAIRY YES\r\n17\r\nGwen\r\n0\r\n0\r\n1\r\n0\r\n0\r\nUART\r\n0\r\n0\r\n");
  EXPECT_FALSE(Exists("VELKAR.ERR"));
  EXPECT_FALSE(serialLine.open);
  EXPECT_EQ(std::filesystem::current_path().string() + "/", dir + "/");
}

TEST_F(Termination, WithoutTheSaveFlagNoFileChanges) {
  playerRecord.gold = 15;
  doorInfo.timeLeft = 17;
  // Only the exact value 1 asks for a save; 2 and -1 would catch a check that merely tested for
  // nonzero.
  for (std::int16_t flag : std::initializer_list<std::int16_t>{0, 2, -1}) {
    EXPECT_ENDS_RUN(EndDoor(flag));
    EXPECT_ENDS_RUN(TerminateDoor("Stop", flag));
  }
  EXPECT_EQ(ReadFile("PLAYER.DAT"), playerBefore);
  EXPECT_EQ(ReadFile("INFO.1"), infoBefore);
}

TEST_F(Termination, EndRestoresTheScreen) {
  // Leaves text and a colour other than 7 behind, so blank cells with attribute 7 must come from
  // the ending itself. The two corners stand in for the whole 25 by 80 screen.
  ConsoleSetColor(0x1F);
  ConsoleWrite("left over");
  EXPECT_ENDS_RUN(EndDoor(0));
  EXPECT_EQ(ScreenRow(1), std::string(80, ' '));
  EXPECT_EQ(CellAt(1, 1).attribute, 7);
  EXPECT_EQ(CellAt(25, 80).attribute, 7);
}

// Month, day and time are padded to two digits, and the message follows the 19-character stamp
// with no separator. An empty message still yields a stamped line.
TEST_F(Termination, TheLogLineIsDateHyphenTimeAndMessage) {
  SetManualClock(1996, 3, 7, 14, 5, 9);
  EXPECT_ENDS_RUN(TerminateDoor("Carrier Lost!!, Terminating...", 0));
  SetManualClock(2001, 12, 31, 23, 59, 58);
  EXPECT_ENDS_RUN(TerminateDoor("", 0));
  EXPECT_EQ(ReadFile("VELKAR.ERR"),
            "03-07-1996-14:05:09Carrier Lost!!, Terminating...\r\n12-31-2001-23:59:58\r\n");
}

TEST_F(Termination, TheSysopHearsABeepAndTheCallerGetsNothing) {
  EXPECT_ENDS_RUN(TerminateDoor("Something broke!!!, Terminating...", 0));
  // Asserted rather than expected, because the next lines index the first beep.
  ASSERT_EQ(testConsole.beeps.size(), 1u);
  EXPECT_EQ(testConsole.beeps[0].frequency, 3000);
  EXPECT_EQ(testConsole.beeps[0].ticks, 18);
  EXPECT_TRUE(OnlyTheHandBack(SentText())) << SentText();
}

// What decides the hand-back is terminalSetUp together with a live carrier, not ansi: the third
// case has ansi off and still gets the sequence. The expected position follows from the text
// written: two line ends lead to row 3, and the five letters of "three" leave the cursor in column
// 6.
TEST_F(Termination, EveryEndWithALineHandsTheTerminalBackWithTheCursorWhereItWas) {
  struct Case {
    std::string name;
    std::int16_t ansi;
    bool terminalSetUp;
    bool carrierLost;
    std::string handedBack;
  };
  const Case cases[] = {
      {"ansi", kTrue, true, false, std::string(kHandBack) + "\x1b[3;6H"},
      {"no ansi", kFalse, false, false, ""},
      {"no ansi, but the probe's answer set the terminal up", kFalse, true, false,
       std::string(kHandBack) + "\x1b[3;6H"},
      {"the caller gone", kTrue, true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole table, so each case has to clear what the previous ending left
    // before setting its own fields.
    ResetRunState();
    doorInfo.ansi = c.ansi;
    doorInfo.terminalSetUp = c.terminalSetUp;
    InitLocalScreen();
    OutputPiece("one\r\ntwo\r\nthree");
    UpdateCursor();
    // Drops what the drawing sent, so that SentText holds only the bytes of the ending.
    testLine.sent.clear();
    serialLine.carrierLost = c.carrierLost;
    EXPECT_ENDS_RUN(EndDoor(0));
    EXPECT_EQ(SentText(), c.handedBack);
  }
}

TEST_F(Termination, TheLogGoesToTheKitDirectoryOnlyWithItsMarker) {
  std::filesystem::create_directories(Path("igm"));
  doorInfo.kitDir = "C:\\IGM\\";
  EXPECT_ENDS_RUN(TerminateDoor("first", 0));
  EXPECT_EQ(LastLogLine(), "12-22-2026-12:00:00first");
  // The marker's presence is enough, as the file is empty. The second stamp is one second later
  // because the first ending paused for that long.
  WriteFile("igm/VELKAR1.DAT", "");
  EXPECT_ENDS_RUN(TerminateDoor("second", 0));
  EXPECT_EQ(LastLogLine("igm"), "12-22-2026-12:00:01second");
  EXPECT_EQ(LastLogLine(), "12-22-2026-12:00:00first");
}

TEST_F(Termination, BeforeTheConfigurationTheDirectoryStays) {
  std::filesystem::create_directories(Path("cfg"));
  std::filesystem::current_path(Path("cfg"));
  doorInfo = {};
  EXPECT_ENDS_RUN(TerminateDoor("DoorName or version not defined!!!, Terminating...", 0));
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(Path("cfg")));
  EXPECT_EQ(LastLogLine("cfg"),
            "12-22-2026-12:00:00DoorName or version not defined!!!, Terminating...");
}

// Comparing the whole log proves that the failure was reported once: a second attempt to save from
// within the error's own ending would add another line.
TEST_F(Termination, AnErrorInsideTheSaveEndsWithoutSavingAndDoesNotLoop) {
  loadedPlayerName = "Olaf";  // in no record: the save fails with error 5
  doorInfo.timeLeft = 17;
  EXPECT_ENDS_RUN(EndDoor(1));
  EXPECT_EQ(ReadFile("PLAYER.DAT"), playerBefore);
  EXPECT_EQ(ReadFile("INFO.1"), infoBefore);
  EXPECT_EQ(ReadFile("VELKAR.ERR"), "12-22-2026-12:00:00Program error #5, Terminating...\r\n");
}

// The player record is written before the info file, so error 62 comes too late to undo the new
// gold. Three lines are too few to hold the time, which belongs on the fifth.
TEST_F(Termination, AnInfoFileWithTooFewLinesIsLeftAsItWas) {
  WriteFile("INFO.1", "1\r\n3\r\n0\r\n");
  playerRecord.gold = 15;
  EXPECT_ENDS_RUN(EndDoor(1));
  EXPECT_EQ(ReadFile("INFO.1"), "1\r\n3\r\n0\r\n");
  EXPECT_EQ(LastLogLine(), "12-22-2026-12:00:00Program error #62, Terminating...");
  EXPECT_EQ(ReadFile("PLAYER.DAT")[236 + 109], 15) << "the record was saved first";
}

TEST_F(Termination, ALogThatCannotBeOpenedStillEndsTheRun) {
  WriteFile("VELKAR.ERR", "");
  ASSERT_TRUE(HoldTestLock(Path("VELKAR.ERR"), TestLockKind::FlockExclusive, kHeldForGood));
  std::int64_t start = MonotonicMillis();
  EXPECT_ENDS_RUN(TerminateDoor("Stop", 0));
  // Six seconds of retries plus the one-second pause that ends a run with a message.
  EXPECT_EQ(MonotonicMillis() - start, 6000 + 1000)
      << "retried as every shared open, then given up";
  ReleaseAllTestLocks();

  std::filesystem::remove(Path("VELKAR.ERR"));
  std::filesystem::create_directories(Path("VELKAR.ERR"));  // a directory: never opens
  start = MonotonicMillis();
  EXPECT_ENDS_RUN(TerminateDoor("Stop", 0));
  EXPECT_EQ(MonotonicMillis() - start, 1000) << "no wait: a directory is no busy file";

  doorInfo.kitDir = "Q:\\";  // an unmapped drive
  WriteFile("VELKAR.ERR/x", "");
  EXPECT_ENDS_RUN(TerminateDoor("Again", 1));
  EXPECT_NE(ReadFile("PLAYER.DAT"), "") << "the run still ends, with its save";
}

// A log whose last line was left without its line end gets the next line on a line of its own.
TEST_F(Termination, TheLogsNextLineStartsALineOfItsOwn) {
  // Each pair holds the old log and what must be added before the new stamp. Only the missing part
  // of the line end is supplied, so a lone carriage return gets just a line feed.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"an old line\r\n", ""}, {"an old line", "\r\n"}, {"an old line\r", "\n"}};
  for (const auto& [before, between] : cases) {
    WriteFile("VELKAR.ERR", before);
    EXPECT_ENDS_RUN(TerminateDoor("Stop", 0));
    std::string log = ReadFile("VELKAR.ERR");
    std::size_t kept = before.size() + between.size();
    EXPECT_EQ(log.substr(0, kept), before + between) << before;
    // Skips the 19-character stamp: for "an old line", 11 + 2 + 19 puts the message at 32. The
    // clamp keeps substr from throwing when the log is too short, so the check fails with the log
    // shown.
    EXPECT_EQ(log.substr(std::min(kept + 19, log.size())), "Stop\r\n") << log;
  }
}

// The save's waits and the log's are each their own: the save waits out a busy PLAYER.DAT,
// then the log is given up after its own six.
TEST_F(Termination, ALogGivenUpLeavesTheSaveItsRetries) {
  WriteFile("VELKAR.ERR", "");
  ASSERT_TRUE(HoldTestLock(Path("VELKAR.ERR"), TestLockKind::FlockExclusive, kHeldForGood));
  playerRecord.gold = 15;
  std::int64_t start = MonotonicMillis();
  // This lock lets go after three seconds, while the log's lock stays. If both files drew on one
  // six-second allowance, the total would be 7000 instead of 10000.
  ASSERT_TRUE(HoldTestLock(Path("PLAYER.DAT"), TestLockKind::PosixWrite, start + 3000));
  EXPECT_ENDS_RUN(TerminateDoor("Carrier Lost!!, Terminating...", 1));
  EXPECT_EQ(MonotonicMillis() - start, 3000 + 6000 + 1000)
      << "the save's three waits, the log's six, then the pause";
  EXPECT_EQ(ReadFile("PLAYER.DAT")[236 + 109], 15);
}

// The line of an end that saves is written only once the save is made: a save that fails
// leaves its own failure's line, never the one that claims the save.
TEST_F(Termination, TheLineOfASavingEndFollowsTheSave) {
  playerRecord.gold = 15;
  ASSERT_TRUE(HoldTestLock(Path("PLAYER.DAT"), TestLockKind::FlockExclusive, kHeldForGood));
  EXPECT_ENDS_RUN(TerminateDoor("Carrier Lost!!, Terminating...", 1));
  ReleaseAllTestLocks();
  std::string log = ReadFile("VELKAR.ERR");
  EXPECT_EQ(log.find("Carrier Lost!!"), std::string::npos) << log;
  EXPECT_NE(log.find("File access error #70"), std::string::npos) << log;
  // The byte still holds the 25 that the fixture gave Gwen.
  EXPECT_NE(ReadFile("PLAYER.DAT")[236 + 109], 15);
}
