// SPDX-License-Identifier: MIT
#include "platform/files.hpp"
#include "testing/manual_clock.hpp"
#include "testing/test_locks.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/clock.hpp"
#include "platform/file_locks.hpp"
#include "platform/node_lock.hpp"
#include "testing/fault_seam.hpp"
#include "testing/run_state.hpp"
#include "tests/node_fixture.hpp"

using namespace hestra;

using Files = NodeTest;

TEST_F(Files, HostPathMapsDrivesAndFindsEveryComponentInAnyCase) {
  std::filesystem::create_directories(Path("lord/Igm"));
  WriteFile("lord/player.dat", "");
  struct Case {
    std::string dosPath;
    std::string expected;
  };
  const Case cases[] = {
      {"C:\\LORD\\PLAYER.DAT", dir + "/lord/player.dat"},
      {"  c:\\Lord\\Player.Dat  ", dir + "/lord/player.dat"},
      {"C:LORD\\IGM\\", dir + "/lord/Igm/"},
      {"C:\\LORD\\NEW\\INFO.1", dir + "/lord/NEW/INFO.1"},  // not there: kept as written
      {"LORD\\PLAYER.DAT", "lord/player.dat"},              // relative to the current directory
      {dir + "/LORD/IGM/../PLAYER.DAT", dir + "/lord/Igm/../player.dat"},
  };
  for (const Case& c : cases) {
    std::string host;
    EXPECT_EQ(HostPath(c.dosPath, host), 0) << c.dosPath;
    EXPECT_EQ(host, c.expected) << c.dosPath;
  }
  std::string host;
  EXPECT_EQ(HostPath("Q:\\LORD\\PLAYER.DAT", host), kErrorPathNotFound);
}

// The spelling as written first, then capitals, small letters, and else the first in name
// order, whatever order the directory lists them in (each set is made in another order).
TEST_F(Files, HostPathPrefersTheExactName) {
  const std::pair<const char*, std::vector<const char*>> sets[] = {
      {"a", {"Info.1", "INFO.1", "info.1"}},
      {"b", {"iNfo.1", "InfO.1", "Info.1", "INfo.1"}},
      {"c", {"LOrd.Dat", "LorD.Dat", "Lord.Dat", "lOrd.Dat"}},
      {"d", {"Velkar1.dat", "vElkar1.dat", "VELkar1.dat", "VelKar1.dat"}},
  };
  for (const auto& [directory, names] : sets) {
    std::filesystem::create_directories(Path(directory));
    for (const char* name : names) WriteFile(std::string(directory) + "/" + name, "");
  }
  const std::pair<const char*, std::string> cases[] = {
      {"C:\\A\\Info.1", dir + "/a/Info.1"},     {"C:\\A\\iNFO.1", dir + "/a/INFO.1"},
      {"C:\\B\\iNfo.1", dir + "/b/iNfo.1"},     {"C:\\B\\inFO.1", dir + "/b/INfo.1"},
      {"C:\\C\\lord.DAT", dir + "/c/LOrd.Dat"}, {"C:\\D\\velKAR1.DAT", dir + "/d/VELkar1.dat"},
  };
  for (const auto& [dosPath, expected] : cases) {
    std::string host;
    EXPECT_EQ(HostPath(dosPath, host), 0) << dosPath;
    EXPECT_EQ(host, expected) << dosPath;
  }
}

// A directory on the way is read once a run, however many paths go through it; what
// the run found is dropped with the run's state.
TEST_F(Files, HostPathReadsEachDirectoryOnceARun) {
  std::filesystem::create_directories(Path("Nodes/Node1"));
  WriteFile("Nodes/Node1/Info.1", "");
  std::string host;
  ASSERT_EQ(HostPath("C:\\NODES\\NODE1\\INFO.1", host), 0);
  EXPECT_EQ(host, dir + "/Nodes/Node1/Info.1");
  PlanFault(HostStep::ListDirectory, 1, EIO);
  for (const char* dosPath : {"C:\\NODES\\NODE1\\INFO.1", "c:\\nodes\\node1\\info.1"}) {
    ASSERT_EQ(HostPath(dosPath, host), 0);
    EXPECT_EQ(host, dir + "/Nodes/Node1/Info.1") << dosPath;
  }
  EXPECT_FALSE(FaultWasMade()) << "a directory read again";
  // Not there: the directory is read, and the failure planted in that read is the disk's.
  EXPECT_EQ(HostPath("C:\\NODES\\NODE1\\PLAYER.DAT", host), 57);
  EXPECT_TRUE(FaultWasMade());

  ResetRunState();
  PlanFault(HostStep::ListDirectory, 1, EIO);
  HostPath("C:\\NODES\\NODE1\\INFO.1", host);
  EXPECT_TRUE(FaultWasMade()) << "a name found in an earlier run was kept";
}

// A lookup that another machine's rename leaves stale for a moment is made again for the
// few seconds the file steps are; one that stays stale is 57 with its reason.
TEST_F(Files, AStaleLookupIsMadeAgain) {
  struct Case {
    const char* name;
    HostStep step;
    int nth;
    const char* dosPath;
  };
  const Case cases[] = {
      {"a name's stat", HostStep::Look, 1, "C:\\Nodes\\Node1\\Info.1"},
      {"a directory's open", HostStep::ListDirectory, 1, "C:\\NODES\\NODE1\\INFO.1"},
      {"a directory's read", HostStep::ListDirectory, 2, "C:\\NODES\\NODE1\\INFO.1"},
  };
  std::filesystem::create_directories(Path("Nodes/Node1"));
  WriteFile("Nodes/Node1/Info.1", "");
  for (const Case& c : cases) {
    for (bool lasting : {false, true}) {
      std::string row = std::string(c.name) + (lasting ? " for good" : " once");
      SetManualClock(2026, 12, 22, 12, 0, 0);
      ResetRunState();
      ResetHostFailure();
      lasting ? PlanLastingFault(c.step, c.nth, ESTALE) : PlanFault(c.step, c.nth, ESTALE);
      std::int64_t start = MonotonicMillis();
      std::string host;
      std::int16_t result = HostPath(c.dosPath, host);
      std::int64_t waited = MonotonicMillis() - start;
      bool made = FaultWasMade();
      ClearFault();
      EXPECT_TRUE(made) << row;
      if (lasting) {
        EXPECT_EQ(result, kErrorDeviceIO) << row;
        EXPECT_GE(waited, 2000) << row;
        EXPECT_LE(waited, 5000) << row;
        EXPECT_TRUE(HostFailureText(kErrorDeviceIO).ends_with(": " + std::string(strerror(ESTALE))))
            << row << ": " << HostFailureText(kErrorDeviceIO);
        continue;
      }
      EXPECT_EQ(result, 0) << row;
      EXPECT_EQ(host, dir + "/Nodes/Node1/Info.1") << row;
      EXPECT_LT(waited, 1000) << row;
    }
  }
}

// A name all in capitals or all in small letters on disk is found without reading its
// directory, whatever the directory holds; capitals first, as in name order.
TEST_F(Files, HostPathFindsNamesInOneCaseWithoutReadingTheirDirectory) {
  std::filesystem::create_directories(Path("lord/IGM"));
  WriteFile("lord/IGM/HESTRA.DAT", "");
  WriteFile("lord/IGM/hestra.dat", "");
  WriteFile("lord/info.1", "");
  PlanFault(HostStep::ListDirectory, 1, EIO);
  const std::pair<const char*, std::string> cases[] = {
      {"C:\\LORD\\INFO.1", dir + "/lord/info.1"},
      {"C:\\Lord\\igm\\Hestra.Dat", dir + "/lord/IGM/HESTRA.DAT"},
      {"C:\\lord\\Info.1", dir + "/lord/info.1"},
  };
  for (const auto& [dosPath, expected] : cases) {
    std::string host;
    ASSERT_EQ(HostPath(dosPath, host), 0);
    EXPECT_EQ(host, expected) << dosPath;
  }
  EXPECT_FALSE(FaultWasMade()) << "a directory was read";
}

// What the run found stays true to the disk: a name made after a lookup that missed it, and
// a name changed since it was found, are both found as they are now.
TEST_F(Files, HostPathFindsNamesMadeOrChangedAfterALookup) {
  std::filesystem::create_directories(Path("lord"));
  std::string host;
  HostPath("C:\\LORD\\INFO.1", host);
  EXPECT_EQ(host, dir + "/lord/INFO.1");
  WriteFile("lord/info.1", "");
  HostPath("C:\\LORD\\INFO.1", host);
  EXPECT_EQ(host, dir + "/lord/info.1");

  std::filesystem::rename(Path("lord"), Path("Lord"));
  std::filesystem::rename(Path("Lord/info.1"), Path("Lord/Info.1"));
  HostPath("C:\\LORD\\INFO.1", host);
  EXPECT_EQ(host, dir + "/Lord/Info.1");
  std::filesystem::rename(Path("Lord"), Path("LORD"));
  HostPath("C:\\LORD\\INFO.1", host);
  EXPECT_EQ(host, dir + "/LORD/Info.1");
}

// A path in a directory this run resolved costs one look at its last component, whatever
// case its directories have on disk and the path gives them.
TEST_F(Files, APathInAResolvedDirectoryIsOneLook) {
  std::filesystem::create_directories(Path("Lord/Nodes/node1"));
  WriteFile("Lord/Nodes/node1/VELKAR1.DAT", "");
  WriteFile("Lord/Nodes/node1/INFO.1", "");
  std::string host;
  ASSERT_EQ(HostPath("C:\\LORD\\NODES\\NODE1\\VELKAR1.DAT", host), 0);
  const std::string node = dir + "/Lord/Nodes/node1/";
  EXPECT_EQ(host, node + "VELKAR1.DAT");
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\LORD\\NODES\\NODE1\\VELKAR1.DAT", node + "VELKAR1.DAT"},
      {"c:\\lord\\nodes\\node1\\INFO.1", node + "INFO.1"},
      {dir + "/LORD/NODES/NODE1/INFO.1", node + "INFO.1"},
      {"C:\\LORD\\NODES\\NODE1", dir + "/Lord/Nodes/node1"},
      {"C:\\Lord\\Nodes\\Node1\\", node},
  };
  for (const auto& [dosPath, expected] : cases) {
    PlanFault(HostStep::Look, 1000, EIO);  // only counts
    ASSERT_EQ(HostPath(dosPath, host), 0) << dosPath;
    EXPECT_EQ(host, expected) << dosPath;
    EXPECT_EQ(plannedFault.seen, 1) << dosPath;
  }
  // A name not there is looked for in the directory as found, read once, and then the path
  // walked again; the directory is the same, so its listing is not made twice.
  ClearFault();
  PlanFault(HostStep::ListDirectory, 1000, EIO);
  ASSERT_EQ(HostPath("C:\\LORD\\NODES\\NODE1\\New.Txt", host), 0);
  EXPECT_EQ(host, node + "New.Txt");
  // The opendir and a readdir for each of ".", "..", the two files and the end.
  EXPECT_EQ(plannedFault.seen, 6);
  ClearFault();
  PlanFault(HostStep::Look, 1000, EIO);
  ASSERT_EQ(HostPath("C:\\LORD\\NODES\\NODE1\\INFO.1", host), 0);
  EXPECT_EQ(plannedFault.seen, 1) << "the directory kept again after the walk";
  ClearFault();

  // A kept directory renamed since is found again, by its own name and on the way to a file.
  std::filesystem::rename(Path("Lord/Nodes/node1"), Path("Lord/Nodes/Node1"));
  ASSERT_EQ(HostPath("C:\\LORD\\NODES\\NODE1", host), 0);
  EXPECT_EQ(host, dir + "/Lord/Nodes/Node1");
  std::filesystem::rename(Path("Lord/Nodes/Node1"), Path("Lord/Nodes/NODE1"));
  ASSERT_EQ(HostPath("C:\\LORD\\NODES\\NODE1\\INFO.1", host), 0);
  EXPECT_EQ(host, dir + "/Lord/Nodes/NODE1/INFO.1");
}

// What the lookup's own lstat saw stands for the open's look only where it is the same
// question: a link to a device is followed and refused before it is opened, a dangling link
// is no file, and a device named itself is never opened either.
TEST_F(Files, TheLookupsLookServesTheOpenButALinkIsFollowed) {
  WriteFile("elsewhere", "x");
  std::filesystem::create_symlink("/dev/zero", Path("ZERO"));
  std::filesystem::create_symlink(Path("elsewhere"), Path("LINK"));
  std::filesystem::create_symlink(Path("gone"), Path("DANGLING"));
  const std::pair<std::string, HostAccess> devices[] = {
      {"C:\\ZERO", HostAccess::Read},
      {"/dev/zero", HostAccess::Read},
      {"/dev/zero", HostAccess::ReadWrite},
  };
  for (const auto& [dosPath, access] : devices) {
    for (int warm = 0; warm < 2; ++warm) {
      PlanFault(HostStep::Open, 1, EIO);
      HostFile file;
      EXPECT_EQ(OpenHostFile(dosPath, access, file), kErrorDeviceIO) << dosPath;
      EXPECT_FALSE(FaultWasMade()) << dosPath << ": opened";
      ClearFault();
    }
  }
  PlanFault(HostStep::Open, 1, EIO);
  EXPECT_EQ(TakeNodeLock("/dev/zero"), LockResult::Refused);
  EXPECT_FALSE(FaultWasMade()) << "the node lock opened a device";
  ClearFault();
  const std::pair<const char*, bool> looks[] = {
      {"C:\\elsewhere", true}, {"C:\\LINK", true},     {"C:\\link", true},
      {"C:\\DANGLING", false}, {"C:\\NOWHERE", false}, {"C:\\NOWHERE\\X", false},
  };
  for (int warm = 0; warm < 2; ++warm) {
    for (const auto& [dosPath, expected] : looks) {
      bool exists = !expected;
      EXPECT_EQ(LookUpHostFile(dosPath, exists), 0) << dosPath;
      EXPECT_EQ(exists, expected) << dosPath;
    }
  }
}

// The check's look serves the open that comes at once; a device put in place of the file
// before a later open, or after another lookup, is refused unopened.
TEST_F(Files, ACheckedFilesLookServesOnlyTheOpenThatComesAtOnce) {
  struct Row {
    const char* between;
    std::int64_t millis;
    bool otherLookup;
  };
  const Row rows[] = {{"a moment", 2, false}, {"another lookup", 0, true}};
  for (const Row& row : rows) {
    WriteFile("CHECKED", "x");
    bool exists = false;
    ASSERT_EQ(LookUpHostFile("C:\\CHECKED", exists), 0) << row.between;
    ASSERT_TRUE(exists);
    std::filesystem::remove(Path("CHECKED"));
    std::filesystem::create_symlink("/dev/zero", Path("CHECKED"));
    AdvanceManualClock(row.millis);
    std::string other;
    if (row.otherLookup) {
      ASSERT_EQ(HostPath("C:\\ELSEWHERE", other), 0);
    }
    PlanFault(HostStep::Open, 1, EIO);
    HostFile file;
    EXPECT_EQ(OpenHostFile("C:\\CHECKED", HostAccess::Read, file), kErrorDeviceIO) << row.between;
    EXPECT_FALSE(FaultWasMade()) << row.between << ": opened";
    ClearFault();
    std::filesystem::remove(Path("CHECKED"));
  }
}

TEST_F(Files, ACreatedFileKeepsItsNameAsWritten) {
  HostFile file;
  ASSERT_EQ(OpenHostFile("C:\\New.Txt", HostAccess::Write, file), 0);
  CloseHostFile(file);
  EXPECT_TRUE(Exists("New.Txt"));
  ASSERT_EQ(OpenHostFile("C:\\NEW.TXT", HostAccess::Append, file), 0);  // finds it again
  CloseHostFile(file);
  EXPECT_FALSE(Exists("NEW.TXT"));
}

// Root searches any directory; without these capabilities the permission bits hold it too.
class WithoutFileCapabilities {
 public:
  WithoutFileCapabilities() {
    syscall(SYS_capget, &header, before);
    __user_cap_data_struct without[2] = {before[0], before[1]};
    for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
      without[capability / 32].effective &= ~(1U << (capability % 32));
    }
    syscall(SYS_capset, &header, without);
  }
  ~WithoutFileCapabilities() { syscall(SYS_capset, &header, before); }
  WithoutFileCapabilities(const WithoutFileCapabilities&) = delete;
  WithoutFileCapabilities& operator=(const WithoutFileCapabilities&) = delete;

 private:
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct before[2]{};
};

TEST_F(Files, OpenFailuresGiveTheTrapsNumbers) {
  std::filesystem::create_directories(Path("sub"));
  WriteFile("plain", "x");
  // Directories on the way that cannot be searched: one that can still be listed, one not.
  for (const char* shut : {"shut", "closed"}) {
    std::filesystem::create_directories(Path(shut));
    WriteFile(std::string(shut) + "/INFO.1", "x");
  }
  chmod(Path("shut").c_str(), 0600);
  chmod(Path("closed").c_str(), 0);
  WithoutFileCapabilities asTheBbsUser;
  struct stat status {};
  ASSERT_NE(stat(Path("closed/INFO.1").c_str(), &status), 0) << "the permission bits hold";
  struct Case {
    const char* path;
    HostAccess access;
    std::int16_t expected;
  };
  const Case cases[] = {
      {"C:\\MISSING.DAT", HostAccess::Read, kErrorFileNotFound},
      {"C:\\NODIR\\MISSING.DAT", HostAccess::Read, kErrorPathNotFound},
      {"C:\\NODIR\\NEW.DAT", HostAccess::Write, kErrorPathNotFound},
      {"C:\\PLAIN\\NEW.DAT", HostAccess::ReadWrite, kErrorPathNotFound},
      {"C:\\SUB", HostAccess::Read, kErrorDeviceIO},
      {"", HostAccess::Read, kErrorFileNotFound},
      {"Z:\\X", HostAccess::Read, kErrorPathNotFound},
      {"C:\\SHUT\\INFO.1", HostAccess::Read, kErrorPermissionDenied},
      {"C:\\SHUT\\NEW.DAT", HostAccess::Write, kErrorPermissionDenied},
      {"C:\\CLOSED\\INFO.1", HostAccess::ReadWrite, kErrorPermissionDenied},
  };
  for (const Case& c : cases) {
    HostFile file;
    EXPECT_EQ(OpenHostFile(c.path, c.access, file), c.expected) << c.path;
    EXPECT_EQ(file.descriptor, -1) << c.path;
  }
  EXPECT_TRUE(openHostFiles.descriptors.empty());
}

TEST_F(Files, AFullDiskIsError61) {
  HostFile full;
  ASSERT_EQ(OpenHostFile("C:\\FULL.TXT", HostAccess::Append, full), 0);
  PlanFault(HostStep::Write, 1, ENOSPC);
  EXPECT_EQ(WriteHostBytes(full, "x\r\n"), kErrorDiskFull);
  CloseHostFile(full);
}

TEST_F(Files, ALockOfAnotherOpenMakesTheFileBusy) {
  struct Case {
    TestLockKind lock;
    bool busyForReading;
    bool busyForWriting;
  };
  const Case cases[] = {
      {TestLockKind::PosixRead, false, true},    {TestLockKind::PosixWrite, true, true},
      {TestLockKind::OfdRead, false, true},      {TestLockKind::OfdWrite, true, true},
      {TestLockKind::FlockShared, false, false}, {TestLockKind::FlockExclusive, true, true},
  };
  WriteFile("SHARED.DAT", "data");
  for (const Case& c : cases) {
    int kind = static_cast<int>(c.lock);
    ASSERT_TRUE(HoldTestLock(Path("SHARED.DAT"), c.lock, kHeldForGood)) << kind;
    // (Write makes a new file in place of the held one.)
    for (HostAccess access :
         {HostAccess::Read, HostAccess::ReadOrCreate, HostAccess::Append, HostAccess::ReadWrite}) {
      bool reading = access == HostAccess::Read || access == HostAccess::ReadOrCreate;
      bool busy = reading ? c.busyForReading : c.busyForWriting;
      HostFile file;
      EXPECT_EQ(OpenHostFile("C:\\SHARED.DAT", access, file), busy ? kErrorPermissionDenied : 0)
          << kind << " " << static_cast<int>(access);
      CloseHostFile(file);
    }
    ReleaseAllTestLocks();
    EXPECT_EQ(ReadFile("SHARED.DAT"), "data") << "a busy file is not emptied";
  }
}

// Doors that open one file at the same moment take no lock to look, so none of them can
// take another's look for a held lock.
TEST_F(Files, DoorsOpeningOneFileAtOnceNeverFindItBusy) {
  WriteFile("PLAYER.DAT", std::string(236, 'x'));
  const std::string path = Path("PLAYER.DAT");
  constexpr int kDoors = 4;
  constexpr int kOpens = 1000;
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> doors;
  for (int door = 0; door < kDoors; ++door) {
    pid_t child = fork();
    if (child == 0) {
      close(start[1]);
      char go = 0;
      if (read(start[0], &go, 1) != 0) _exit(100);  // the end of the pipe starts them all
      int busy = 0;
      for (int open = 0; open < kOpens; ++open) {
        HostFile file;
        HostAccess access = open % 2 == 0 ? HostAccess::ReadWrite : HostAccess::Read;
        std::int16_t error = OpenHostFile(path, access, file);
        if (error != 0 && error != kErrorPermissionDenied) _exit(101);
        if (error == kErrorPermissionDenied) ++busy;
        CloseHostFile(file);
      }
      _exit(std::min(busy, 99));
    }
    ASSERT_GT(child, 0);
    doors.push_back(child);
  }
  close(start[0]);
  close(start[1]);
  for (pid_t door : doors) {
    int status = 0;
    ASSERT_EQ(waitpid(door, &status, 0), door);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "opens that found the file busy (100 and up: failed)";
  }
}

// The look for another's flock is a shared lock let go at once: it never stays behind, so
// another program can take LOCK_EX while the door has the file open, and a shared flock of this
// process or another makes nothing busy.
TEST_F(Files, TheFlockProbeLeavesNoLockBehind) {
  WriteFile("SHARED.DAT", "data");
  int own = open(Path("SHARED.DAT").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(own, 0);
  ASSERT_EQ(flock(own, LOCK_SH), 0);
  ASSERT_TRUE(HoldTestLock(Path("SHARED.DAT"), TestLockKind::FlockShared, kHeldForGood));
  HostFile file;
  for (HostAccess access : {HostAccess::Read, HostAccess::Append, HostAccess::ReadWrite}) {
    EXPECT_EQ(OpenHostFile("C:\\SHARED.DAT", access, file), 0) << static_cast<int>(access);
    CloseHostFile(file);
  }
  ReleaseAllTestLocks();
  ASSERT_EQ(flock(own, LOCK_UN), 0);
  ASSERT_EQ(OpenHostFile("C:\\SHARED.DAT", HostAccess::ReadWrite, file), 0);
  EXPECT_EQ(flock(own, LOCK_EX | LOCK_NB), 0) << "the door's open holds no flock";
  CloseHostFile(file);
  close(own);
}

TEST_F(Files, ATestLockGoesAtItsTime) {
  WriteFile("SHARED.DAT", "");
  ASSERT_TRUE(HoldTestLock(Path("SHARED.DAT"), TestLockKind::OfdWrite, MonotonicMillis() + 2000));
  HostFile file;
  EXPECT_EQ(OpenHostFile("C:\\SHARED.DAT", HostAccess::Read, file), kErrorPermissionDenied);
  AdvanceManualClock(1999);
  EXPECT_EQ(OpenHostFile("C:\\SHARED.DAT", HostAccess::Read, file), kErrorPermissionDenied);
  AdvanceManualClock(1);
  EXPECT_EQ(OpenHostFile("C:\\SHARED.DAT", HostAccess::Read, file), 0);
  CloseHostFile(file);
}

static std::vector<std::string> LinesOf(const std::string& path) {
  HostFile file;
  std::vector<std::string> lines;
  if (OpenHostFile(path, HostAccess::Read, file) != 0) return {"(not opened)"};
  std::string line;
  while (!HostEndOfText(file)) {
    if (ReadHostLine(file, line) != 0) return {"(failed)"};
    lines.push_back(line);
  }
  EXPECT_EQ(ReadHostLine(file, line), kErrorPastEndOfFile);
  CloseHostFile(file);
  return lines;
}

TEST_F(Files, TextLinesEndInCrLfCrOrLfAndByte26EndsTheFile) {
  using Lines = std::vector<std::string>;
  std::string longLine(10000, 'x');
  struct Case {
    std::string bytes;
    Lines expected;
  };
  const Case cases[] = {
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\ntwo", {"one", "two"}},
      {"one\rtwo\r", {"one", "two"}},
      {"one\r\n\r\n\ntwo", {"one", "", "", "two"}},
      {"one\n\rtwo", {"one", "", "two"}},
      {"", {}},
      {"\r\n", {""}},
      {"one\x1a\r\ntwo\r\n", {"one"}},
      {"\x1a", {}},
      {std::string(4095, 'a') + "\r\nb", {std::string(4095, 'a'), "b"}},  // CR LF across reads
      {std::string(4095, 'a') + "\rb", {std::string(4095, 'a'), "b"}},
      {std::string(8000, 'a') + "\r\n" + std::string(8000, 'b') + "\r\n" + std::string(381, 'c') +
           "\r\nd",
       {std::string(8000, 'a'), std::string(8000, 'b'), std::string(381, 'c'), "d"}},  // at 16 KB
      {std::string(8000, 'a') + "\r\n" + std::string(8000, 'b') + "\r\n" + std::string(381, 'c') +
           "\rd",
       {std::string(8000, 'a'), std::string(8000, 'b'), std::string(381, 'c'), "d"}},
      // Line ends found a stretch of bytes at a time: each kind alone, both, across stretches.
      {std::string(255, 'a') + "\r\nb", {std::string(255, 'a'), "b"}},
      {std::string(256, 'a') + "\nb\n" + std::string(300, 'c') + "\nd",
       {std::string(256, 'a'), "b", std::string(300, 'c'), "d"}},
      {std::string(300, 'a') + "\rb\r" + std::string(600, 'c') + "\rd",
       {std::string(300, 'a'), "b", std::string(600, 'c'), "d"}},
      {"ab\ncd\r" + std::string(500, 'e') + "\rf\ng",
       {"ab", "cd", std::string(500, 'e'), "f", "g"}},
      {longLine + "\r\n" + longLine,
       {longLine.substr(0, kLongestLine), longLine.substr(0, kLongestLine)}},
      {std::string("\0\xff\x1b[", 4) + "\r\n", {std::string("\0\xff\x1b[", 4)}},
  };
  for (const Case& c : cases) {
    WriteFile("TEXT.TXT", c.bytes);
    EXPECT_EQ(LinesOf("C:\\TEXT.TXT"), c.expected) << c.bytes.substr(0, 40);
  }
}

TEST_F(Files, RecordsAreReadAndWrittenInPlace) {
  HostFile file;
  ASSERT_EQ(OpenHostFile("C:\\RECORDS.DAT", HostAccess::ReadWrite, file), 0);
  EXPECT_EQ(WriteHostAt(file, 10, "abc"), 0);
  EXPECT_EQ(WriteHostAt(file, 0, "XY"), 0);
  std::int64_t length = 0;
  EXPECT_EQ(HostFileLength(file, length), 0);
  EXPECT_EQ(length, 13);
  std::string bytes;
  EXPECT_EQ(ReadHostAt(file, 9, 10, bytes), 0);
  EXPECT_EQ(bytes, std::string("\0abc", 4));  // short at the end
  EXPECT_EQ(ReadHostAt(file, -1, 1, bytes), kErrorInvalidArgument);
  CloseHostFile(file);
  EXPECT_EQ(ReadFile("RECORDS.DAT"), std::string("XY\0\0\0\0\0\0\0\0abc", 13));
}

TEST_F(Files, RenameReplacesTheOldFileUnderItsOwnName) {
  WriteFile("info.1", "old");
  std::filesystem::permissions(Path("info.1"), std::filesystem::perms(0640));
  WriteFile("INFO$$$$.1", "new");
  EXPECT_EQ(RenameHostFile("C:\\INFO$$$$.1", "C:\\INFO.1"), 0);
  EXPECT_EQ(ReadFile("info.1"), "new");
  EXPECT_FALSE(Exists("INFO$$$$.1"));
  EXPECT_FALSE(Exists("INFO.1"));
  EXPECT_EQ(RenameHostFile("C:\\GONE.1", "C:\\INFO.1"), kErrorFileNotFound);
}

TEST_F(Files, DeleteAndChangeDirectory) {
  std::filesystem::create_directories(Path("Lord"));
  WriteFile("Lord/old.txt", "x");
  EXPECT_EQ(DeleteHostFile("C:\\LORD\\OLD.TXT"), 0);
  EXPECT_FALSE(Exists("Lord/old.txt"));
  EXPECT_EQ(DeleteHostFile("C:\\LORD\\OLD.TXT"), kErrorFileNotFound);
  EXPECT_EQ(ChangeHostDirectory("C:\\LORD"), 0);
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(Path("Lord")));
  EXPECT_EQ(ChangeHostDirectory("C:\\NOWHERE"), kErrorPathNotFound);
}

// The access check and the change of directory go to the path as the run found it, and find it
// again when it has been renamed in another case since.
TEST_F(Files, AccessAndChangeDirectoryFindARenamedPathAgain) {
  struct Row {
    const char* renamed;
    const char* from;
    const char* to;
  };
  const Row rows[] = {{"nothing", "lord", "lord"},
                      {"the file", "lord/PLAYER.DAT", "lord/player.dat"},
                      {"the directory", "lord", "Lord"}};
  for (const Row& row : rows) {
    std::filesystem::create_directories(Path("lord"));
    WriteFile("lord/PLAYER.DAT", "");
    ASSERT_EQ(ChangeHostDirectory("C:\\LORD"), 0) << row.renamed;
    ASSERT_EQ(HostWritable("C:\\LORD\\PLAYER.DAT"), 0) << row.renamed;
    std::filesystem::rename(Path(row.from), Path(row.to));
    EXPECT_EQ(HostWritable("C:\\LORD\\PLAYER.DAT"), 0) << row.renamed;
    EXPECT_EQ(HostWritable("C:\\LORD\\"), 0) << row.renamed;
    ASSERT_EQ(ChangeHostDirectory("C:\\"), 0) << row.renamed;
    EXPECT_EQ(ChangeHostDirectory("C:\\LORD"), 0) << row.renamed;
    EXPECT_TRUE(std::filesystem::exists("PLAYER.DAT") || std::filesystem::exists("player.dat"))
        << row.renamed;
    ASSERT_EQ(ChangeHostDirectory("C:\\"), 0);
    std::filesystem::remove_all(Path(row.to));
    std::filesystem::remove_all(Path("lord"));
  }
}

TEST_F(Files, CloseAllClosesWhatAFailureLeftOpen) {
  WriteFile("A.TXT", "a");
  HostFile first;
  HostFile second;
  ASSERT_EQ(OpenHostFile("C:\\A.TXT", HostAccess::Read, first), 0);
  ASSERT_EQ(OpenHostFile("C:\\A.TXT", HostAccess::Read, second), 0);
  EXPECT_EQ(openHostFiles.descriptors.size(), 2u);
  HostFile copy = first;
  CloseHostFile(first);
  CloseHostFile(copy);  // already closed: leaves the other alone
  EXPECT_EQ(openHostFiles.descriptors.size(), 1u);
  CloseAllHostFiles();
  EXPECT_TRUE(openHostFiles.descriptors.empty());
}

// Whoever can write the directory must not make the door write elsewhere or wait for ever: a
// link is never followed by an open that writes or creates, and only regular files are opened.
TEST_F(Files, PlantedLinksAndSpecialFilesAreRefused) {
  std::filesystem::create_directories(Path("elsewhere"));
  WriteFile("elsewhere/TARGET", "keep");
  std::filesystem::create_symlink(Path("elsewhere/TARGET"), Path("LINK"));
  ASSERT_EQ(mkfifo(Path("FIFO").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", Path("ZERO"));
  std::filesystem::create_hard_link(Path("elsewhere/TARGET"), Path("HARD"));
  struct Case {
    const char* name;
    HostAccess access;
  };
  // A second name is refused where the door appends (the log, the news); a record file keeps
  // whatever names the sysop gave it.
  const Case cases[] = {
      {"HARD", HostAccess::Append},    {"LINK", HostAccess::Append},
      {"LINK", HostAccess::ReadWrite}, {"LINK", HostAccess::ReadOrCreate},
      {"FIFO", HostAccess::Read},      {"FIFO", HostAccess::Append},
      {"FIFO", HostAccess::ReadWrite}, {"ZERO", HostAccess::Read},
      {"ZERO", HostAccess::ReadWrite},
  };
  for (const Case& c : cases) {
    HostFile file;
    EXPECT_EQ(OpenHostFile(std::string("C:\\") + c.name, c.access, file), kErrorDeviceIO)
        << c.name << " " << static_cast<int>(c.access);
    EXPECT_EQ(file.descriptor, -1) << c.name;
  }
  EXPECT_TRUE(openHostFiles.descriptors.empty());
  EXPECT_EQ(ReadFile("elsewhere/TARGET"), "keep");
  EXPECT_EQ(std::filesystem::status(Path("elsewhere/TARGET")).permissions() &
                std::filesystem::perms::owner_all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // A file written anew takes the place of whatever was there, link or FIFO, in the directory.
  for (const char* name : {"LINK", "FIFO", "link2"}) {
    if (std::string(name) == "link2") {
      std::filesystem::create_symlink(Path("elsewhere/TARGET"), Path("link2"));
    }
    HostFile file;
    ASSERT_EQ(OpenHostFile(std::string("C:\\") + name, HostAccess::Write, file), 0) << name;
    EXPECT_EQ(WriteHostBytes(file, "new"), 0);
    CloseHostFile(file);
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(Path(name))))
        << name;
    EXPECT_EQ(ReadFile(name), "new") << name;
  }
  EXPECT_EQ(ReadFile("elsewhere/TARGET"), "keep");
}

// An open file blocks again once it is open, and keeps what it was opened for: its access, and
// appending for a file appended to.
TEST_F(Files, AnOpenFileBlocksWithTheFlagsItWasOpenedWith) {
  WriteFile("FILE.DAT", "x");
  struct Case {
    HostAccess access;
    int accessMode;
    bool appends;
  };
  const Case cases[] = {
      {HostAccess::Read, O_RDONLY, false},    {HostAccess::ReadOrCreate, O_RDONLY, false},
      {HostAccess::ReadWrite, O_RDWR, false}, {HostAccess::Append, O_WRONLY, true},
      {HostAccess::Write, O_WRONLY, false},
  };
  for (const Case& c : cases) {
    HostFile file;
    ASSERT_EQ(OpenHostFile("C:\\FILE.DAT", c.access, file), 0) << static_cast<int>(c.access);
    int flags = fcntl(file.descriptor, F_GETFL);
    EXPECT_EQ(flags & O_NONBLOCK, 0) << static_cast<int>(c.access);
    EXPECT_EQ(flags & O_ACCMODE, c.accessMode) << static_cast<int>(c.access);
    EXPECT_EQ((flags & O_APPEND) != 0, c.appends) << static_cast<int>(c.access);
    CloseHostFile(file);
  }
}

// With stdio closed (a BBS that passes nothing down), no file opened takes descriptor 0, 1 or 2,
// where the caller's line or the console would write into it.
TEST_F(Files, NoFileTakesAStandardDescriptor) {
  WriteFile("PLAYER.DAT", "record");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(STDIN_FILENO);
    close(STDOUT_FILENO);
    close(STDERR_FILENO);
    int worst = 99;
    for (HostAccess access : {HostAccess::Read, HostAccess::ReadWrite, HostAccess::Append}) {
      HostFile file;
      if (OpenHostFile("C:\\PLAYER.DAT", access, file) != 0) _exit(98);
      worst = std::min(worst, file.descriptor);
    }
    _exit(worst > STDERR_FILENO ? 0 : 10 + worst);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10 + the standard descriptor an open got, 98 a failed open";
}

// A line without an end, however long, costs no more than the bound.
TEST_F(Files, AFileWithoutLineEndsIsReadAsOneCutLine) {
  WriteFile("LONG.TXT", std::string(1 << 20, 'y'));
  HostFile file;
  ASSERT_EQ(OpenHostFile("C:\\LONG.TXT", HostAccess::Read, file), 0);
  std::string line;
  EXPECT_EQ(ReadHostLine(file, line), 0);
  EXPECT_EQ(line, std::string(kLongestLine, 'y'));
  EXPECT_LE(file.pending.capacity(), 4 * kLongestLine);
  EXPECT_EQ(ReadHostLine(file, line), kErrorPastEndOfFile);
  CloseHostFile(file);
}

// A record lock makes busy only the reads and writes of its bytes; a lock over the whole file
// makes the open busy.
TEST_F(Files, ARecordLockMakesOnlyItsBytesBusy) {
  WriteFile("RECORDS.DAT", std::string(3 * 236, 'r'));
  for (TestLockKind kind : {TestLockKind::PosixWrite, TestLockKind::OfdWrite}) {
    ASSERT_TRUE(HoldTestLock(Path("RECORDS.DAT"), kind, kHeldForGood, 236, 236));
    HostFile file;
    ASSERT_EQ(OpenHostFile("C:\\RECORDS.DAT", HostAccess::ReadWrite, file), 0);
    std::string bytes;
    EXPECT_EQ(ReadHostAt(file, 0, 236, bytes), 0);
    EXPECT_EQ(WriteHostAt(file, 0, std::string(236, 'a')), 0);
    EXPECT_EQ(WriteHostAt(file, 472, std::string(236, 'c')), 0);
    EXPECT_EQ(ReadHostAt(file, 236, 236, bytes), kErrorPermissionDenied);
    EXPECT_EQ(WriteHostAt(file, 200, std::string(40, 'x')), kErrorPermissionDenied);
    CloseHostFile(file);
    ReleaseAllTestLocks();
  }
  EXPECT_EQ(ReadFile("RECORDS.DAT"),
            std::string(236, 'a') + std::string(236, 'r') + std::string(236, 'c'));
  // A lock from byte 0 to the end, and one beside a record lock of another.
  ASSERT_TRUE(HoldTestLock(Path("RECORDS.DAT"), TestLockKind::PosixWrite, kHeldForGood, 0, 708));
  HostFile file;
  EXPECT_EQ(OpenHostFile("C:\\RECORDS.DAT", HostAccess::ReadWrite, file), kErrorPermissionDenied);
  ReleaseAllTestLocks();
  ASSERT_TRUE(HoldTestLock(Path("RECORDS.DAT"), TestLockKind::PosixRead, kHeldForGood, 236, 236));
  ASSERT_TRUE(HoldTestLock(Path("RECORDS.DAT"), TestLockKind::OfdRead, kHeldForGood));
  EXPECT_EQ(OpenHostFile("C:\\RECORDS.DAT", HostAccess::ReadWrite, file), kErrorPermissionDenied);
  EXPECT_EQ(OpenHostFile("C:\\RECORDS.DAT", HostAccess::Read, file), 0);
  CloseHostFile(file);
  ReleaseAllTestLocks();
}

// A network client reconnecting to its servers answers ENOTCONN or EBADFD for some seconds:
// the step is made again on the file opened anew, for ten seconds before it is 57.
TEST_F(Files, AReconnectingClientsStepIsMadeAgain) {
  for (int error : {ENOTCONN, EBADFD}) {
    for (bool lasting : {false, true}) {
      std::string row = std::string(strerror(error)) + (lasting ? " for good" : " once");
      SetManualClock(2026, 12, 22, 12, 0, 0);
      WriteFile("PLAYER.DAT", "old 1\r\nold 2\r\n");
      HostFile file;
      ASSERT_EQ(OpenHostFile("C:\\PLAYER.DAT", HostAccess::ReadWrite, file), 0) << row;
      lasting ? PlanLastingFault(HostStep::Read, 1, error) : PlanFault(HostStep::Read, 1, error);
      std::int64_t start = MonotonicMillis();
      std::string bytes;
      std::int16_t result = ReadHostAt(file, 7, 5, bytes);
      ClearFault();
      std::int64_t waited = MonotonicMillis() - start;
      CloseHostFile(file);
      if (lasting) {
        EXPECT_EQ(result, kErrorDeviceIO) << row;
        EXPECT_GE(waited, 10000) << row;
        EXPECT_LT(waited, 11000) << row;
      } else {
        EXPECT_EQ(result, 0) << row;
        EXPECT_EQ(bytes, "old 2") << row;
        EXPECT_LT(waited, 1000) << row;
      }
    }
  }
}

// Another machine renames a new copy over the file: the kernel there answers ESTALE for a
// moment. Each step but a sync is made again on the file the path names now, at the same place;
// a file that stays stale past a few seconds is 57, never a number the trap would skip.
TEST_F(Files, AStaleFileIsOpenedAgainByItsPathAndTheStepRedone) {
  struct Case {
    const char* name;
    HostStep step;
    HostAccess access;
  };
  const Case cases[] = {
      {"open", HostStep::Open, HostAccess::ReadWrite},
      {"record read", HostStep::Read, HostAccess::ReadWrite},
      {"record write", HostStep::Write, HostAccess::ReadWrite},
      {"sync", HostStep::Sync, HostAccess::ReadWrite},
      {"text read", HostStep::Read, HostAccess::Read},
      {"append", HostStep::Write, HostAccess::Append},
  };
  for (const Case& c : cases) {
    for (bool lasting : {false, true}) {
      std::string row = std::string(c.name) + (lasting ? " for good" : " once");
      SetManualClock(2026, 12, 22, 12, 0, 0);
      WriteFile("PLAYER.DAT", "old 1\r\nold 2\r\n");
      WriteFile("COPY.DAT", "new 1\r\nnew 2\r\n");
      HostFile file;
      std::int16_t result = 0;
      std::string bytes;
      NoteHostFailure(kErrorDeviceIO, "read", Path("EARLIER.DAT"), EIO);
      std::int64_t start = MonotonicMillis();
      if (c.step == HostStep::Open) {
        lasting ? PlanLastingFault(c.step, 1, ESTALE) : PlanFault(c.step, 1, ESTALE);
        result = OpenHostFile("C:\\PLAYER.DAT", c.access, file);
        if (result == 0) result = ReadHostAt(file, 0, 5, bytes);
      } else {
        ASSERT_EQ(OpenHostFile("C:\\PLAYER.DAT", c.access, file), 0) << row;
        ASSERT_EQ(rename(Path("COPY.DAT").c_str(), Path("PLAYER.DAT").c_str()), 0);
        lasting ? PlanLastingFault(c.step, 1, ESTALE) : PlanFault(c.step, 1, ESTALE);
        if (c.access == HostAccess::Append) {
          result = WriteHostBytes(file, "end\r\n");
        } else if (c.access == HostAccess::Read) {
          result = ReadHostLine(file, bytes);
        } else if (c.step == HostStep::Read) {
          result = ReadHostAt(file, 7, 5, bytes);
        } else if (c.step == HostStep::Write) {
          result = WriteHostAt(file, 7, "NEW 2");
        } else {
          result = SyncHostData(file);
        }
      }
      bool made = FaultWasMade();
      ClearFault();
      std::int64_t waited = MonotonicMillis() - start;
      CloseHostFile(file);
      EXPECT_TRUE(made) << row;
      // The bytes a stale sync should confirm went to the old file: nothing to do again.
      if (c.step == HostStep::Sync) {
        EXPECT_EQ(result, kErrorDeviceIO) << row;
        EXPECT_EQ(HostFailureText(kErrorDeviceIO),
                  "PLAYER.DAT: fdatasync: " + std::string(strerror(ESTALE)))
            << row;
        EXPECT_LT(waited, 1000) << row;
        continue;
      }
      if (lasting) {
        EXPECT_EQ(result, kErrorDeviceIO) << row;
        // The last call made again is the open of the file the path names.
        EXPECT_EQ(HostFailureText(kErrorDeviceIO),
                  "PLAYER.DAT: open: " + std::string(strerror(ESTALE)))
            << row;
        EXPECT_GE(waited, 2000) << row;
        EXPECT_LE(waited, 5000) << row;
        continue;
      }
      EXPECT_EQ(result, 0) << row;
      EXPECT_LT(waited, 1000) << row;
      const char* expected = c.step == HostStep::Open       ? "old 1"
                             : c.access == HostAccess::Read ? "new 1"
                             : c.step == HostStep::Read     ? "new 2"
                                                            : "";
      EXPECT_EQ(bytes, expected) << row;
      std::string after = ReadFile("PLAYER.DAT");
      if (c.access == HostAccess::Append) {
        EXPECT_EQ(after, "new 1\r\nnew 2\r\nend\r\n") << row;
      }
      if (c.step == HostStep::Write && c.access == HostAccess::ReadWrite) {
        EXPECT_EQ(after, "new 1\r\nNEW 2\r\n") << row;
      }
    }
  }
  EXPECT_TRUE(openHostFiles.descriptors.empty());
}

// What another program renames over an open file is held to the open's rules when the door
// opens it again: a link or a special file is refused before it is opened, a second name of a
// file the door makes or appends to is refused, and the reason is the one syslog hears.
TEST_F(Files, AFileOpenedAgainIsRefusedWhatTheOpenRefuses) {
  enum class Planted : std::uint8_t { SecondName, Link, Fifo, Device, Directory };
  struct Case {
    const char* name;
    HostAccess access;
    Planted planted;
    bool stale;  // the step fails with ESTALE; else the file is only replaced
    const char* reason;
  };
  const Case cases[] = {
      {"made, second name", HostAccess::Write, Planted::SecondName, true,
       "a file with more than one link"},
      {"appended, second name", HostAccess::Append, Planted::SecondName, true,
       "a file with more than one link"},
      {"made, link", HostAccess::Write, Planted::Link, true, "a symbolic link"},
      {"read, FIFO", HostAccess::Read, Planted::Fifo, true, "not a regular file"},
      {"read, device", HostAccess::Read, Planted::Device, true, "not a regular file"},
      {"read, directory", HostAccess::Read, Planted::Directory, true, "not a regular file"},
      {"record, link", HostAccess::ReadWrite, Planted::Link, false, "a symbolic link"},
      {"record, directory", HostAccess::ReadWrite, Planted::Directory, false, "not a regular file"},
  };
  for (const Case& c : cases) {
    SetManualClock(2026, 12, 22, 12, 0, 0);
    std::filesystem::remove_all(Path("PLAYER.DAT"));
    std::filesystem::remove_all(Path("NEW"));
    WriteFile("PLAYER.DAT", "old 1\r\nold 2\r\n");
    WriteFile("OTHER.DAT", "keep");
    HostFile file;
    ASSERT_EQ(OpenHostFile("C:\\PLAYER.DAT", c.access, file), 0) << c.name;
    switch (c.planted) {
      case Planted::SecondName:
        std::filesystem::remove(Path("NEW"));
        std::filesystem::create_hard_link(Path("OTHER.DAT"), Path("NEW"));
        break;
      case Planted::Link:
        std::filesystem::create_symlink(Path("OTHER.DAT"), Path("NEW"));
        break;
      case Planted::Fifo:
        ASSERT_EQ(mkfifo(Path("NEW").c_str(), 0600), 0);
        break;
      case Planted::Device:
        std::filesystem::create_symlink("/dev/null", Path("NEW"));
        break;
      case Planted::Directory:
        std::filesystem::create_directory(Path("NEW"));
        break;
    }
    std::filesystem::remove(Path("PLAYER.DAT"));
    ASSERT_EQ(rename(Path("NEW").c_str(), Path("PLAYER.DAT").c_str()), 0) << c.name;
    NoteHostFailure(kErrorDeviceIO, "read", Path("EARLIER.DAT"), EIO);
    std::int16_t result;
    std::string line;
    if (c.access == HostAccess::Read) {
      PlanFault(HostStep::Read, 1, ESTALE);
      result = ReadHostLine(file, line);
    } else if (c.stale) {
      PlanFault(HostStep::Write, 1, ESTALE);
      result = WriteHostBytes(file, "new");
    } else {
      result = WriteHostAt(file, 0, "NEW 1");
    }
    bool made = FaultWasMade();
    ClearFault();
    CloseHostFile(file);
    EXPECT_EQ(made, c.stale) << c.name;
    EXPECT_EQ(result, kErrorDeviceIO) << c.name;
    EXPECT_EQ(HostFailureText(kErrorDeviceIO), std::string("PLAYER.DAT: ") + c.reason) << c.name;
    EXPECT_EQ(ReadFile("OTHER.DAT"), "keep") << c.name;
  }
  EXPECT_TRUE(openHostFiles.descriptors.empty());
}

// A file renamed over the open one while a record waited (for a lock, say) gets the record; the
// replaced one, which nothing names any more, does not.
TEST_F(Files, ARecordGoesToTheFileThatReplacedTheOpenOne) {
  WriteFile("PLAYER.DAT", "old 1\r\nold 2\r\n");
  WriteFile("COPY.DAT", "new 1\r\nnew 2\r\n");
  HostFile file;
  ASSERT_EQ(OpenHostFile("C:\\PLAYER.DAT", HostAccess::ReadWrite, file), 0);
  ASSERT_EQ(rename(Path("COPY.DAT").c_str(), Path("PLAYER.DAT").c_str()), 0);
  EXPECT_EQ(WriteHostAt(file, 7, "NEW 2"), 0);
  CloseHostFile(file);
  EXPECT_EQ(ReadFile("PLAYER.DAT"), "new 1\r\nNEW 2\r\n");
  EXPECT_TRUE(openHostFiles.descriptors.empty());
}

// A rename whose directory is stale for a moment is made; one that stays stale is 57.
TEST_F(Files, AStaleRenameIsMadeAgain) {
  for (bool lasting : {false, true}) {
    SetManualClock(2026, 12, 22, 12, 0, 0);
    WriteFile("INFO$$$$.1", "new");
    WriteFile("INFO.1", "old");
    lasting ? PlanLastingFault(HostStep::Rename, 1, ESTALE)
            : PlanFault(HostStep::Rename, 1, ESTALE);
    EXPECT_EQ(RenameHostFile("C:\\INFO$$$$.1", "C:\\INFO.1"), lasting ? kErrorDeviceIO : 0);
    ClearFault();
    EXPECT_EQ(ReadFile("INFO.1"), lasting ? "old" : "new") << lasting;
  }
}

// The door runs without its node's lock only where none can be had: a read-only directory
// without the file, or a file opened read-only that flock refuses. Any other failure is one.
TEST_F(Files, ANodeLockThatCannotBeTakenIsAFailureUnlessTheVolumeIsReadOnly) {
  enum class Planted : std::uint8_t { Nothing, File, Fifo, Directory };
  struct Case {
    const char* name;
    Planted planted;
    HostStep step;
    int error;  // 0: no fault
    bool lasting;
    LockResult result;
  };
  const Case cases[] = {
      {"EIO at the open", Planted::Nothing, HostStep::Open, EIO, true, LockResult::Failed},
      {"ESTALE at the open", Planted::File, HostStep::Open, ESTALE, true, LockResult::Failed},
      {"ENOSPC at the create", Planted::Nothing, HostStep::Open, ENOSPC, false, LockResult::Failed},
      {"read-only, no file", Planted::Nothing, HostStep::Open, EROFS, false,
       LockResult::Unavailable},
      {"read-only, the file there", Planted::File, HostStep::Open, EROFS, false, LockResult::Held},
      {"read-only, the file unreadable", Planted::File, HostStep::Open, EROFS, true,
       LockResult::Failed},
      {"ENOLCK at the lock", Planted::File, HostStep::Control, ENOLCK, false, LockResult::Failed},
      {"EBADF at the lock of a writable file", Planted::File, HostStep::Control, EBADF, false,
       LockResult::Failed},
      {"a FIFO", Planted::Fifo, HostStep::Open, 0, false, LockResult::Refused},
      {"a directory", Planted::Directory, HostStep::Open, 0, false, LockResult::Refused},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(Path("VELKAR1.LCK"));
    if (c.planted == Planted::File) WriteFile("VELKAR1.LCK", "");
    if (c.planted == Planted::Fifo) {
      ASSERT_EQ(mkfifo(Path("VELKAR1.LCK").c_str(), 0600), 0);
    }
    if (c.planted == Planted::Directory) std::filesystem::create_directory(Path("VELKAR1.LCK"));
    ResetHostFailure();
    if (c.error != 0) {
      c.lasting ? PlanLastingFault(c.step, 1, c.error) : PlanFault(c.step, 1, c.error);
    }
    LockResult result = TakeNodeLock("C:\\VELKAR1.LCK");
    bool made = FaultWasMade();
    ClearFault();
    bool held = nodeLock.descriptor >= 0;
    ResetNodeLock();
    EXPECT_EQ(made, c.error != 0) << c.name;
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(held, c.result == LockResult::Held) << c.name;
    const char* call = c.step == HostStep::Open ? "open: " : "flock: ";
    std::string reason = c.result == LockResult::Failed
                             ? std::string("VELKAR1.LCK: ") + call + strerror(c.error)
                             : std::string();
    EXPECT_EQ(HostFailureText(kErrorDeviceIO), reason) << c.name;
  }
}

// On a local file system flock and POSIX locks are apart, so the flock probe stays: a LOCK_EX
// holder is seen only by it.
TEST_F(Files, LocallyFlockIsNoPosixLock) {
  WriteFile("SHARED.DAT", "data");
  HostFile file;
  ASSERT_EQ(OpenHostFile("C:\\SHARED.DAT", HostAccess::Read, file), 0);
  struct stat status {};
  ASSERT_EQ(fstat(file.descriptor, &status), 0);
  EXPECT_FALSE(FlockCarriedAsPosixLocks(file.descriptor, status));
  CloseHostFile(file);
}

// A local disk's cache is the file, and its flock no POSIX lock. Network and FUSE file
// systems, and any type not known, may hold another machine's old bytes and carry flock on.
TEST(FileSystemKinds, OnlyKnownLocalFileSystemsAreLocal) {
  const std::pair<const char*, std::uint32_t> local[] = {
      {"ext4", 0xEF53},      {"xfs", 0x58465342},   {"btrfs", 0x9123683E},
      {"tmpfs", 0x01021994}, {"ramfs", 0x858458F6}, {"overlayfs", 0x794C7630},
      {"zfs", 0x2FC12FC1},   {"f2fs", 0xF2F52010},  {"bcachefs", 0xCA451A4E},
      {"vfat", 0x4D44},      {"exfat", 0x2011BAB0},
  };
  const std::pair<const char*, std::uint32_t> shared[] = {
      {"fuse (GlusterFS, sshfs, ntfs-3g)", 0x65735546},
      {"nfs", 0x6969},
      {"cifs", 0xFF534D42},
      {"smb2", 0xFE534D42},
      {"9p", 0x01021997},
      {"ceph", 0x00C36400},
      {"afs", 0x6B414653},
      {"lustre", 0x0BD00BD0},
      {"gfs2", 0x01161970},
      {"ocfs2", 0x7461636F},
      {"unknown", 0x12345678},
      {"zero", 0},
  };
  for (const auto& [name, type] : local) EXPECT_TRUE(LocalFileSystem(type)) << name;
  for (const auto& [name, type] : shared) EXPECT_FALSE(LocalFileSystem(type)) << name;
  // FUSE and NFS may carry flock as POSIX locks; the rest are not known, and probed.
  EXPECT_EQ(CareFor(0x65735546), FileSystemCare::FlockMayBePosix);
  EXPECT_EQ(CareFor(0x6969), FileSystemCare::FlockMayBePosix);
  EXPECT_EQ(CareFor(0xFF534D42), std::nullopt);
}

static std::vector<HostStep> PageStepsTraced() {
  std::vector<HostStep> steps;
  for (const TracedCall& call : hostCallTrace.calls) {
    if (call.step == HostStep::FileSystemType || call.step == HostStep::DropPages)
      steps.push_back(call.step);
  }
  return steps;
}

// Reads a text line of one file and a record of another, each opened twice.
static void ReadBothFilesTwice() {
  for (int time = 0; time < 2; ++time) {
    HostFile text;
    ASSERT_EQ(OpenHostFile("C:\\INFO.1", HostAccess::Read, text), 0);
    std::string line;
    EXPECT_EQ(ReadHostLine(text, line), 0);
    CloseHostFile(text);
    HostFile records;
    ASSERT_EQ(OpenHostFile("C:\\PLAYER.DAT", HostAccess::ReadWrite, records), 0);
    std::string bytes;
    EXPECT_EQ(ReadHostAt(records, 0, 4, bytes), 0);
    CloseHostFile(records);
  }
}

// The file system is asked once a run what it is; a local one's reads drop nothing, and one
// that cannot say drops the pages under every read.
TEST_F(Files, OnlyAFileSystemThatMayServeOldPagesHasThemDropped) {
  struct statfs system {};
  ASSERT_EQ(statfs(dir.c_str(), &system), 0);
  if (!LocalFileSystem(static_cast<std::uint32_t>(system.f_type)))
    GTEST_SKIP() << "the test directory is on a file system that may serve old pages";
  WriteFile("INFO.1", "0\r\n");
  WriteFile("PLAYER.DAT", "Gwen");
  using enum HostStep;

  TraceHostCalls();
  ReadBothFilesTwice();
  EXPECT_EQ(PageStepsTraced(), std::vector<HostStep>{FileSystemType}) << "local";

  ResetRunState();
  TraceHostCalls();
  PlanLastingFault(FileSystemType, 1, EIO);
  ReadBothFilesTwice();
  // Asked once; then a drop before each open's read of the line and of the record.
  const std::vector<HostStep> dropped = {FileSystemType, DropPages, DropPages, DropPages,
                                         DropPages};
  EXPECT_EQ(PageStepsTraced(), dropped) << "not known";
}
