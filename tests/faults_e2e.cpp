// The real door, the caller on a pty, ended from outside in the middle of a visit: killed
// outright, hung up on by the BBS (SIGHUP), or stopped by it (SIGTERM).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/door_process.hpp"

namespace {

namespace fs = std::filesystem;

class KilledVisit : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/hestra-kill-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    ASSERT_EQ(RunCommand(std::string(HESTRA_MKNODE) + " " + dir +
                         " --port 1 --time 30 --player 'Ann,gold=3'"
                         " --player 'Gwen,level=3,gold=45,hp=7,maxhp=31,turns=10'"
                         " --player 'Bert,gold=99' --info-player 2 >/dev/null"),
              0);
    playerBefore = File("PLAYER.DAT");
    infoBefore = File("INFO.1");
  }
  void TearDown() override {
    if (door.pid > 0 && door.exitStatus < 0) WaitForExit(door, 100);
    fs::remove_all(dir);
  }

  // Plays up to the menu after a paid meal: the visit has changed the record in memory
  // (hit points at their maximum, 10 gold less) and nothing has been written yet.
  // False when the door never spoke on its line.
  bool PlayToTheMenuAfterAMeal() {
    door = StartDoorProcess(dir, {"/CP" + dir, "/N1"});
    if (!WaitForText(door, "\x1b[6n", 5000)) return false;
    const std::pair<const char*, const char*> steps[] = {{kPressAKey, "x"}, {kTravelMenu, "y"},
                                                         {kPressAKey, "x"}, {kFirstMenu, "a"},
                                                         {kPressAKey, "x"}, {kMenu, ""}};
    for (const auto& [waitFor, key] : steps) {
      if (!WaitForText(door, waitFor)) {
        ADD_FAILURE() << "never saw \"" << waitFor << "\"; got:\n" << door.output;
        return false;
      }
      SendKeys(door, key);
    }
    return true;
  }

  std::string File(const std::string& name) const { return ReadFileBytes(dir + "/" + name); }

  // The file as the visit leaves it: Gwen (record 2) healed and 10 gold lighter.
  std::string PlayerAfterTheMeal() const {
    std::string bytes = playerBefore;
    bytes[236 + kHitPoints] = 31;
    bytes[236 + kGold] = 35;
    return bytes;
  }

  void ExpectSavedWithTheLogLine(const std::string& message) {
    EXPECT_EQ(WaitForExit(door), 0);
    EXPECT_TRUE(File("PLAYER.DAT") == PlayerAfterTheMeal()) << "the record is saved";
    std::vector<std::string> info = Lines(File("INFO.1"));
    std::vector<std::string> before = Lines(infoBefore);
    ASSERT_EQ(info.size(), 14u);
    EXPECT_TRUE(info[4] == "30" || info[4] == "29") << info[4];
    for (std::size_t line : {0u, 1u, 2u, 3u, 5u, 8u, 9u, 10u, 11u, 12u, 13u}) {
      EXPECT_EQ(info[line], before[line]) << "line " << line + 1;
    }
    EXPECT_FALSE(fs::exists(dir + "/INFO$$$$.1"));
    std::vector<std::string> log = Lines(File("VELKAR.ERR"));
    ASSERT_EQ(log.size(), 1u);
    ASSERT_EQ(log[0].size(), 19 + message.size());
    EXPECT_EQ(log[0].substr(19), message);
  }

  std::string dir;
  std::string playerBefore;
  std::string infoBefore;
  DoorProcess door;
};

#define SKIP_WITHOUT_THE_LINE(played)                                                              \
  if (!(played)) {                                                                                 \
    if (door.output.empty()) GTEST_SKIP() << "the caller's line (HESTRA_LINE=stdio) is not there"; \
    return;                                                                                        \
  }

TEST_F(KilledVisit, KilledOutrightLordsFilesAreExactlyAsBefore) {
  SKIP_WITHOUT_THE_LINE(PlayToTheMenuAfterAMeal());
  ASSERT_EQ(kill(door.pid, SIGKILL), 0);
  EXPECT_EQ(WaitForExit(door), 128 + SIGKILL);
  EXPECT_TRUE(File("PLAYER.DAT") == playerBefore);
  EXPECT_EQ(File("INFO.1"), infoBefore);
  EXPECT_FALSE(fs::exists(dir + "/INFO$$$$.1"));
  EXPECT_FALSE(fs::exists(dir + "/VELKAR.ERR"));
}

TEST_F(KilledVisit, AHangUpFromTheBbsIsALostCarrier) {
  SKIP_WITHOUT_THE_LINE(PlayToTheMenuAfterAMeal());
  ASSERT_EQ(kill(door.pid, SIGHUP), 0);
  ExpectSavedWithTheLogLine("Carrier Lost!!, Terminating...");
}

class StoppedVisit : public KilledVisit, public ::testing::WithParamInterface<int> {};

TEST_P(StoppedVisit, TheVisitEndsAsALostCarrierWithItsOwnReason) {
  SKIP_WITHOUT_THE_LINE(PlayToTheMenuAfterAMeal());
  ASSERT_EQ(kill(door.pid, GetParam()), 0);
  ExpectSavedWithTheLogLine(std::string("Terminated by the BBS (SIG") + sigabbrev_np(GetParam()) +
                            "), Terminating...");
}

INSTANTIATE_TEST_SUITE_P(BySignal, StoppedVisit, ::testing::Values(SIGTERM, SIGINT, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string("SIG") + sigabbrev_np(info.param);
                         });

// A file-size limit put on the door while it plays (ulimit -f of the BBS): the record lies past
// it, so the save is not made at all, nor the INFO file's, and the run ends with error 61
// instead of a SIGXFSZ halfway through a write.
TEST_F(KilledVisit, AFileSizeLimitAtTheSaveEndsWithError61AndNoHalfFile) {
  SKIP_WITHOUT_THE_LINE(PlayToTheMenuAfterAMeal());
  struct rlimit limit {};
  limit.rlim_cur = 54;  // the log line fits (54 bytes), the INFO file does not
  limit.rlim_max = RLIM_INFINITY;
  ASSERT_GT(infoBefore.size(), limit.rlim_cur);
  ASSERT_EQ(prlimit(door.pid, RLIMIT_FSIZE, &limit, nullptr), 0);
  SendKeys(door, "n");
  for (const char* waitFor : {"Saying Goodbye", kPressAKey})
    ASSERT_TRUE(WaitForText(door, waitFor));
  SendKeys(door, "x");
  for (const char* waitFor : {"Thanks for using", kPressAKey}) {
    ASSERT_TRUE(WaitForText(door, waitFor));
  }
  SendKeys(door, "x");
  EXPECT_EQ(WaitForExit(door), 0);
  EXPECT_TRUE(File("PLAYER.DAT") == playerBefore) << "the record is not written";
  EXPECT_EQ(File("INFO.1"), infoBefore);
  EXPECT_FALSE(fs::exists(dir + "/INFO$$$$.1"));
  std::vector<std::string> log = Lines(File("VELKAR.ERR"));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].substr(19), "Program error #61, Terminating...");
}

}  // namespace
