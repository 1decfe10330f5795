// SPDX-License-Identifier: MIT
#include "door/node_info.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "hestra/door.hpp"
#include "hestra/player.hpp"
#include "testing/fault_seam.hpp"
#include "tests/node_fixture.hpp"

using namespace hestra;

// The 14 lines of an INFO file, each one replaceable.
static std::string InfoFile(const std::vector<std::pair<int, std::string>>& changes = {},
                            int lines = 14, const std::string& end = "\r\n") {
  std::string standard[] = {"0", "3", "BBS",  "FAIRY NO", "30",   "Gwen", "x",
                            "y", "0", "2400", "0",        "UART", "m",    "n"};
  for (const auto& [number, text] : changes) standard[number - 1] = text;
  std::string file;
  for (int i = 0; i < lines; ++i) file += standard[i] + end;
  return file;
}

// The door's own temporary name for node 1's INFO file.
static std::string TemporaryName() {
  return "INFO$" + std::to_string(getpid()) + ".1";
}

class NodeInfo : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    doorInfo.lordDir = "C:\\";
    doorInfo.nodeNumber = 1;
  }
};

TEST_F(NodeInfo, ReadingSetsTheRecordNumberAndTheLine) {
  WriteFile(
      "INFO.1",
      InfoFile({{1, "4"}, {5, "45"}, {9, "2"}, {10, "19200"}, {11, "38400"}, {12, "Fossil"}}));
  NodeInfoFile(0);
  EXPECT_EQ(doorInfo.infoPath.Trimmed(), "C:\\INFO.1");
  EXPECT_EQ(InfoFieldsRead(), (InfoFields{5, 1, 0, 45, "Gwen", 2, 19200, 38400, 1}));
}

TEST_F(NodeInfo, EachLineAndItsRule) {
  struct Case {
    int line;
    std::string text;
    std::int16_t DoorInfo::*field;
    std::int16_t expected;
  };
  const Case cases[] = {
      {2, "3", &DoorInfo::ansi, 1},          {2, "2", &DoorInfo::ansi, 0},
      {2, "1", &DoorInfo::ansi, 0},          {2, "2.5", &DoorInfo::ansi, 1},
      {2, "", &DoorInfo::ansi, 0},           {4, "yes", &DoorInfo::fairy, 1},
      {4, "Fairy Yes", &DoorInfo::fairy, 1}, {4, "NO", &DoorInfo::fairy, 0},
      {4, "", &DoorInfo::fairy, 0},          {5, "-3", &DoorInfo::timeLeft, -3},
      {5, "none", &DoorInfo::timeLeft, 0},   {5, "99999", &DoorInfo::timeLeft, 32767},
      {9, "COM1", &DoorInfo::comPort, 0},    {12, "NOFOSSIL", &DoorInfo::useFossil, 1},
      {12, "uart", &DoorInfo::useFossil, 0},
  };
  for (const Case& c : cases) {
    WriteFile("INFO.1", InfoFile({{c.line, c.text}}));
    doorInfo.*c.field = 77;
    NodeInfoFile(0);
    EXPECT_EQ(doorInfo.*c.field, c.expected) << c.line << " [" << c.text << "]";
  }
}

TEST_F(NodeInfo, TheRecordNumberCountsFromZero) {
  const std::pair<std::string, std::int16_t> cases[] = {{"0", 1},  {"7", 8},         {"", 1},
                                                        {"-1", 0}, {"99999", 32767}, {"1.5", 3}};
  for (const auto& [line, number] : cases) {
    WriteFile("INFO.1", InfoFile({{1, line}}));
    NodeInfoFile(0);
    EXPECT_EQ(playerRecord.recordNumber, number) << line;
  }
}

TEST_F(NodeInfo, AMissingFileOrTooFewLinesEndsTheRunWritingNothing) {
  EXPECT_ENDS_RUN(NodeInfoFile(0));
  EXPECT_EQ(LastLogLine().substr(19), "C:\\INFO.1 NOT FOUND!!!, Terminating...");

  WriteFile("INFO.1", InfoFile({}, 13));
  EXPECT_ENDS_RUN(NodeInfoFile(0));
  EXPECT_EQ(LastLogLine().substr(19), "Program error #62, Terminating...");

  EXPECT_ENDS_RUN(NodeInfoFile(1));
  EXPECT_EQ(ReadFile("INFO.1"), InfoFile({}, 13));
}

TEST_F(NodeInfo, TheWriteBackUpdatesTheFairyAndTheTimeAndKeepsTheRest) {
  std::string garbage = std::string("\x01\x7f\xff\x1b[0m", 7) + std::string(3000, 'g');
  WriteFile("info.1", InfoFile({{3, garbage}, {4, "fairy yes"}, {5, "30"}}, 14, "\n") +
                          "line 15\r\nline 16\r\n");
  doorInfo.fairy = 0;
  doorInfo.timeLeft = -2;
  NodeInfoFile(1);
  EXPECT_EQ(ReadFile("info.1"), InfoFile({{3, garbage}, {4, "FAIRY NO"}, {5, "-2"}}));
  EXPECT_FALSE(Exists("INFO.1"));
  EXPECT_FALSE(Exists(TemporaryName()));

  doorInfo.fairy = 1;
  doorInfo.timeLeft = 12;
  NodeInfoFile(1);
  EXPECT_EQ(ReadFile("info.1"), InfoFile({{3, garbage}, {4, "FAIRY YES"}, {5, "12"}}));
}

TEST_F(NodeInfo, TheWriteBackNeverLeavesTheNodeWithoutItsFile) {
  WriteFile("INFO.1", InfoFile());
  std::filesystem::create_directories(Path(TemporaryName()));  // the temporary cannot be made
  doorInfo.timeLeft = 5;
  EXPECT_ENDS_RUN(NodeInfoFile(1));
  EXPECT_EQ(ReadFile("INFO.1"), InfoFile());
}

// The new file goes out in one write, whatever its lines hold.
TEST_F(NodeInfo, TheWriteBackWritesTheNewFileInOneWrite) {
  WriteFile("INFO.1", InfoFile({{3, std::string(3000, 'g')}}));
  doorInfo.timeLeft = 12;
  PlanFault(HostStep::Write, 2, EIO);
  EXPECT_EQ(NodeInfoFile(1), 0);
  EXPECT_FALSE(FaultWasMade()) << "a second write";
  EXPECT_EQ(ReadFile("INFO.1"), InfoFile({{3, std::string(3000, 'g')}, {5, "12"}}));
}

// A write the trap lets pass (here one whose file was not there, error 53) leaves the
// temporary without its lines: it must not take the INFO file's place.
TEST_F(NodeInfo, AWriteBackWithASkippedWriteLeavesTheInfoFileAsItWas) {
  WriteFile("INFO.1", InfoFile());
  doorInfo.timeLeft = 12;
  PlanFault(HostStep::Write, 1, ENOENT);
  EXPECT_EQ(NodeInfoFile(1), 53);
  EXPECT_EQ(doorInfo.retryCount, 1) << "the write was skipped after one wait";
  EXPECT_EQ(ReadFile("INFO.1"), InfoFile());
  EXPECT_FALSE(Exists(TemporaryName())) << "the half-written temporary is removed";
}

// The temporary's open fails once it has made the file (its fstat): the file goes with the run.
TEST_F(NodeInfo, ATemporaryWhoseOpenFailsAfterItIsMadeIsRemoved) {
  WriteFile("INFO.1", InfoFile());
  PlanFault(HostStep::Status, 2, EIO);
  EXPECT_ENDS_RUN(NodeInfoFile(1));
  EXPECT_TRUE(FaultWasMade());
  ClearFault();
  EXPECT_EQ(ReadFile("INFO.1"), InfoFile());
  EXPECT_FALSE(Exists(TemporaryName()));
}

// The file size limit (ulimit -f) is met before the write that would pass it: the temporary
// holds nothing, the INFO file stays, and the run ends with a full disk.
TEST_F(NodeInfo, AFileSizeLimitEndsTheWriteBackWithError61) {
  WriteFile("INFO.1", InfoFile());
  doorInfo.timeLeft = 12;
  struct rlimit before {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  struct rlimit limit = before;
  limit.rlim_cur = InfoFile().size() - 3;  // no room for the last line
  auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  EXPECT_ENDS_RUN(NodeInfoFile(1));
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_EQ(ReadFile("INFO.1"), InfoFile());
  EXPECT_FALSE(Exists(TemporaryName())) << "no half-written temporary is left";
  EXPECT_EQ(LastLogLine(), "12-22-2026-12:00:00Program error #61, Terminating...");
}

// The new INFO file gets the old one's permission bits, set through the open files; a
// set-user, set-group or sticky bit on the old one is not carried over.
TEST_F(NodeInfo, TheWriteBackKeepsTheInfoFilesPermissions) {
  const std::pair<unsigned, unsigned> modes[] = {
      {0640, 0640}, {0600, 0600}, {06755, 0755}, {01666, 0666}};
  for (auto [before, after] : modes) {
    SCOPED_TRACE(before);
    WriteFile("INFO.1", InfoFile());
    std::filesystem::permissions(Path("INFO.1"), std::filesystem::perms(before));
    doorInfo.timeLeft = 12;
    EXPECT_EQ(NodeInfoFile(1), 0);
    EXPECT_EQ(ReadFile("INFO.1"), InfoFile({{5, "12"}}));
    EXPECT_EQ(std::filesystem::status(Path("INFO.1")).permissions(), std::filesystem::perms(after));
  }
}

// The new INFO file keeps the old one's group where the door may give it: root may give any.
TEST_F(NodeInfo, TheWriteBackKeepsTheInfoFilesGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only root gives a group it is not in";
  WriteFile("INFO.1", InfoFile());
  const gid_t group = getegid() + 4242;
  ASSERT_EQ(chown(Path("INFO.1").c_str(), static_cast<uid_t>(-1), group), 0);
  EXPECT_EQ(NodeInfoFile(1), 0);
  struct stat status {};
  ASSERT_EQ(stat(Path("INFO.1").c_str(), &status), 0);
  EXPECT_EQ(status.st_gid, group);
}
