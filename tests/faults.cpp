// SPDX-License-Identifier: MIT
// Faults at the door's own reads and writes of LORD's files: another node holding a file,
// a disk that fills up. Whatever happens, each file is written whole or left as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "door/node_config.hpp"
#include "door/node_info.hpp"
#include "hestra/door.hpp"
#include "hestra/player.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/run_end.hpp"
#include "player/player_file.hpp"
#include "term/termination.hpp"
#include "testing/fault_seam.hpp"
#include "testing/syslog_capture.hpp"
#include "testing/test_console.hpp"
#include "testing/test_locks.hpp"
#include "tests/node_fixture.hpp"
#include "tests/support.hpp"

using namespace hestra;

namespace {

constexpr std::size_t kRecord = 236;
constexpr std::size_t kGoldAt = 109;

// Files compared byte for byte; a failure names the first byte that differs.
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                       << " were expected, first difference at byte " << at;
}

class Faults : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    MakeNode("--player 'Ann,gold=5' --player 'Gwen,gold=25' --info-player 2 --time 30 --port 1");
    Snapshot();
  }

  void Snapshot() {
    playerBefore = ReadFile("PLAYER.DAT");
    infoBefore = ReadFile("INFO.1");
  }

  // What the visit changed: gold and the time left.
  void ChangeTheVisit() {
    LoadNode();
    playerRecord.gold = 77;
    doorInfo.timeLeft = 12;
  }

  std::string PlayerAsSaved() const {
    std::string saved = playerBefore;
    std::size_t record = static_cast<std::size_t>(playerRecord.recordNumber - 1) * kRecord;
    saved[record + kGoldAt] = 77;
    return saved;
  }

  std::string InfoAsWritten() const {
    std::string info = infoBefore;
    info.replace(info.find("\r\n30\r\n"), 6, "\r\n12\r\n");
    return info;
  }

  std::string playerBefore;
  std::string infoBefore;
};

TEST_F(Faults, AFileAnotherNodeHoldsAtTheEndIsWaitedForOrNothingIsSaved) {
  struct Case {
    std::string file;
    TestLockKind lock;
    std::int64_t heldMillis;
    bool recordSaved;
    bool infoWritten;
    std::int64_t waitedMillis;
  };
  // An old temporary INFO file is replaced by a new one, whoever holds it. A read lock on the
  // player file is a deny-write: the save waits for it.
  std::string temporary = "INFO$" + std::to_string(getpid()) + ".1";
  const Case cases[] = {
      {"PLAYER.DAT", TestLockKind::PosixWrite, 3000, true, true, 3000},
      {"PLAYER.DAT", TestLockKind::PosixRead, 2000, true, true, 2000},
      {"PLAYER.DAT", TestLockKind::FlockExclusive, kHeldForGood, false, false, 7000},
      {"INFO.1", TestLockKind::PosixWrite, 3000, true, true, 3000},
      {"INFO.1", TestLockKind::OfdWrite, kHeldForGood, true, false, 7000},
      {temporary, TestLockKind::PosixRead, 2000, true, true, 0},
      {temporary, TestLockKind::FlockExclusive, kHeldForGood, true, true, 0},
  };
  for (const Case& c : cases) {
    std::string name = c.file + (c.heldMillis == kHeldForGood ? " for good" : "");
    ResetRunState();
    WriteFile("PLAYER.DAT", playerBefore);
    WriteFile("INFO.1", infoBefore);
    if (!Exists(c.file)) WriteFile(c.file, "");
    std::filesystem::remove(Path("VELKAR.ERR"));
    ChangeTheVisit();

    std::int64_t start = MonotonicMillis();
    ASSERT_TRUE(HoldTestLock(Path(c.file), c.lock,
                             c.heldMillis == kHeldForGood ? kHeldForGood : start + c.heldMillis))
        << name;
    EXPECT_ENDS_RUN(EndDoor(1)) << name;
    ReleaseAllTestLocks();

    EXPECT_TRUE(SameBytes(ReadFile("PLAYER.DAT"), c.recordSaved ? PlayerAsSaved() : playerBefore))
        << name;
    EXPECT_TRUE(SameBytes(ReadFile("INFO.1"), c.infoWritten ? InfoAsWritten() : infoBefore))
        << name;
    if (c.waitedMillis == 6000 + 1000) {
      EXPECT_EQ(MonotonicMillis() - start, 6000 + 1000) << name << ": six waits, then the end";
      EXPECT_EQ(LastLogLine().substr(19), "File access error #70") << name;
      EXPECT_NE(SentText().find("Program ERROR, please notify the SysOp ..."), std::string::npos)
          << name;
    } else {
      EXPECT_EQ(MonotonicMillis() - start, c.waitedMillis) << name << ": one wait a second";
      EXPECT_FALSE(Exists("VELKAR.ERR")) << name;
      EXPECT_TRUE(OnlyTheHandBack(SentText())) << name;
    }
  }
}

// The sysop's F3 and then a key, while another node holds PLAYER.DAT for three seconds: the
// key waiting does not cut the retries short, and the visit is saved.
TEST_F(Faults, AKeyWaitingDoesNotCutTheRetriesShort) {
  ChangeTheVisit();
  std::int64_t start = MonotonicMillis();
  ASSERT_TRUE(HoldTestLock(Path("PLAYER.DAT"), TestLockKind::PosixWrite, start + 3000));
  testConsole.keys.push_back(ConsoleKeyPress{"x", start});
  EXPECT_ENDS_RUN(EndDoor(1));
  EXPECT_EQ(MonotonicMillis() - start, 3000);
  EXPECT_TRUE(SameBytes(ReadFile("PLAYER.DAT"), PlayerAsSaved()));
  EXPECT_TRUE(SameBytes(ReadFile("INFO.1"), InfoAsWritten()));
  EXPECT_FALSE(Exists("VELKAR.ERR"));
}

// What the end asked of the disk, a call a line: "sync PLAYER.DAT", "rename INFO.1", "sync ."
// for the node's directory. A run of writes to one file is one line: the order is the point.
std::vector<std::string> CallsOfTheEnd(const std::string& nodeDir) {
  std::vector<std::string> calls;
  for (const TracedCall& call : hostCallTrace.calls) {
    if (call.step == HostStep::FileSystemType || call.step == HostStep::DropPages) continue;
    const char* step = call.step == HostStep::Write  ? "write "
                       : call.step == HostStep::Sync ? "sync "
                                                     : "rename ";
    std::filesystem::path path(call.path);
    bool isNodeDir = std::filesystem::equivalent(path, nodeDir);
    std::string line = step + (isNodeDir ? std::string(".") : path.filename().string());
    if (calls.empty() || calls.back() != line) calls.push_back(line);
  }
  return calls;
}

// After a power loss INFO.n never claims a visit that PLAYER.DAT lacks: the record is on the
// disk before the new INFO file replaces the old one, and the replacement before the end.
TEST_F(Faults, TheRecordIsOnTheDiskBeforeTheInfoFileClaimsIt) {
  ChangeTheVisit();
  TraceHostCalls();
  EXPECT_ENDS_RUN(EndDoor(1));
  // The temporary INFO file is named for the door's process.
  std::string temporary = "INFO$" + std::to_string(getpid()) + ".1";
  std::vector<std::string> expected = {"write PLAYER.DAT",  "sync PLAYER.DAT", "write " + temporary,
                                       "sync " + temporary, "rename INFO.1",   "sync ."};
  EXPECT_EQ(CallsOfTheEnd(dir), expected);
}

// A restore renamed over PLAYER.DAT between the save's look and its sync took the record with
// the old file: the save is made again into the file the name holds. One renamed over each
// save in turn ends the run with its reason, never as a save made.
TEST_F(Faults, AFileRenamedOverThePlayerFileDuringTheSaveStillGetsTheRecord) {
  for (int restores : {1, 3}) {
    SCOPED_TRACE(restores);
    ResetRunState();
    WriteFile("PLAYER.DAT", playerBefore);
    WriteFile("INFO.1", infoBefore);
    std::filesystem::remove(Path("VELKAR.ERR"));
    ChangeTheVisit();
    auto restore = [this](const std::string&) {
      WriteFile("RESTORE.DAT", playerBefore);
      std::filesystem::rename(Path("RESTORE.DAT"), Path("PLAYER.DAT"));
    };
    PlanAction(HostStep::Sync, 1, restore, restores);  // PLAYER.DAT's, then each save's again
    EXPECT_ENDS_RUN(EndDoor(1));
    ClearFault();
    if (restores == 1) {
      EXPECT_TRUE(SameBytes(ReadFile("PLAYER.DAT"), PlayerAsSaved()));
      EXPECT_TRUE(SameBytes(ReadFile("INFO.1"), InfoAsWritten()));
      EXPECT_FALSE(Exists("VELKAR.ERR"));
    } else {
      EXPECT_TRUE(SameBytes(ReadFile("INFO.1"), infoBefore));
      EXPECT_EQ(LastLogLine().substr(19), "Program error #57, Terminating...");
    }
  }
}

// The end's own new names (the temporary INFO file) are made as written: a LORD directory
// crowded with other programs' files is never listed for them.
TEST_F(Faults, TheEndListsNoDirectoryForItsOwnNames) {
  ChangeTheVisit();
  PlanLastingFault(HostStep::ListDirectory, 1, EIO);
  EXPECT_ENDS_RUN(EndDoor(1));
  EXPECT_FALSE(FaultWasMade()) << "a directory was listed";
  ClearFault();
  EXPECT_TRUE(SameBytes(ReadFile("PLAYER.DAT"), PlayerAsSaved()));
  EXPECT_TRUE(SameBytes(ReadFile("INFO.1"), InfoAsWritten()));
}

TEST_F(Faults, AFileAnotherNodeHoldsAtTheStartShowsTheNoticesThenLoads) {
  for (const char* file : {"INFO.1", "PLAYER.DAT"}) {
    ResetRunState();
    std::int64_t start = MonotonicMillis();
    ASSERT_TRUE(HoldTestLock(Path(file), TestLockKind::PosixWrite, start + 3000)) << file;
    LoadNode();
    EXPECT_EQ(MonotonicMillis() - start, 3000) << file;
    EXPECT_EQ(ScreenRow(25).substr(0, 32), "Waiting for file access # 3 (70)") << file;
    EXPECT_EQ(doorInfo.retryCount, 0) << file;
    EXPECT_EQ(playerRecord.name.Trimmed(), "Gwen") << file;
    EXPECT_EQ(playerRecord.gold, 25) << file;
  }
}

TEST_F(Faults, AFileHeldForGoodAtTheStartEndsTheRunWritingNothing) {
  for (const char* file : {"INFO.1", "PLAYER.DAT"}) {
    ResetRunState();
    std::filesystem::remove(Path("VELKAR.ERR"));
    ASSERT_TRUE(HoldTestLock(Path(file), TestLockKind::FlockExclusive, kHeldForGood)) << file;
    EXPECT_ENDS_RUN(LoadNode()) << file;
    ReleaseAllTestLocks();
    EXPECT_EQ(LastLogLine().substr(19), "File access error #70") << file;
    EXPECT_TRUE(SameBytes(ReadFile("PLAYER.DAT"), playerBefore)) << file;
    EXPECT_TRUE(SameBytes(ReadFile("INFO.1"), infoBefore)) << file;
  }
}

// The end of a visit with one fault planted at its nth call of a step, for every n the end
// reaches: PLAYER.DAT is the old file or exactly the visit's, INFO.n is old or new and whole and
// never ahead of PLAYER.DAT, the log names the error, and the run ends. EINTR and a file
// replaced on another machine for a moment (ESTALE once) are retried and a short write is
// finished, so those ends are normal ones. A file busy or not there (70, 53) is waited for; a
// step that still cannot be made ends the run with its number, never in silence.
TEST_F(Faults, EveryFaultAtEveryStepOfTheEndLeavesEachFileWholeAndIsLogged) {
  struct Fault {
    const char* name;
    int error;
    std::size_t writeOnly;
    bool lasting = false;  // every call from the nth on fails
  };
  constexpr std::size_t kWhole = std::numeric_limits<std::size_t>::max();
  const Fault faults[] = {{"EIO", EIO, kWhole},
                          {"ESTALE", ESTALE, kWhole},
                          {"ESTALE for good", ESTALE, kWhole, true},
                          {"EROFS", EROFS, kWhole},
                          {"EFBIG", EFBIG, kWhole},
                          {"ENOSPC", ENOSPC, kWhole},
                          {"EINTR", EINTR, kWhole},
                          {"short write", 0, 3},
                          {"EACCES", EACCES, kWhole},
                          {"ENOENT", ENOENT, kWhole}};
  const std::pair<const char*, HostStep> steps[] = {{"open", HostStep::Open},
                                                    {"read", HostStep::Read},
                                                    {"write", HostStep::Write},
                                                    {"sync", HostStep::Sync},
                                                    {"rename", HostStep::Rename}};
  for (const Fault& fault : faults) {
    for (const auto& [stepName, step] : steps) {
      if (fault.error == 0 && step != HostStep::Write) continue;
      for (int nth = 1;; ++nth) {
        std::string row = std::string(fault.name) + " at " + stepName + " " + std::to_string(nth);
        ResetRunState();
        WriteFile("PLAYER.DAT", playerBefore);
        WriteFile("INFO.1", infoBefore);
        std::filesystem::remove(Path("VELKAR.ERR"));
        ChangeTheVisit();
        if (fault.lasting) {
          PlanLastingFault(step, nth, fault.error);
        } else {
          PlanFault(step, nth, fault.error, fault.writeOnly);
        }
        EXPECT_ENDS_RUN(EndDoor(1)) << row;
        bool hit = FaultWasMade();
        ClearFault();
        if (!hit) break;
        EXPECT_FALSE(Exists("INFO$" + std::to_string(getpid()) + ".1")) << row << ": left behind";

        std::string player = ReadFile("PLAYER.DAT");
        std::string info = ReadFile("INFO.1");
        bool saved = player == PlayerAsSaved();
        EXPECT_TRUE(saved || SameBytes(player, playerBefore)) << row;
        EXPECT_TRUE(info == InfoAsWritten() || SameBytes(info, infoBefore)) << row;
        if (info == InfoAsWritten()) {
          EXPECT_TRUE(saved) << row << ": INFO.1 ahead of the save";
        }
        // A file's stale sync cannot be made again; the directory's after the rename can.
        bool fileSync = step == HostStep::Sync && info != InfoAsWritten();
        bool passing =
            fault.error == EINTR || (fault.error == ESTALE && !fault.lasting && !fileSync);
        if (fault.error == 0 || passing) {
          EXPECT_TRUE(saved) << row;
          EXPECT_EQ(info, InfoAsWritten()) << row;
          EXPECT_FALSE(Exists("VELKAR.ERR")) << row;
        } else if (fault.error == EACCES || fault.error == ENOENT) {
          // Only an open is refused for a while; any other step so refused, for good.
          int number = fault.error == ENOENT ? 53 : step == HostStep::Open ? 70 : 57;
          if (Exists("VELKAR.ERR")) {
            EXPECT_EQ(LastLogLine().substr(19),
                      "Program error #" + std::to_string(number) + ", Terminating...")
                << row;
          } else {
            EXPECT_TRUE(saved) << row << ": a normal end after the wait";
            EXPECT_EQ(info, InfoAsWritten()) << row << ": a normal end after the wait";
          }
        } else if (step == HostStep::Sync && info == InfoAsWritten()) {
          // The directory's sync after the rename: the write-back is made; syslog hears of it.
          EXPECT_FALSE(Exists("VELKAR.ERR")) << row;
        } else if (fault.lasting && (step == HostStep::Open || step == HostStep::Write)) {
          // The log's own opens or writes fail alike: nothing to see in VELKAR.ERR.
          EXPECT_NE(info, InfoAsWritten()) << row << ": a stale file ends the run";
        } else {
          int number = fault.error == ENOSPC ? 61 : 57;
          EXPECT_EQ(LastLogLine().substr(19),
                    "Program error #" + std::to_string(number) + ", Terminating...")
              << row;
        }
      }
    }
  }
}

// A read that fails at start-up is a device error, not a corrupt file or a bad record.
TEST_F(Faults, AReadErrorAtTheStartIsLoggedAsADeviceError) {
  for (int nth = 1;; ++nth) {
    ResetRunState();
    std::filesystem::remove(Path("VELKAR.ERR"));
    PlanFault(HostStep::Read, nth, EIO);
    bool ended = false;
    try {
      LoadNode();
    } catch (const ProcessExit&) {
      ended = true;
    }
    bool hit = FaultWasMade();
    ClearFault();
    if (!hit) break;
    EXPECT_TRUE(ended) << nth;
    EXPECT_EQ(LastLogLine().substr(19), "Program error #57, Terminating...") << nth;
    EXPECT_TRUE(SameBytes(ReadFile("PLAYER.DAT"), playerBefore)) << nth;
    EXPECT_TRUE(SameBytes(ReadFile("INFO.1"), infoBefore)) << nth;
  }
}

// A lock another node holds on one record leaves the others free: the save of another
// record does not wait. A whole-file lock still does (above).
TEST_F(Faults, ARecordLockOfAnotherNodeDoesNotMakeThePlayerFileBusy) {
  ChangeTheVisit();
  ASSERT_EQ(playerRecord.recordNumber, 2);
  std::int64_t start = MonotonicMillis();
  ASSERT_TRUE(HoldTestLock(Path("PLAYER.DAT"), TestLockKind::PosixWrite, kHeldForGood, 0, kRecord));
  EXPECT_ENDS_RUN(EndDoor(1));
  ReleaseAllTestLocks();
  EXPECT_EQ(MonotonicMillis() - start, 0) << "no wait";
  EXPECT_TRUE(SameBytes(ReadFile("PLAYER.DAT"), PlayerAsSaved()));
  EXPECT_TRUE(SameBytes(ReadFile("INFO.1"), InfoAsWritten()));
  EXPECT_EQ(ScreenRow(25).find("Waiting for file access"), std::string::npos);
}

// The log gives the real reason: a disk that fails to say whether a file is there, or an EAGAIN
// no lock explains, is a device error that ends the run at once, never "not found", "corrupt"
// or a wait; an interrupted call is made again.
TEST_F(Faults, TheLogGivesTheRealReason) {
  struct Case {
    const char* name;
    HostStep step;
    int nth;
    int error;
    std::function<void()> run;
    const char* logged;  // nullptr: the step goes through
    const char* cause;   // the end of the syslog line that names the file
  };
  auto startUp = [] { ReadNodeConfig("C:\\VELKAR1.DAT"); };
  auto readInfo = [] { NodeInfoFile(0); };
  auto writeBack = [] { NodeInfoFile(1); };
  auto endingWriteBack = [] {
    if (std::int16_t error = NodeInfoFile(1); error != 0) EndForFailure(error);
  };
  SyslogCapture syslog;
  bool heard = StartSyslogCapture(syslog);
  const Case cases[] = {
      {"EIO looking for the configuration", HostStep::Look, 1, EIO, startUp,
       "Program error #57, Terminating...", ": lstat: Input/output error"},
      {"EIO looking for INFO.1 at the end", HostStep::Look, 1, EIO, writeBack,
       "Program error #57, Terminating...", ": lstat: Input/output error"},
      {"EAGAIN reading INFO.1", HostStep::Read, 1, EAGAIN, readInfo,
       "Program error #57, Terminating...", "INFO.1: read: Resource temporarily unavailable"},
      {"EINTR looking for the configuration", HostStep::Look, 1, EINTR, startUp, nullptr, ""},
      {"EINTR looking for INFO.1", HostStep::Look, 1, EINTR, readInfo, nullptr, ""},
      {"EINTR on the open's F_SETFL", HostStep::Control, 1, EINTR, readInfo, nullptr, ""},
      {"EINTR on the write-back's fchmod", HostStep::Control, 3, EINTR, writeBack, nullptr, ""},
      {"EIO on the fstat of INFO.1", HostStep::Status, 1, EIO, readInfo,
       "Program error #57, Terminating...", "INFO.1: fstat: Input/output error"},
      {"EINTR on the fstat of INFO.1", HostStep::Status, 1, EINTR, readInfo, nullptr, ""},
      {"EPERM renaming over an immutable INFO.1", HostStep::Rename, 1, EPERM, endingWriteBack,
       "Program error #57, Terminating...", ": rename: Operation not permitted"},
      {"EINTR looking for another's lock", HostStep::Lock, 1, EINTR, readInfo, nullptr, ""},
      {"EINTR making room for the write-back", HostStep::Allocate, 1, EINTR, writeBack, nullptr,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetRunState();
    std::filesystem::remove(Path("VELKAR.ERR"));
    doorInfo.lordDir = "C:\\";
    doorInfo.kitDir = "C:\\";
    doorInfo.nodeNumber = 1;
    std::int64_t start = MonotonicMillis();
    PlanFault(c.step, c.nth, c.error);
    bool ended = false;
    syslog.received.clear();
    try {
      c.run();
    } catch (const ProcessExit&) {
      ended = true;
    }
    EXPECT_TRUE(FaultWasMade());
    ClearFault();
    EXPECT_EQ(ended, c.logged != nullptr);
    if (c.logged != nullptr) {
      EXPECT_EQ(LastLogLine().substr(19), c.logged);
      EXPECT_EQ(MonotonicMillis() - start, 1000) << "no wait, only the termination's pause";
      if (heard) {
        WaitForSyslogLines(syslog, 2, 5000);
        EXPECT_EQ(syslog.lines.size(), 2u);
        if (syslog.lines.size() == 2) {
          EXPECT_TRUE(syslog.lines[1].ends_with(c.cause)) << syslog.lines[1];
        }
      }
    } else {
      EXPECT_FALSE(Exists("VELKAR.ERR"));
      EXPECT_EQ(MonotonicMillis() - start, 0) << "no wait";
    }
  }
  StopSyslogCapture(syslog);
}

// The INFO file's write-back fails after the record was saved: the run ends as a failure, and
// syslog hears first that the visit itself is saved.
TEST_F(Faults, AWriteBackThatFailsAfterTheSaveSaysTheVisitIsSaved) {
  SyslogCapture syslog;
  if (!StartSyslogCapture(syslog)) GTEST_SKIP() << "no syslog of the test's own: " << syslog.whyNot;
  ChangeTheVisit();
  PlanFault(HostStep::Rename, 1, EIO);
  EXPECT_ENDS_RUN(EndDoor(1));
  EXPECT_TRUE(FaultWasMade());
  ClearFault();
  EXPECT_TRUE(SameBytes(ReadFile("PLAYER.DAT"), PlayerAsSaved()));
  EXPECT_TRUE(SameBytes(ReadFile("INFO.1"), infoBefore));
  WaitForSyslogLines(syslog, 3, 5000);
  StopSyslogCapture(syslog);
  ASSERT_GE(syslog.lines.size(), 1u);
  EXPECT_EQ(syslog.lines[0],
            "node 1: the visit is saved in PLAYER.DAT; INFO.1 was not written back");
}

// The directory's sync fails after the INFO file took its place: the visit is saved and written
// back, so it ends normally, and syslog hears that the disk did not confirm it.
TEST_F(Faults, ADirectorySyncThatFailsAfterTheWriteBackIsNoFailedVisit) {
  SyslogCapture syslog;
  if (!StartSyslogCapture(syslog)) GTEST_SKIP() << "no syslog of the test's own: " << syslog.whyNot;
  ChangeTheVisit();
  PlanFault(HostStep::Sync, 3, EIO);  // the record's, the temporary's, then the directory's
  int status = -1;
  try {
    EndDoor(1);
  } catch (const ProcessExit& exit) {
    status = exit.status;
  }
  EXPECT_TRUE(FaultWasMade());
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(SameBytes(ReadFile("PLAYER.DAT"), PlayerAsSaved()));
  EXPECT_TRUE(SameBytes(ReadFile("INFO.1"), InfoAsWritten()));
  EXPECT_FALSE(Exists("VELKAR.ERR"));
  WaitForSyslogLines(syslog, 2, 5000);
  StopSyslogCapture(syslog);
  std::string directory = std::filesystem::path(dir).filename().string();
  EXPECT_EQ(syslog.lines,
            (std::vector<std::string>{"node 1: INFO.1 written back, its directory not synced",
                                      "node 1: " + directory + ": fsync: Input/output error"}));
}

// A small file system of its own, filled to the last byte after the node is made.
// Mounting needs root; elsewhere these tests skip.
class FullDisk : public Faults {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    if (mount("hestra-full", dir.c_str(), "tmpfs", 0, "size=64k") != 0) {
      GTEST_SKIP() << "no tmpfs mount here (" << std::strerror(errno) << ")";
    }
    mounted = true;
    std::filesystem::current_path(dir);
  }

  void TearDown() override {
    std::filesystem::current_path("/");
    if (mounted) umount2(dir.c_str(), MNT_DETACH);
    NodeTest::TearDown();
  }

  // Leaves no free page: only what is left in the last page of each file can still grow.
  void FillTheDisk() {
    int filler = open(Path("FILLER").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(filler, 0);
    std::string page(4096, 'f');
    while (write(filler, page.data(), page.size()) > 0) {
    }
    while (write(filler, "f", 1) > 0) {
    }
    EXPECT_EQ(errno, ENOSPC);
    close(filler);
  }

  bool mounted = false;
};

TEST_F(FullDisk, TheRecordIsSavedInPlaceAndTheInfoFileIsLeftWhole) {
  MakeNode("--player 'Ann,gold=5' --player 'Gwen,gold=25' --info-player 2 --time 30 --port 1");
  WriteFile("VELKAR.ERR", "12-21-2026-09:00:00an older line\r\n");
  Snapshot();
  ChangeTheVisit();
  FillTheDisk();
  EXPECT_ENDS_RUN(EndDoor(1));
  EXPECT_TRUE(SameBytes(ReadFile("PLAYER.DAT"), PlayerAsSaved()))
      << "rewriting a record needs no new space";
  EXPECT_TRUE(SameBytes(ReadFile("INFO.1"), infoBefore));
  EXPECT_EQ(LastLogLine().substr(19), "Program error #61, Terminating...");
}

// The log cannot take its line either: syslog has it, with the reasons of both files.
TEST_F(FullDisk, WithNoRoomEvenForTheLogTheRunStillEnds) {
  SyslogCapture syslog;
  if (!StartSyslogCapture(syslog)) GTEST_SKIP() << "no syslog of the test's own: " << syslog.whyNot;
  MakeNode("--player 'Ann,gold=5' --player 'Gwen,gold=25' --info-player 2 --time 30 --port 1");
  Snapshot();
  ChangeTheVisit();
  FillTheDisk();
  std::int64_t start = MonotonicMillis();
  int status = -1;
  try {
    EndDoor(1);
  } catch (const ProcessExit& exit) {
    status = exit.status;
  }
  EXPECT_EQ(status, 1) << "the write-back did not happen";
  EXPECT_EQ(MonotonicMillis() - start, 1000) << "no retries, only the termination's pause";
  EXPECT_TRUE(SameBytes(ReadFile("PLAYER.DAT"), PlayerAsSaved()));
  EXPECT_TRUE(SameBytes(ReadFile("INFO.1"), infoBefore));
  EXPECT_EQ(ReadFile("VELKAR.ERR"), "");
  WaitForSyslogLines(syslog, 4, 5000);
  std::vector<std::string> trace = syslog.lines;
  StopSyslogCapture(syslog);
  ASSERT_EQ(trace.size(), 4u);
  EXPECT_EQ(trace[0], "node 1: the visit is saved in PLAYER.DAT; INFO.1 was not written back");
  EXPECT_EQ(trace[1], "node 1: 12-22-2026-12:00:00Program error #61, Terminating...");
  EXPECT_EQ(trace[2],
            "node 1: INFO$" + std::to_string(getpid()) + ".1: fallocate: No space left on device");
  EXPECT_EQ(trace[3], "node 1: VELKAR.ERR: fallocate: No space left on device");
  EXPECT_FALSE(Exists("INFO$" + std::to_string(getpid()) + ".1")) << "no empty temporary left";
}

// Another node's read lock on the player file is no deny-read: the load does not wait.
TEST_F(Faults, AReadLockOfAnotherNodeDoesNotHoldBackTheLoad) {
  std::int64_t start = MonotonicMillis();
  ASSERT_TRUE(HoldTestLock(Path("PLAYER.DAT"), TestLockKind::PosixRead, kHeldForGood));
  LoadNode();
  ReleaseAllTestLocks();
  EXPECT_EQ(MonotonicMillis() - start, 0) << "no wait";
  EXPECT_EQ(playerRecord.name.Trimmed(), "Gwen");
}

// Record 35 lies partly past the end of the file (34.5 records round to 35); saving it
// would need a page the disk no longer has.
TEST_F(FullDisk, ASaveThatWouldGrowThePlayerFileWritesNothingAtAll) {
  std::string players;
  for (int n = 1; n <= 35; ++n) players += " --player P" + std::to_string(n) + ",gold=25";
  MakeNode(players + " --info-player 35 --time 30 --port 1");
  std::filesystem::resize_file(Path("PLAYER.DAT"), 8150);
  WriteFile("VELKAR.ERR", "12-21-2026-09:00:00an older line\r\n");
  Snapshot();
  ChangeTheVisit();
  ASSERT_EQ(playerRecord.recordNumber, 35);
  FillTheDisk();
  EXPECT_ENDS_RUN(EndDoor(1));
  EXPECT_TRUE(SameBytes(ReadFile("PLAYER.DAT"), playerBefore)) << "no half record";
  EXPECT_TRUE(SameBytes(ReadFile("INFO.1"), infoBefore));
  EXPECT_EQ(LastLogLine().substr(19), "Program error #61, Terminating...");
}

}  // namespace
