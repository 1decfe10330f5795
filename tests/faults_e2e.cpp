// SPDX-License-Identifier: MIT
// The real door, the caller on a pty, ended from outside in the middle of a visit: killed
// outright, hung up on by the BBS (SIGHUP), or stopped by it (SIGTERM).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hestra/door.hpp"
#include "testing/syslog_capture.hpp"
#include "tests/door_process.hpp"

using namespace hestra;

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
    if (!launcher.empty()) {
      std::vector<std::string> arguments(launcher.begin() + 1, launcher.end());
      arguments.insert(arguments.end(), {HESTRA_BINARY, "/CP" + dir, "/N1"});
      door = StartDoorProcess(dir, arguments, {}, true, launcher[0]);
    } else if (callerEnd < 0) {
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

  // The file's inode and time of last change: a write-back, by rename or in place, moves one of
  // them even when it writes the same bytes.
  std::array<long long, 3> Identity(const std::string& name) const {
    struct stat status {};
    if (stat((dir + "/" + name).c_str(), &status) != 0) return {-1, -1, -1};
    return {static_cast<long long>(status.st_ino), static_cast<long long>(status.st_mtim.tv_sec),
            static_cast<long long>(status.st_mtim.tv_nsec)};
  }

  // A second door on node 1, while the first runs: it says so, ends with 2 and leaves
  // INFO.1 and PLAYER.DAT as they were, not even rewritten with the same bytes.
  void ExpectASecondDoorRefused(const std::map<std::string, std::string>& env) {
    auto infoIdentity = Identity("INFO.1");
    auto playerIdentity = Identity("PLAYER.DAT");
    DoorProcess second = StartDoorProcess(dir, {"/CP" + dir, "/N1"}, env);
    EXPECT_TRUE(WaitForText(second, "Node 1 is in use by another door!!!", 5000)) << second.output;
    EXPECT_EQ(WaitForExit(second, 5000), kExitNodeInUse);
    EXPECT_EQ(File("INFO.1"), infoBefore);
    EXPECT_TRUE(File("PLAYER.DAT") == playerBefore);
    EXPECT_EQ(Identity("INFO.1"), infoIdentity) << "INFO.1 not written back";
    EXPECT_EQ(Identity("PLAYER.DAT"), playerIdentity) << "PLAYER.DAT not written";
  }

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
    EXPECT_FALSE(TemporaryInfoFileLeft(dir));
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
  std::vector<std::string> launcher;  // a program that runs the door, and its arguments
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
  EXPECT_FALSE(TemporaryInfoFileLeft(dir));
  EXPECT_FALSE(fs::exists(dir + "/VELKAR.ERR"));
}

// SIGTERM, then SIGKILL while the save waits for another node's lock on PLAYER.DAT: the end's
// line is never in VELKAR.ERR without its save in PLAYER.DAT, wherever the kill falls.
TEST_F(KilledVisit, AKillDuringAWaitedSaveLeavesNoLineThatClaimsIt) {
  int held = open((dir + "/PLAYER.DAT").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  SKIP_WITHOUT_THE_LINE(PlayToTheMenuAfterAMeal());
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(held, F_OFD_SETLK, &lock), 0);
  ASSERT_EQ(kill(door.pid, SIGTERM), 0);
  // The save waits six seconds for the lock; the kill comes inside them.
  auto killAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
  while (std::chrono::steady_clock::now() < killAt) poll(nullptr, 0, 50);
  kill(door.pid, SIGKILL);
  WaitForExit(door);
  close(held);
  bool claimed = fs::exists(dir + "/VELKAR.ERR") &&
                 File("VELKAR.ERR").find("Terminated by the BBS") != std::string::npos;
  bool saved = File("PLAYER.DAT") == PlayerAfterTheMeal();
  EXPECT_TRUE(saved || !claimed) << File("VELKAR.ERR");
  EXPECT_TRUE(saved || File("PLAYER.DAT") == playerBefore);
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
                         [](const ::testing::TestParamInfo<int>& test) {
                           return std::string("SIG") + sigabbrev_np(test.param);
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
                         [](const ::testing::TestParamInfo<int>& test) {
                           return std::string("SIG") + sigabbrev_np(test.param);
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
  EXPECT_EQ(WaitForExit(door), 1) << "a save not made is a failure";
  EXPECT_TRUE(File("PLAYER.DAT") == playerBefore) << "the record is not written";
  EXPECT_EQ(File("INFO.1"), infoBefore);
  EXPECT_FALSE(TemporaryInfoFileLeft(dir));
  std::vector<std::string> log = Lines(File("VELKAR.ERR"));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].substr(19), "Program error #61, Terminating...");
}

// Whoever can write LORD's directory plants a link or a FIFO where the door once wrote its
// temporary INFO file: the door's own name has its pid, so the plant is neither followed nor
// touched, and the visit ends as usual.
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
    EXPECT_TRUE(fs::exists(fs::symlink_status(planted))) << "the plant is left as it was";
    fs::remove(planted);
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
    EXPECT_EQ(WaitForExit(door), 1);
    std::vector<std::string> log = Lines(File("VELKAR.ERR"));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].substr(19), "Program error #57, Terminating...");
    EXPECT_TRUE(File("PLAYER.DAT") == playerBefore);
    door = {};
  }
}

// Each way a visit can fail leaves a trace in syslog, whatever VELKAR.ERR could take, and the
// exit status says it failed. The door runs in the test's mount namespace, with its /dev/log.
class TracedVisit : public KilledVisit {
 protected:
  void SetUp() override {
    KilledVisit::SetUp();
    if (!StartSyslogCapture(syslog))
      GTEST_SKIP() << "no syslog of the test's own: " << syslog.whyNot;
  }
  void TearDown() override {
    if (door.pid > 0 && door.exitStatus < 0) WaitForExit(door, 100);
    if (readOnly) umount2(dir.c_str(), MNT_DETACH);
    StopSyslogCapture(syslog);
    KilledVisit::TearDown();
  }

  // The door's syslog lines, without "node 1: " and the log line's date.
  std::vector<std::string> Trace(std::size_t atLeast) {
    std::vector<std::string> lines;
    WaitForSyslogLines(syslog, atLeast, 5000);
    for (std::string line : syslog.lines) {
      EXPECT_EQ(line.substr(0, 8), "node 1: ") << line;
      line.erase(0, 8);
      if (line.size() > 19 && line[2] == '-' && line[10] == '-') line.erase(0, 19);
      lines.push_back(line);
    }
    return lines;
  }

  SyslogCapture syslog;
  bool readOnly = false;
};

using TraceLines = std::vector<std::string>;

// ulimit -f below the record, with VELKAR.ERR already past it: neither the save nor its log line
// can be written.
TEST_F(TracedVisit, AFileSizeLimitBelowTheRecordAndTheLog) {
  std::ofstream(dir + "/VELKAR.ERR", std::ios::binary) << std::string(100, 'x') << "\r\n";
  SKIP_WITHOUT_THE_LINE(PlayToTheMenuAfterAMeal());
  struct rlimit limit {};
  limit.rlim_cur = 54;
  limit.rlim_max = RLIM_INFINITY;
  ASSERT_EQ(prlimit(door.pid, RLIMIT_FSIZE, &limit, nullptr), 0);
  ASSERT_TRUE(LeaveAfterTheMeal());
  EXPECT_EQ(WaitForExit(door), 1);
  EXPECT_TRUE(File("PLAYER.DAT") == playerBefore);
  EXPECT_EQ(Trace(3),
            (TraceLines{"Program error #61, Terminating...", "PLAYER.DAT: pwrite: File too large",
                        "VELKAR.ERR: write: File too large"}));
}

// A PLAYER.DAT the save could not write is refused at the start, before the caller plays,
// with the file's reason: LORD's directory mounted read-only, the file immutable.
TEST_F(TracedVisit, APlayerFileThatCannotBeWrittenIsRefusedAtTheStart) {
  struct Case {
    const char* name;
    bool mounted;  // else immutable
    TraceLines trace;
  };
  const Case cases[] = {
      {"read-only directory",
       true,
       {"File access error #70", "PLAYER.DAT: access: Read-only file system",
        "VELKAR.ERR: open: Read-only file system"}},
      {"immutable PLAYER.DAT",
       false,
       {"File access error #70", "PLAYER.DAT: access: Operation not permitted"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    syslog.received.clear();
    syslog.lines.clear();
    std::string player = dir + "/PLAYER.DAT";
    if (c.mounted) {
      ASSERT_EQ(mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr), 0);
      readOnly = true;
      ASSERT_EQ(mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
    } else if (std::system(("chattr +i " + player + " 2>/dev/null").c_str()) != 0) {
      continue;  // a file system without the flag
    }
    door = StartDoorProcess(dir, {"/CP" + dir, "/N1"});
    EXPECT_EQ(WaitForExit(door), 1);
    EXPECT_EQ(door.output.find("Hestra"), std::string::npos) << "no scene played";
    EXPECT_EQ(Trace(c.trace.size()), c.trace);
    if (c.mounted) {
      umount2(dir.c_str(), MNT_DETACH);
      readOnly = false;
    } else {
      std::system(("chattr -i " + player).c_str());
    }
    EXPECT_TRUE(File("PLAYER.DAT") == playerBefore);
    door = {};
  }
}

// However few descriptors the door is given, or however many a leaky BBS left open, a visit
// that plays is saved, and one that cannot be had is refused at once, with a trace. Below five
// the loader cannot open the libraries, and says so.
TEST_F(TracedVisit, NoDescriptorLimitLosesAVisitWithoutATrace) {
  struct Row {
    std::string name;
    std::vector<std::string> wrapper;
    bool plays;
  };
  const char* leak = "for i in $(seq 1017); do exec {x}</dev/null; done; exec \"$@\"";
  std::vector<Row> rows;
  for (int limit : {3, 4, 6, 14, 15, 16}) {
    std::string n = std::to_string(limit);
    rows.push_back(
        {"ulimit -n " + n, {"/usr/bin/prlimit", "--nofile=" + n + ":" + n, "--"}, limit >= 15});
  }
  rows.push_back({"1017 descriptors inherited", {"/bin/bash", "-c", leak, "bash"}, true});
  for (const auto& [name, wrapper, plays] : rows) {
    SCOPED_TRACE(name);
    std::ofstream(dir + "/PLAYER.DAT", std::ios::binary) << playerBefore;
    std::ofstream(dir + "/INFO.1", std::ios::binary) << infoBefore;
    fs::remove(dir + "/VELKAR.ERR");
    syslog.received.clear();
    syslog.lines.clear();
    launcher = wrapper;
    bool played = PlayToTheMenuAfterAMeal();
    EXPECT_EQ(played, plays);
    if (played) {
      ASSERT_TRUE(LeaveAfterTheMeal());
      EXPECT_EQ(WaitForExit(door), 0);
      EXPECT_TRUE(File("PLAYER.DAT") == PlayerAfterTheMeal()) << "a visit played is saved";
      ExpectTheInfoFileWrittenBack();
    } else if (WaitForExit(door) == 127) {
      EXPECT_NE(door.output.find("error while loading shared libraries"), std::string::npos);
      EXPECT_TRUE(File("PLAYER.DAT") == playerBefore);
    } else {
      EXPECT_EQ(door.exitStatus, 1) << door.output;
      EXPECT_TRUE(File("PLAYER.DAT") == playerBefore);
      const char* refusal = "Too few file descriptors for a visit (the limit is ";
      bool traced = File("VELKAR.ERR").find(refusal) != std::string::npos ||
                    door.output.find(refusal) != std::string::npos;
      for (const std::string& line : Trace(1)) traced = traced || line.find(refusal) == 0;
      EXPECT_TRUE(traced) << door.output;
    }
    door = {};
  }
}

// A log that is a link, a second name of the player file, a directory or a FIFO is refused; the
// visit is saved and its line is in syslog with the reason.
TEST_F(TracedVisit, ARefusedLogSendsItsLineToSyslog) {
  struct Plant {
    const char* what;
    const char* reason;
  };
  const Plant plants[] = {{"symlink", "a symbolic link"},
                          {"hard link", "a file with more than one link"},
                          {"directory", "open: Is a directory"},
                          {"FIFO", "not a regular file"}};
  for (const Plant& plant : plants) {
    SCOPED_TRACE(plant.what);
    std::ofstream(dir + "/PLAYER.DAT", std::ios::binary) << playerBefore;
    std::string log = dir + "/VELKAR.ERR";
    std::string what = plant.what;
    if (what == "symlink") fs::create_symlink(dir + "/PLAYER.DAT", log);
    if (what == "hard link") fs::create_hard_link(dir + "/PLAYER.DAT", log);
    if (what == "directory") fs::create_directory(log);
    if (what == "FIFO") {
      ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
    }
    syslog.received.clear();
    syslog.lines.clear();
    SKIP_WITHOUT_THE_LINE(PlayToTheMenuAfterAMeal());
    ASSERT_EQ(kill(door.pid, SIGTERM), 0);
    EXPECT_EQ(WaitForExit(door), 0) << "the visit is saved";
    EXPECT_TRUE(File("PLAYER.DAT") == PlayerAfterTheMeal()) << "saved, and nothing appended";
    EXPECT_EQ(Trace(2), (TraceLines{"Terminated by the BBS (SIGTERM), Terminating...",
                                    std::string("VELKAR.ERR: ") + plant.reason}));
    fs::remove(log);
    door = {};
  }
}

// A listener that starts the node's script for every call: the second door says so to its
// caller and the console, logs it, and ends with status 75, writing neither INFO.1 nor the
// player file; the first visit goes on and is saved.
TEST_F(TracedVisit, ASecondDoorOnTheNodeSaysSoAndTouchesNothing) {
  SKIP_WITHOUT_THE_LINE(PlayToTheMenuAfterAMeal());
  ExpectASecondDoorRefused({});
  std::vector<std::string> log = Lines(File("VELKAR.ERR"));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].substr(19), "Node 1 is in use by another door!!!, Terminating...");
  ASSERT_TRUE(LeaveAfterTheMeal());
  EXPECT_EQ(WaitForExit(door), 0);
  EXPECT_TRUE(File("PLAYER.DAT") == PlayerAfterTheMeal());
  ExpectTheInfoFileWrittenBack();
}

// The node maker on a node whose door runs, or on another node of the same LORD directory,
// whose PLAYER.DAT the visit will save into, writes nothing and says why.
TEST_F(TracedVisit, TheNodeMakerRefusesALiveNodeAndItsPlayerFile) {
  SKIP_WITHOUT_THE_LINE(PlayToTheMenuAfterAMeal());
  const std::pair<const char*, std::string> rows[] = {
      {"1", "node 1 in " + dir + " is in use by a running door; nothing written"},
      {"2", "PLAYER.DAT in " + dir + " is in use by a running door; nothing written"},
  };
  for (const auto& [node, refusal] : rows) {
    std::string said = CommandOutput(std::string(HESTRA_MKNODE) + " " + dir + " --node " + node +
                                     " --port 1 --player Zed 2>&1; echo status=$?");
    EXPECT_NE(said.find(refusal), std::string::npos) << said;
    EXPECT_NE(said.find("status=1"), std::string::npos) << said;
    EXPECT_TRUE(File("PLAYER.DAT") == playerBefore) << "node " << node;
    EXPECT_EQ(File("INFO.1"), infoBefore);
  }
  EXPECT_FALSE(fs::exists(dir + "/INFO.2"));
  EXPECT_FALSE(fs::exists(dir + "/VELKAR2.DAT"));
  ASSERT_TRUE(LeaveAfterTheMeal());
  EXPECT_EQ(WaitForExit(door), 0);
  EXPECT_TRUE(File("PLAYER.DAT") == PlayerAfterTheMeal());
}

// A link or a second name planted where the node's lock file goes: the door refuses the start,
// never locking or writing through it, and the node maker writes nothing.
TEST_F(KilledVisit, APlantedLockFileIsRefused) {
  for (bool hardLink : {false, true}) {
    SCOPED_TRACE(hardLink ? "hard link" : "symlink");
    std::string lock = dir + "/VELKAR1.LCK";
    fs::remove(lock);
    fs::remove(dir + "/VELKAR.ERR");
    if (hardLink) {
      fs::create_hard_link(dir + "/PLAYER.DAT", lock);
    } else {
      fs::create_symlink(dir + "/PLAYER.DAT", lock);
    }
    door = StartDoorProcess(dir, {"/CP" + dir, "/N1"});
    EXPECT_EQ(WaitForExit(door), 1);
    std::vector<std::string> log = Lines(File("VELKAR.ERR"));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].substr(19), "Node lock file is no plain file!!!, Terminating...");
    EXPECT_TRUE(File("PLAYER.DAT") == playerBefore);
    EXPECT_EQ(File("INFO.1"), infoBefore);
    EXPECT_NE(RunCommand(std::string(HESTRA_MKNODE) + " " + dir + " --port 1 2>/dev/null"), 0);
    EXPECT_TRUE(File("PLAYER.DAT") == playerBefore);
    door = {};
  }
}

// A BBS that starts the door with stdin, stdout and stderr closed: they are /dev/null for the
// whole visit, never one of LORD's files, and the visit ends saved.
TEST_F(KilledVisit, ADoorStartedWithStdioClosedKeepsItsFilesOffThem) {
  ASSERT_EQ(RunCommand(std::string(HESTRA_MKNODE) + " " + dir +
                       " --port 0 --time 30 --player 'Ann,gold=3' --info-player 1 >/dev/null"),
            0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    setenv("HESTRA_CONSOLE", "none", 1);
    unsetenv("HESTRA_LINE");
    close(STDIN_FILENO);
    close(STDOUT_FILENO);
    close(STDERR_FILENO);
    std::string config = "/CP" + dir;
    execl(HESTRA_BINARY, HESTRA_BINARY, config.c_str(), "/N1", static_cast<char*>(nullptr));
    _exit(121);
  }
  // The door holds its node's lock once it has started.
  std::string fds = "/proc/" + std::to_string(child) + "/fd/";
  auto holdsTheLock = [&] {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fds, error)) {
      if (fs::read_symlink(entry.path(), error).filename() == "VELKAR1.LCK") return true;
    }
    return false;
  };
  std::string stuck;
  // Waited for while the door runs: a loaded machine may take long to start it.
  auto running = [&] {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
  };
  // Once the lock is held the door goes on loading; the visit is under way, and SIGTERM ends it
  // saved, only once it sleeps in the title screen's key wait, its first poll after the lock.
  auto inTheKeyWait = [&] {
    std::ifstream syscall("/proc/" + std::to_string(child) + "/syscall");
    std::string number;
    syscall >> number;
    return number == std::to_string(SYS_poll) || number == std::to_string(SYS_ppoll);
  };
  for (int tries = 0; tries < 6000 && running() && !(holdsTheLock() && inTheKeyWait()); ++tries)
    usleep(10000);
  if (!holdsTheLock() || !inTheKeyWait()) {
    kill(child, SIGKILL);
    WaitForChild(child, 8000, stuck);
    FAIL() << "the door never took its node's lock and waited for a key";
  }
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    std::error_code error;
    EXPECT_EQ(fs::read_symlink(fds + std::to_string(descriptor), error), "/dev/null") << descriptor;
  }
  ASSERT_EQ(kill(child, SIGTERM), 0);
  EXPECT_EQ(WaitForChild(child, 8000, stuck), 0) << stuck;
  std::vector<std::string> log = Lines(File("VELKAR.ERR"));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].substr(19), "Terminated by the BBS (SIGTERM), Terminating...");
  EXPECT_EQ(Lines(File("INFO.1")).size(), 14u);
}

// A second door whose line is a serial device (here one end of a socat pty pair, the first
// door's) leaves the port to the door that runs on it: it says so on its console and in the log,
// and the first caller gets none of its bytes, neither the message nor the terminal's hand-back.
TEST_F(KilledVisit, ASecondDoorOnASerialLineLeavesThePortAlone) {
  std::string callerEnd = dir + "/caller";
  std::string doorEnd = dir + "/modem";
  std::vector<std::string> socat = {"socat", "PTY,link=" + callerEnd + ",raw,echo=0",
                                    "PTY,link=" + doorEnd + ",raw,echo=0"};
  std::vector<char*> argv;
  for (std::string& argument : socat) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t modem = -1;
  if (posix_spawnp(&modem, "socat", nullptr, nullptr, argv.data(), environ) != 0) {
    GTEST_SKIP() << "socat is not there";
  }
  auto stopModem = [&] {
    kill(modem, SIGTERM);
    std::string stuck;
    WaitForChild(modem, 5000, stuck);
  };
  for (int tries = 0; tries < 500 && !(fs::exists(callerEnd) && fs::exists(doorEnd)); ++tries) {
    usleep(20000);
  }
  int caller = open(callerEnd.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (caller < 0) {
    stopModem();
    FAIL() << "socat made no pty pair";
  }
  door = StartDoorProcess(dir, {"/CP" + dir, "/N1"}, {{"HESTRA_LINE", doorEnd}});
  terminal = door.master;
  door.master = caller;
  bool played = WaitForText(door, "\x1b[6n", 5000) && WaitForText(door, kPressAKey);
  EXPECT_TRUE(played) << door.output;
  if (played) {
    std::size_t before = door.output.size();
    DoorProcess second =
        StartDoorProcess(dir, {"/CP" + dir, "/N1"},
                         {{"HESTRA_LINE", doorEnd}, {"HESTRA_CONSOLE", "tty"}, {"TERM", "xterm"}});
    EXPECT_TRUE(WaitForText(second, "Node 1 is in use by another door!!!", 5000)) << second.output;
    EXPECT_EQ(WaitForExit(second, 5000), kExitNodeInUse);
    std::vector<std::string> log = Lines(File("VELKAR.ERR"));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].substr(19), "Node 1 is in use by another door!!!, Terminating...");
    // What the second door wrote to the port came before the first door's next screen.
    SendKeys(door, "x");
    EXPECT_TRUE(WaitForText(door, kTravelMenu)) << door.output;
    std::string since = door.output.substr(before);
    for (const char* foreign : {"in use by another door", "\x1b[r", "\x1b[?6l"}) {
      EXPECT_EQ(since.find(foreign), std::string::npos) << foreign << " in:\n" << since;
    }
    ASSERT_EQ(kill(door.pid, SIGTERM), 0);
    EXPECT_EQ(WaitForExit(door), 0);
  }
  stopModem();
}

// In local mode the second door on a node has only its console to say it on: the sysop sees the
// node and that it is in use, and the first visit is untouched.
TEST_F(KilledVisit, ASecondLocalDoorSaysSoOnItsConsole) {
  ASSERT_EQ(RunCommand(std::string(HESTRA_MKNODE) + " " + dir +
                       " --port 0 --time 30 --player 'Ann,gold=3' --info-player 1 >/dev/null"),
            0);
  playerBefore = File("PLAYER.DAT");
  infoBefore = File("INFO.1");
  const std::map<std::string, std::string> local = {
      {"HESTRA_CONSOLE", "tty"}, {"HESTRA_LINE", ""}, {"TERM", "xterm"}};
  door = StartDoorProcess(dir, {"/CP" + dir, "/N1"}, local);
  ASSERT_TRUE(WaitForText(door, kPressAKey)) << door.output;
  ExpectASecondDoorRefused(local);
  ASSERT_EQ(kill(door.pid, SIGTERM), 0);
  EXPECT_EQ(WaitForExit(door), 0);
}

}  // namespace
