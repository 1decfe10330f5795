// SPDX-License-Identifier: MIT
// The real door, the caller on a pty, ended from outside in the middle of a visit: killed
// outright, hung up on by the BBS (SIGHUP), or stopped by it (SIGTERM).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/door_process.hpp"

namespace {

namespace fs = std::filesystem;

class KilledVisit : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTestDirectory("hestra-kill");
    ASSERT_FALSE(dir.empty());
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
    if (terminal >= 0) close(terminal);
    fs::remove_all(dir);
  }

  // Plays up to the menu after a paid meal: the visit has changed the record in memory
  // (hit points at their maximum, 10 gold less) and nothing has been written yet.
  // False when the door never spoke on its line. With a socket the caller is on its other
  // end (HESTRA_LINE=fd:N, raw TCP), the pty kept open as the door's terminal.
  bool PlayToTheMenuAfterAMeal(int callerEnd = -1, int doorEnd = -1) {
    if (callerEnd < 0) {
      door = StartDoorProcess(dir, {"/CP" + dir, "/N1"});
    } else {
      door = StartDoorProcess(
          dir, {"/CP" + dir, "/N1"},
          {{"HESTRA_LINE", "fd:" + std::to_string(doorEnd)}, {"HESTRA_TELNET", "off"}});
      close(doorEnd);
      terminal = door.master;
      door.master = callerEnd;
    }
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

  // From the menu after the meal, the farewell and the end; false if a screen never came.
  bool LeaveAfterTheMeal() {
    SendKeys(door, "n");
    for (const char* waitFor : {"Saying Goodbye", kPressAKey, "Thanks for using", kPressAKey}) {
      if (!WaitForText(door, waitFor)) return false;
      if (std::string_view(waitFor) == kPressAKey) SendKeys(door, "x");
    }
    return true;
  }

  // INFO.1 as a normal end leaves it: the time left (30 or 29) and every other line kept.
  void ExpectTheInfoFileWrittenBack() {
    std::vector<std::string> info = Lines(File("INFO.1"));
    std::vector<std::string> before = Lines(infoBefore);
    ASSERT_EQ(info.size(), 14u);
    EXPECT_TRUE(info[4] == "30" || info[4] == "29") << info[4];
    for (std::size_t line : {0u, 1u, 2u, 3u, 5u, 8u, 9u, 10u, 11u, 12u, 13u}) {
      EXPECT_EQ(info[line], before[line]) << "line " << line + 1;
    }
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
    ExpectTheInfoFileWrittenBack();
    EXPECT_FALSE(fs::exists(dir + "/INFO$$$$.1"));
    std::vector<std::string> log = Lines(File("VELKAR.ERR"));
    ASSERT_EQ(log.size(), 1u);
    ASSERT_EQ(log[0].size(), 19 + message.size());
    EXPECT_EQ(log[0].substr(19), message);
  }

  std::string dir;
  int terminal = -1;  // the door's pty while its line is a socket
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

// True while the door sleeps, as it does only in the pause that shows an ending's message.
bool SleepsInThePause(pid_t pid) {
  std::istringstream call(ReadFileBytes("/proc/" + std::to_string(pid) + "/syscall"));
  long number = -1;
  call >> number;
  return number == SYS_clock_nanosleep || number == SYS_nanosleep;
}

// An end that saves has saved before the one-second pause that shows its message: a BBS
// that follows its hang-up or its stop with SIGKILL within that second loses nothing.
TEST_F(KilledVisit, AnEndThatSavesHasSavedBeforeItsPause) {
  constexpr int kHangUp = 0;
  constexpr int kHalfClose = -1;
  struct Row {
    const char* name;
    int signal;  // or how the caller goes
    const char* logLine;
  };
  const Row rows[] = {
      {"the caller hangs up", kHangUp, "Carrier Lost!!, Terminating..."},
      {"the caller half-closes its socket", kHalfClose, "Carrier Lost!!, Terminating..."},
      {"SIGHUP", SIGHUP, "Carrier Lost!!, Terminating..."},
      {"SIGTERM", SIGTERM, "Terminated by the BBS (SIGTERM), Terminating..."},
      {"SIGINT", SIGINT, "Terminated by the BBS (SIGINT), Terminating..."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::ofstream(dir + "/PLAYER.DAT", std::ios::binary) << playerBefore;
    std::ofstream(dir + "/INFO.1", std::ios::binary) << infoBefore;
    fs::remove(dir + "/VELKAR.ERR");
    int sockets[2] = {-1, -1};
    if (row.signal == kHalfClose) {
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
      fcntl(sockets[0], F_SETFD, FD_CLOEXEC);
    }
    SKIP_WITHOUT_THE_LINE(PlayToTheMenuAfterAMeal(sockets[0], sockets[1]));
    if (ReadFileBytes("/proc/" + std::to_string(door.pid) + "/syscall").empty()) {
      GTEST_SKIP() << "the door's system call cannot be read here (ptrace is restricted)";
    }
    if (row.signal == kHangUp) {
      HangUp(door);
    } else if (row.signal == kHalfClose) {
      ASSERT_EQ(shutdown(door.master, SHUT_WR), 0);
    } else {
      ASSERT_EQ(kill(door.pid, row.signal), 0);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    bool paused = false;
    while (!paused && std::chrono::steady_clock::now() < deadline) {
      paused = SleepsInThePause(door.pid);
      if (!paused) usleep(1000);
    }
    ASSERT_TRUE(paused) << "the door never came to its pause";
    ASSERT_EQ(kill(door.pid, SIGKILL), 0);
    EXPECT_EQ(WaitForExit(door), 128 + SIGKILL);
    EXPECT_TRUE(File("PLAYER.DAT") == PlayerAfterTheMeal()) << "the record is saved";
    ExpectTheInfoFileWrittenBack();
    std::vector<std::string> log = Lines(File("VELKAR.ERR"));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].substr(19), row.logLine);
    door = {};
    if (terminal >= 0) close(terminal);
    terminal = -1;
  }
}

// A local visit (INFO line 9 is 0) stopped by the sysop's kill, or whose terminal or pipe went:
// saved as on a line, with the signal's own log line, and the sysop's terminal given back. The
// console's first prompt shows the visit is under way.
class StoppedLocalVisit : public StoppedVisit {};

TEST_P(StoppedLocalVisit, IsSavedWithTheSignalsOwnLogLine) {
  ASSERT_EQ(RunCommand(std::string(HESTRA_MKNODE) + " " + dir +
                       " --port 0 --time 30 --player 'Ann,gold=3' --info-player 1 >/dev/null"),
            0);
  playerBefore = File("PLAYER.DAT");
  struct stat before {};
  ASSERT_EQ(stat((dir + "/INFO.1").c_str(), &before), 0);
  door = StartDoorProcess(dir, {"/CP" + dir, "/N1"},
                          {{"HESTRA_CONSOLE", "tty"}, {"HESTRA_LINE", ""}, {"TERM", "xterm"}});
  ASSERT_TRUE(WaitForText(door, kPressAKey)) << door.output;
  ASSERT_EQ(kill(door.pid, GetParam()), 0);
  EXPECT_EQ(WaitForExit(door), 0);
  EXPECT_EQ(door.settingsAtExit.c_lflag & (ECHO | ICANON), tcflag_t{ECHO | ICANON})
      << "the terminal given back";
  struct stat after {};
  ASSERT_EQ(stat((dir + "/INFO.1").c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "INFO.1 written back after the save";
  EXPECT_EQ(Lines(File("INFO.1")).size(), 14u);
  EXPECT_TRUE(File("PLAYER.DAT") == playerBefore) << "the record as the visit left it";
  std::vector<std::string> log = Lines(File("VELKAR.ERR"));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].substr(19), std::string("Terminated by the BBS (SIG") +
                                   sigabbrev_np(GetParam()) + "), Terminating...");
}

INSTANTIATE_TEST_SUITE_P(BySignal, StoppedLocalVisit,
                         ::testing::Values(SIGTERM, SIGINT, SIGQUIT, SIGHUP, SIGPIPE),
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
  ASSERT_TRUE(LeaveAfterTheMeal());
  EXPECT_EQ(WaitForExit(door), 0);
  EXPECT_TRUE(File("PLAYER.DAT") == playerBefore) << "the record is not written";
  EXPECT_EQ(File("INFO.1"), infoBefore);
  EXPECT_FALSE(fs::exists(dir + "/INFO$$$$.1"));
  std::vector<std::string> log = Lines(File("VELKAR.ERR"));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].substr(19), "Program error #61, Terminating...");
}

// Whoever can write LORD's directory plants a link or a FIFO where the door writes its
// temporary INFO file: the door removes it, never follows it, and the visit ends as usual.
TEST_F(KilledVisit, APlantedTemporaryInfoFileIsReplacedNeverFollowed) {
  fs::create_directories(dir + "/elsewhere");
  std::ofstream(dir + "/elsewhere/TARGET") << "keep";
  fs::permissions(dir + "/elsewhere/TARGET", fs::perms(0600));
  struct Plant {
    const char* name;
    const char* linkTo;  // nullptr: a FIFO
  };
  const Plant plants[] = {{"INFO$$$$.1", "PLAYER.DAT"},
                          {"info$$$$.1", "PLAYER.DAT"},
                          {"INFO$$$$.1", "elsewhere/TARGET"},
                          {"INFO$$$$.1", nullptr}};
  for (const Plant& plant : plants) {
    std::string row = std::string(plant.name) + " -> " + (plant.linkTo ? plant.linkTo : "FIFO");
    SCOPED_TRACE(row);
    std::ofstream(dir + "/PLAYER.DAT", std::ios::binary) << playerBefore;
    std::ofstream(dir + "/INFO.1", std::ios::binary) << infoBefore;
    std::string planted = dir + "/" + plant.name;
    if (plant.linkTo != nullptr) {
      fs::create_symlink(dir + "/" + plant.linkTo, planted);
    } else {
      ASSERT_EQ(mkfifo(planted.c_str(), 0600), 0);
    }
    SKIP_WITHOUT_THE_LINE(PlayToTheMenuAfterAMeal());
    ASSERT_TRUE(LeaveAfterTheMeal());
    EXPECT_EQ(WaitForExit(door), 0);
    EXPECT_TRUE(File("PLAYER.DAT") == PlayerAfterTheMeal()) << "exactly the visit's record";
    ExpectTheInfoFileWrittenBack();
    EXPECT_FALSE(fs::exists(fs::symlink_status(planted))) << "the plant is gone";
    EXPECT_EQ(File("elsewhere/TARGET"), "keep");
    EXPECT_EQ(fs::status(dir + "/elsewhere/TARGET").permissions(), fs::perms(0600));
    EXPECT_FALSE(fs::exists(dir + "/VELKAR.ERR"));
    door = {};
  }
}

// The error log linked to PLAYER.DAT: the termination's line is given up, never appended to
// the player file, and the visit is still saved.
TEST_F(KilledVisit, AnErrorLogLinkedToThePlayerFileIsNotWrittenThrough) {
  fs::create_symlink(dir + "/PLAYER.DAT", dir + "/VELKAR.ERR");
  SKIP_WITHOUT_THE_LINE(PlayToTheMenuAfterAMeal());
  ASSERT_EQ(kill(door.pid, SIGTERM), 0);
  EXPECT_EQ(WaitForExit(door), 0);
  EXPECT_TRUE(File("PLAYER.DAT") == PlayerAfterTheMeal()) << "saved, and nothing appended";
  ExpectTheInfoFileWrittenBack();
  EXPECT_TRUE(fs::is_symlink(dir + "/VELKAR.ERR"));
}

// An INFO file that is a FIFO or a device is refused at the start, at once: the door neither
// blocks on it nor reads without end, and touches nothing.
TEST_F(KilledVisit, AnInfoFileThatIsNoRegularFileEndsTheStartWithError57) {
  for (bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "/dev/zero");
    fs::remove(dir + "/INFO.1");
    fs::remove(dir + "/VELKAR.ERR");
    if (fifo) {
      ASSERT_EQ(mkfifo((dir + "/INFO.1").c_str(), 0600), 0);
    } else {
      fs::create_symlink("/dev/zero", dir + "/INFO.1");
    }
    door = StartDoorProcess(dir, {"/CP" + dir, "/N1"});
    EXPECT_EQ(WaitForExit(door), 0);
    std::vector<std::string> log = Lines(File("VELKAR.ERR"));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].substr(19), "Program error #57, Terminating...");
    EXPECT_TRUE(File("PLAYER.DAT") == playerBefore);
    door = {};
  }
}

}  // namespace
