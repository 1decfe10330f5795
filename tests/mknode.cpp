// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <sys/wait.h>

#include "door/node_config.hpp"
#include "door/node_info.hpp"
#include "hestra/door.hpp"
#include "hestra/player.hpp"
#include "player/player_file.hpp"
#include "tests/node_fixture.hpp"

using namespace hestra;

using MakeNodeTool = NodeTest;

// Runs the tool through the shell, so quotes inside arguments are parsed there. Returns the exit
// status, or -1 when there was no normal exit, a value that matches neither the 0 nor the 1 the
// tests expect.
static int RunNodeMaker(const std::string& arguments) {
  std::string command = std::string(HESTRA_MKNODE) + " " + arguments + " >/dev/null 2>&1";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(MakeNodeTool, AWholeNodeInOneCommand) {
  // Ann comes first and Gwen second, so --info-player 2 has to pick Gwen; a tool that always took
  // the first player would fail the checks below.
  MakeNode(
      "--node 3 --player 'Ann,level=2' "
      "--player 'Gwen,level=5,gold=25,bank=1000,hp=7,maxhp=30,defense=12,strength=14,"
      "weapon=Short Sword,weaponNumber=2,armor=Leather Vest,armorNumber=3,turns=9,"
      "exp=1234,long=Gwen of Hestra,hostByte18=200,hostText5=abc' "
      "--info-player 2 --ansi 1 --fairy --time 45 --port 2 --baud 19200 "
      "--locked-baud 38400 --driver FOSSIL --irq 5");
  ReadNodeConfig(dir + "/VELKAR3.DAT");
  EXPECT_EQ(doorInfo.lordDir.Trimmed(), dir + "\\");
  EXPECT_EQ(doorInfo.kitDir.Trimmed(), dir + "\\");
  EXPECT_EQ(doorInfo.comIrq, 5);

  doorInfo.nodeNumber = 3;
  NodeInfoFile(0);
  // The name comes from the chosen player, while 45, 19200 and 38400 come straight from --time,
  // --baud and --locked-baud.
  EXPECT_EQ(InfoFieldsRead(), (InfoFields{2, 0, 1, 45, "Gwen", 2, 19200, 38400, 1}));

  doorInfo.playerFilePath = doorInfo.lordDir.Trimmed() + "PLAYER.DAT";
  // This test never sets recordNumber itself. It uses what the calls above left there, and the
  // name check that follows shows it leads to the second player.
  PlayerRecordAccess(2, "", playerRecord.recordNumber);
  EXPECT_EQ(playerRecord.name.Trimmed(), "Gwen");
  EXPECT_EQ(playerRecord.longName.Trimmed(), "Gwen of Hestra");
  EXPECT_EQ(playerRecord.level, 5);
  EXPECT_EQ(playerRecord.gold, 25);
  EXPECT_EQ(playerRecord.bank, 1000);
  EXPECT_EQ(playerRecord.hitPoints, 7);
  EXPECT_EQ(playerRecord.maxHitPoints, 30);
  EXPECT_EQ(playerRecord.defense, 12);
  EXPECT_EQ(playerRecord.strength, 14);
  EXPECT_EQ(playerRecord.weaponName.Trimmed(), "Short Sword");
  EXPECT_EQ(playerRecord.weaponNumber, 2);
  EXPECT_EQ(playerRecord.armorName.Trimmed(), "Leather Vest");
  EXPECT_EQ(playerRecord.armorNumber, 3);
  EXPECT_EQ(playerRecord.turnsLeft, 9);
  EXPECT_EQ(playerRecord.experience, 1234);
  // 200 does not fit a signed byte, so this fails if the value comes back sign-extended as -56.
  EXPECT_EQ(playerRecord.hostByte18, 200);
  EXPECT_EQ(playerRecord.hostText5.Trimmed(), "abc");
  // Two records of 236 bytes make 472, which leaves no room for a header or padding.
  EXPECT_EQ(ReadFile("PLAYER.DAT").size(), 2u * 236);
}

TEST_F(MakeNodeTool, DefaultsMakeALocalNodeWithOnePlayer) {
  MakeNode();
  EXPECT_EQ(
      ReadFile("INFO.1"),
      "0\r\n3\r\n0\r\nFAIRY NO\r\n30\r\nTraveller\r\n0\r\n0\r\n0\r\n0\r\n0\r\nUART\r\n0\r\n0\r\n");
  // Two directory lines, four empty lines and a 0, each ended by CR LF. The directory keeps its
  // host path and only gains a closing backslash.
  EXPECT_EQ(ReadFile("VELKAR1.DAT"), dir + "\\\r\n" + dir + "\\\r\n\r\n\r\n\r\n\r\n0\r\n");
  LoadNode();
  EXPECT_EQ(playerRecord.name.Trimmed(), "Traveller");
  EXPECT_EQ(playerRecord.level, 1);
  EXPECT_EQ(doorInfo.localMode, 1);
}

TEST_F(MakeNodeTool, DosDirectoriesAndTheKitMarker) {
  // The single quotes keep the shell from eating the backslashes. Drive C: stands for the test's
  // directory here, which is why the marker is looked for under IGM there.
  MakeNode("--lord-dir 'C:\\' --kit-dir 'C:\\IGM\\' --kit-marker");
  // The first line is 3 characters plus CR LF, the second 7 plus CR LF: 5 + 9 = 14.
  EXPECT_EQ(ReadFile("VELKAR1.DAT").substr(0, 14), "C:\\\r\nC:\\IGM\\\r\n");
  EXPECT_TRUE(Exists("IGM/VELKAR1.DAT"));
}

TEST_F(MakeNodeTool, TheMarkerInTheNodesOwnDirectoryIsItsConfigurationFile) {
  // Without --kit-dir both directories are the same, so marker and configuration share one path.
  // Making the marker must not empty or replace the configuration.
  MakeNode("--kit-marker");
  EXPECT_EQ(ReadFile("VELKAR1.DAT"), dir + "\\\r\n" + dir + "\\\r\n\r\n\r\n\r\n\r\n0\r\n");
}

TEST_F(MakeNodeTool, RefusesWhatItCannotWrite) {
  // Each row should fail for its own reason: 256 is one more than a byte holds, and --info-player
  // 2 fails because only the one default player exists.
  const char* refused[] = {
      "",
      "DIR --player 'Ann,nosuch=1'",
      "DIR --player 'Ann,level=high'",
      "DIR --player 'Ann,hostByte1=256'",
      "DIR --player ',level=1'",
      "DIR --player 'Ann,level'",
      "DIR --info-player 2",
      "DIR --node",
      "DIR --node -1",
      "DIR --node 0",
      "DIR --node 100",
      "DIR --time 12x",
      "DIR --frobnicate",
      "DIR OTHER",
      "DIR/a-directory-name-much-longer-than-thirty-characters",
  };
  for (const char* arguments : refused) {
    std::string line = arguments;
    std::size_t at = line.find("DIR");
    // The empty row has no DIR and goes through unchanged, which tests a call with no directory at
    // all.
    if (at != std::string::npos) line.replace(at, 3, dir + "/n");
    EXPECT_EQ(RunNodeMaker(line), 1) << arguments;
  }
  // One check after the loop covers all rows: had a refused call made the directory before giving
  // up, it would still be there.
  EXPECT_FALSE(Exists("n"));
  EXPECT_EQ(RunNodeMaker("--help"), 0);
}

// The door reads a node number of two digits at most.
TEST_F(MakeNodeTool, SaysWhichNodeNumbersItTakes) {
  // RunNodeMaker throws the message away, so this command keeps stderr itself. The err file lies
  // beside n, not in it, so that n can still be shown not to exist.
  std::string command = std::string(HESTRA_MKNODE) + " " + dir + "/n --node 100 2>" + dir + "/err";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(ReadFile("err"),
            "hestra-mknode: --node takes a whole number from 1 to 99, not \"100\"\n");
  EXPECT_FALSE(Exists("n"));
}

// One row of the failure table. The name becomes part of the test's name, so it must be unique and
// made of letters, digits or underscores.
struct UnwritableNode {
  const char* name;
  const char* setUp;      // shell commands run in the test's directory first
  const char* arguments;  // DIR stands for the test's directory
  const char* named;      // the path the message must name, under the test's directory
};

class MakeNodeFailure : public NodeTest, public ::testing::WithParamInterface<UnwritableNode> {};

static std::string WithDirectory(std::string text, const std::string& dir) {
  for (std::size_t at = text.find("DIR"); at != std::string::npos; at = text.find("DIR", at)) {
    text.replace(at, 3, dir);
    // Steps over the inserted text, so a directory whose own path contains DIR is not replaced
    // again without end.
    at += dir.size();
  }
  return text;
}

// A tool's failure: exit 1 at once, the path named, nothing written through a link or in the
// directory it was started from.
TEST_P(MakeNodeFailure, ExitsAtOnceNamingThePath) {
  const UnwritableNode& row = GetParam();
  // Several rows link to this file; finding it unchanged afterwards proves that nothing was
  // written through the link.
  WriteFile("outside", "outside\n");
  // The steps are joined with &&, so setUp cannot be empty; a row with nothing to prepare uses
  // "true". A ulimit set there is inherited by the tool, and only the tool's output goes to out
  // and err.
  std::string command = "cd " + dir + " && " + row.setUp + " && " + HESTRA_MKNODE + " " +
                        WithDirectory(row.arguments, dir) + " >out 2>err";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << command;
  EXPECT_EQ(WEXITSTATUS(status), 1) << command;
  std::string message = ReadFile("err");
  // Searching backwards from position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(message.rfind("hestra-mknode: ", 0), 0u) << message;
  EXPECT_NE(message.find(WithDirectory(row.named, dir)), std::string::npos) << message;
  EXPECT_EQ(ReadFile("out"), "");
  EXPECT_EQ(ReadFile("outside"), "outside\n");
  EXPECT_FALSE(Exists("VELKAR.ERR"));
}

// The FIFO rows matter because a plain open for writing would wait for a reader and hang the test.
// In the size row six players need 6 * 236 = 1416 bytes, more than one block whether the shell
// counts 512 or 1024 bytes.
INSTANTIATE_TEST_SUITE_P(
    Rows, MakeNodeFailure,
    ::testing::Values(
        UnwritableNode{"DirectoryIsAFile", "touch n", "DIR/n", "DIR/n"},
        UnwritableNode{"ParentIsAFile", "touch f", "DIR/f/n", "DIR/f/n"},
        UnwritableNode{"PlayerFileIsADirectory", "mkdir -p n/PLAYER.DAT", "DIR/n",
                       "DIR/n/PLAYER.DAT"},
        UnwritableNode{"PlayerFileIsALink", "mkdir n && ln -s ../outside n/PLAYER.DAT", "DIR/n",
                       "DIR/n/PLAYER.DAT"},
        UnwritableNode{"InfoFileIsAFifo", "mkdir n && mkfifo n/INFO.1", "DIR/n", "DIR/n/INFO.1"},
        UnwritableNode{"InfoFileIsALinkToNothing", "mkdir n && ln -s ../nothing n/INFO.2",
                       "DIR/n --node 2", "DIR/n/INFO.2"},
        UnwritableNode{"ConfigFileIsALink", "mkdir n && ln -s ../outside n/VELKAR1.DAT", "DIR/n",
                       "DIR/n/VELKAR1.DAT"},
        UnwritableNode{"PlayerFileOverTheSizeLimit", "ulimit -f 1",
                       "DIR/n --player A --player B --player C --player D --player E "
                       "--player F",
                       "DIR/n/PLAYER.DAT"},
        UnwritableNode{"LockFileIsAHardLink",
                       "mkdir n && touch n/other && ln n/other n/VELKAR1.LCK", "DIR/n",
                       "DIR/n/VELKAR1.LCK: it has a second name (a hard link)"},
        UnwritableNode{"LockFileIsALink", "mkdir n && ln -s ../outside n/VELKAR1.LCK", "DIR/n",
                       "DIR/n/VELKAR1.LCK: it is a symbolic link"},
        UnwritableNode{"LockFileIsAFifo", "mkdir n && mkfifo n/VELKAR1.LCK", "DIR/n",
                       "DIR/n/VELKAR1.LCK: it is not a regular file"},
        UnwritableNode{"PlayerFileLockIsALink", "mkdir n && ln -s ../outside n/VELKAR.LCK", "DIR/n",
                       "DIR/n/VELKAR.LCK: it is a symbolic link"},
        UnwritableNode{"PlayerFileLockIsADirectory", "mkdir -p n/VELKAR.LCK", "DIR/n",
                       "DIR/n/VELKAR.LCK: it is not a regular file"},
        UnwritableNode{"KitDirectoryUnderAFile", "touch f",
                       "DIR/n --kit-dir 'C:\\f\\IGM\\' --kit-marker", "DIR/f/IGM"},
        UnwritableNode{"KitDirectoryOnAnUnmappedDrive", "true",
                       "DIR/n --kit-dir 'Q:\\IGM\\' --kit-marker", "Q:\\IGM\\"}),
    [](const ::testing::TestParamInfo<UnwritableNode>& test) { return test.param.name; });

// The drive has to be checked before any output is made; otherwise a failed call would leave a
// node without its marker.
TEST_F(MakeNodeTool, NothingIsMadeWhenTheKitsDriveIsNotMapped) {
  EXPECT_EQ(RunNodeMaker(dir + "/n --kit-dir 'Q:\\' --kit-marker"), 1);
  EXPECT_FALSE(Exists("n"));
}
