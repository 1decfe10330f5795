// SPDX-License-Identifier: MIT
// Many nodes at once on one LORD: each door on its own pty and its own INFO file, all on
// one PLAYER.DAT. Too slow for the normal suite: these run only when HESTRA_MANY_NODES
// gives the number of doors (scripts/many-nodes, bench/many-nodes-idle).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/syslog_capture.hpp"
#include "testing/test_locks.hpp"
#include "tests/door_process.hpp"

using namespace hestra;

namespace {

namespace fs = std::filesystem;

// Under load a prompt may take a while; a door that is stuck still fails in the end.
constexpr int kPromptMillis = 60000;

struct Step {
  const char* waitFor;
  const char* key;
};

// One way through the tavern and what it does to the player's record.
struct Path {
  const char* name;
  std::vector<Step> steps;
  bool credit;  // played with less than 10 gold
  bool tired;   // played with fewer than 2 turns
  bool healed;
  int goldSpent;
  int drinks;
};

// clang-format off
const std::vector<Path>& Paths() {
  static const std::vector<Path> paths = {
      {"paid meal",
       {{kPressAKey, "x"}, {kTravelMenu, "y"}, {kPressAKey, "x"}, {kFirstMenu, "a"}, {kPressAKey, "x"},
        {kMenu, "n"}, {kPressAKey, "x"}, {kPressAKey, "x"}},
       false, false, true, 10, 0},
      {"paid drink and the stats",
       {{kPressAKey, "x"}, {kTravelMenu, "y"}, {kPressAKey, "x"}, {kFirstMenu, "o"}, {kDrinks, "1"},
        {kPressAKey, "x"}, {kMenu, "y"}, {"Gold on Hand : ", ""}, {kPressAKey, "x"}, {kMenu, "N"},
        {kPressAKey, "x"}, {kPressAKey, "x"}},
       false, false, false, 10, 1},
      {"meal on credit",
       {{kPressAKey, "x"}, {kTravelMenu, "Y"}, {kPressAKey, "x"}, {kFirstMenu, "A"}, {kPressAKey, "x"},
        {kPressAKey, "x"}, {"KODAK Moment!", ""}, {kPressAKey, "x"}, {kPressAKey, "x"},
        {kPressAKey, "x"}},
       true, false, true, 0, 0},
      {"drink on credit",
       {{kPressAKey, "x"}, {kTravelMenu, "y"}, {kPressAKey, "x"}, {kFirstMenu, "O"}, {kDrinks, "3"},
        {kPressAKey, "x"}, {kDrinks, "2"}, {kPressAKey, "x"}, {kPressAKey, "x"}, {kPressAKey, "x"},
        {kPressAKey, "x"}},
       true, false, false, 0, 1},
      {"leave home",
       {{kPressAKey, "x"}, {kTravelMenu, "n"}, {kPressAKey, "x"}, {kPressAKey, "x"}},
       false, false, false, 0, 0},
      {"too tired",
       {{kPressAKey, "x"}, {"too tired", ""}, {kPressAKey, "x"}, {kPressAKey, "x"}},
       false, true, false, 0, 0},
      {"a feast",
       {{kPressAKey, "x"}, {kTravelMenu, "y"}, {kPressAKey, "x"}, {kFirstMenu, "a"}, {kPressAKey, "x"},
        {kMenu, "a"}, {kPressAKey, "x"}, {kMenu, "o"}, {kDrinks, "2"}, {kPressAKey, "x"},
        {kMenu, "o"}, {kDrinks, "3"}, {kPressAKey, "x"}, {kMenu, "n"}, {kPressAKey, "x"},
        {kPressAKey, "x"}},
       false, false, true, 40, 2},
      {"the stats, then an unlisted key",
       {{kPressAKey, "x"}, {kTravelMenu, "y"}, {kPressAKey, "x"}, {kFirstMenu, "y"}, {kPressAKey, "x"},
        {kMenu, "q"}, {kPressAKey, "x"}, {kPressAKey, "x"}},
       false, false, false, 0, 0},
      {"a change of mind at the drinks",
       {{kPressAKey, "x"}, {kTravelMenu, "y"}, {kPressAKey, "x"}, {kFirstMenu, "o"}, {kDrinks, "c"},
        {kMenu, "n"}, {kPressAKey, "x"}, {kPressAKey, "x"}},
       false, false, false, 0, 0},
  };
  return paths;
}
// clang-format on

std::int32_t Little(const std::string& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = 0; i < size; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return size == 2 ? static_cast<std::int16_t>(value) : static_cast<std::int32_t>(value);
}

void PutLittle(std::string& bytes, std::size_t at, int size, std::int32_t value) {
  for (int i = 0; i < size; ++i) {
    bytes[at + i] = static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xff);
  }
}

class ManyNodes : public ::testing::Test {
 public:
  void SetUp() override {
    const char* count = std::getenv("HESTRA_MANY_NODES");
    if (count == nullptr || std::atoi(count) < 1) {
      GTEST_SKIP() << "set HESTRA_MANY_NODES to the number of doors (scripts/many-nodes)";
    }
    nodes = std::atoi(count);
    dir = MakeTestDirectory("hestra-many");
    ASSERT_FALSE(dir.empty());
    MakeNodes();
  }

  void TearDown() override {
    for (DoorProcess& door : doors) {
      if (door.pid > 0 && door.exitStatus < 0) WaitForExit(door, 100);
    }
    if (!dir.empty()) fs::remove_all(dir);
  }

  // Node n plays record 3n - 1, so that every visited record has untouched neighbours.
  static int RecordOf(int node) { return 3 * node - 1; }
  const Path& PathOf(int node) const {
    auto at = static_cast<std::size_t>(node - 1);
    return pathRows.empty() ? Paths()[at % Paths().size()]
                            : Paths()[pathRows[at % pathRows.size()]];
  }
  static bool FairyOf(int node) { return node % 4 == 0; }

  std::string PlayerSpec(int record) const {
    int node = (record + 1) % 3 == 0 ? (record + 1) / 3 : 0;
    const Path* path = node > 0 ? &PathOf(node) : nullptr;
    std::string fields = "P" + std::to_string(record);
    fields += ",level=" + std::to_string(1 + record % 12);
    fields +=
        ",gold=" + std::to_string(path != nullptr && path->credit ? record % 10 : 50 + record);
    fields += ",bank=" + std::to_string(1000 * record);
    fields += ",hp=" + std::to_string(1 + record % 7) + ",maxhp=" + std::to_string(40 + record);
    fields += ",defense=" + std::to_string(5 + record);
    fields += ",turns=" + std::to_string(path != nullptr && path->tired ? 1 : 10);
    fields += ",hostByte18=" + std::to_string(record % 256);
    fields += ",hostInt5=" + std::to_string(-record);
    return fields;
  }

  void MakeNodes() {
    std::string options;
    for (int record = 1; record <= 3 * nodes; ++record) {
      options += " --player '" + PlayerSpec(record) + "'";
    }
    std::string drive;
    if (!lordDrive.empty()) {
      options += " --lord-dir '" + lordDrive + ":\\'";
      drive = "HESTRA_DRIVE_" + lordDrive + "=" + dir + " ";
    }
    ASSERT_EQ(RunCommand(drive + HESTRA_MKNODE + " " + dir + options +
                         " --info-player 2 --time 30 --port 1 >/dev/null"),
              0);
    // Node 1's files are the pattern for the others: INFO line 1 the record (from 0),
    // line 4 the fairy, line 6 the name.
    std::vector<std::string> info = Lines(File("INFO.1"));
    ASSERT_EQ(info.size(), 14u);
    std::string config = File("VELKAR1.DAT");
    for (int node = 1; node <= nodes; ++node) {
      info[0] = std::to_string(RecordOf(node) - 1);
      info[3] = FairyOf(node) ? "FAIRY YES" : "FAIRY NO";
      info[5] = "P" + std::to_string(RecordOf(node));
      std::string text;
      for (const std::string& line : info) text += line + "\r\n";
      Write("INFO." + std::to_string(node), text);
      Write("VELKAR" + std::to_string(node) + ".DAT", config);
    }
    playerBefore = File("PLAYER.DAT");
    ASSERT_EQ(playerBefore.size(), kRecord * 3 * static_cast<std::size_t>(nodes));
    for (int node = 1; node <= nodes; ++node) infoBefore.push_back(File(InfoName(node)));
  }

  static std::string InfoName(int node) { return "INFO." + std::to_string(node); }

  // Where node n's door runs: its machine's view of the directory, and LORD's drive there.
  const std::string& MachineOf(int node) const {
    return otherMachine.empty() || node % 2 == 1 ? dir : otherMachine;
  }
  DoorProcess StartDoor(int node) const {
    const std::string& at = MachineOf(node);
    std::map<std::string, std::string> env;
    if (!lordDrive.empty()) env["HESTRA_DRIVE_" + lordDrive] = at;
    return StartDoorProcess(at, {"/CP" + at, "/N" + std::to_string(node)}, env);
  }

  void StartAll() {
    for (int node = 1; node <= nodes; ++node) doors.push_back(StartDoor(node));
  }

  // The record as the node's visit leaves it.
  std::string VisitedRecord(int node) const {
    return AfterVisit(
        playerBefore.substr(static_cast<std::size_t>(RecordOf(node) - 1) * kRecord, kRecord),
        PathOf(node));
  }

  static std::string AfterVisit(std::string record, const Path& path) {
    if (path.healed) PutLittle(record, kHitPoints, 2, Little(record, kMaxHitPoints, 2));
    PutLittle(record, kGold, 4, Little(record, kGold, 4) - path.goldSpent);
    std::int32_t raise = 2 * Little(record, kLevel, 2) * path.drinks;
    PutLittle(record, kDefense, 2, Little(record, kDefense, 2) + raise);
    return record;
  }

  // Another machine's rename may leave the name missing or stale here for a moment.
  std::string File(const std::string& name) const {
    std::string path = (checkView.empty() ? dir : checkView) + "/" + name;
    for (int attempt = 0;; ++attempt) {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream bytes;
      if (in.is_open()) {
        bytes << in.rdbuf();
        if (!in.bad()) return bytes.str();
      }
      if (attempt == 30) return "";
      usleep(100000);
    }
  }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir + "/" + name, std::ios::binary | std::ios::trunc) << bytes;
  }

  int nodes = 0;
  std::string dir;
  std::string otherMachine;  // the even nodes' view of dir, when they run on another machine
  std::string lordDrive;     // LORD's directory as this drive on each machine, or as dir
  std::string checkView;     // where the test reads the files back, when not dir
  std::vector<std::size_t> pathRows;  // the rows of Paths() the nodes play in turn, or all
  std::string playerBefore;
  std::vector<std::string> infoBefore;
  std::vector<DoorProcess> doors;
};

// Plays one path; what went wrong, or "".
std::string PlayPath(DoorProcess& door, const Path& path) {
  for (const Step& step : path.steps) {
    if (!WaitForText(door, step.waitFor, kPromptMillis)) {
      return std::string("never saw \"") + step.waitFor + "\" (" + path.name + ")";
    }
    SendKeys(door, step.key);
  }
  int status = WaitForExit(door, kPromptMillis);
  return status == 0 ? "" : std::string(path.name) + ": ended with " + std::to_string(status);
}

// Every door plays its path at once; every record is what its own visit (or none) left, every
// INFO file whole, and nothing logged.
void PlayAllAtOnce(ManyNodes& test) {
  test.StartAll();
  std::vector<std::string> problems(test.doors.size());
  std::vector<std::thread> callers;
  for (std::size_t i = 0; i < test.doors.size(); ++i) {
    callers.emplace_back([&test, i, &problems] {
      problems[i] = PlayPath(test.doors[i], test.PathOf(static_cast<int>(i) + 1));
    });
  }
  for (std::thread& caller : callers) caller.join();
  for (std::size_t i = 0; i < test.doors.size(); ++i) {
    EXPECT_EQ(problems[i], "") << "node " << i + 1;
  }

  std::string expected = test.playerBefore;
  for (int node = 1; node <= test.nodes; ++node) {
    expected.replace(static_cast<std::size_t>(ManyNodes::RecordOf(node) - 1) * kRecord, kRecord,
                     test.VisitedRecord(node));
  }
  std::string player = test.File("PLAYER.DAT");
  ASSERT_EQ(player.size(), expected.size());
  for (std::size_t record = 0; record < player.size() / kRecord; ++record) {
    EXPECT_TRUE(player.compare(record * kRecord, kRecord, expected, record * kRecord, kRecord) == 0)
        << "record " << record + 1 << " is not what its visit (or no visit) left";
  }

  for (int node = 1; node <= test.nodes; ++node) {
    std::vector<std::string> info = Lines(test.File(ManyNodes::InfoName(node)));
    std::vector<std::string> before = Lines(test.infoBefore[static_cast<std::size_t>(node - 1)]);
    ASSERT_EQ(info.size(), 14u) << "node " << node;
    EXPECT_TRUE(info[4] == "30" || info[4] == "29") << "node " << node << ": " << info[4];
    for (std::size_t line = 0; line < 14; ++line) {
      if (line != 4) {
        EXPECT_EQ(info[line], before[line]) << "node " << node << " line " << line + 1;
      }
    }
    // Asked where the node ran: another machine's kernel may show the name for a moment more.
    EXPECT_FALSE(TemporaryInfoFileLeft(test.MachineOf(node), node)) << "node " << node;
  }
  EXPECT_FALSE(fs::exists(test.dir + "/VELKAR.ERR")) << test.File("VELKAR.ERR");
}

TEST_F(ManyNodes, EveryVisitSavesItsOwnRecordAndNothingElse) {
  PlayAllAtOnce(*this);
}

// Nanoseconds the process has run on a CPU.
long long CpuNanos(pid_t pid) {
  std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
  long long onCpu = -1;
  if (schedstat >> onCpu && onCpu > 0) return onCpu;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long long ticks = 0;
  for (int number = 3; fields >> field && number <= 15; ++number) {
    if (number >= 14) ticks += std::atoll(field.c_str());
  }
  return ticks * 1000000000LL / sysconf(_SC_CLK_TCK);
}

void SleepSeconds(int seconds) {
  struct timespec left {
    seconds, 0
  };
  while (nanosleep(&left, &left) != 0) {
  }
}

// Not a check: prints what the doors cost while their callers think, for bench/.
TEST_F(ManyNodes, IdleDoorsAtAPrompt) {
  StartAll();
  for (std::size_t i = 0; i < doors.size(); ++i) {
    ASSERT_TRUE(WaitForText(doors[i], kPressAKey, kPromptMillis)) << "node " << i + 1;
  }
  for (DoorProcess& door : doors) SendKeys(door, "");  // each is quiet in its key wait

  constexpr int kSeconds = 10;
  std::vector<long long> before;
  for (DoorProcess& door : doors) before.push_back(CpuNanos(door.pid));
  SleepSeconds(kSeconds);
  long long total = 0;
  for (std::size_t i = 0; i < doors.size(); ++i) total += CpuNanos(doors[i].pid) - before[i];
  std::printf("idle: %d doors at a prompt used %.4f CPU-seconds in %d seconds\n", nodes,
              static_cast<double>(total) / 1e9, kSeconds);

  for (DoorProcess& door : doors) kill(door.pid, SIGKILL);
  for (DoorProcess& door : doors) WaitForExit(door, 1000);
}

// Nodes on two machines that share LORD's directory on a GlusterFS volume (scripts/gluster-nodes
// builds them): HESTRA_GLUSTER_A and HESTRA_GLUSTER_B name one directory of the volume as each
// machine's mount shows it, HESTRA_GLUSTER_CHECK (if set) a view the test reads back through.
// Odd nodes run on A and even ones on B, with LORD's directory as drive L: on each.
class GlusterNodes : public ManyNodes {
 public:
  void SetUp() override {
    const char* count = std::getenv("HESTRA_MANY_NODES");
    if (!OnTheVolume(count != nullptr && std::atoi(count) > 0 ? std::atoi(count) : 50)) {
      GTEST_SKIP() << "set HESTRA_GLUSTER_A and HESTRA_GLUSTER_B (scripts/gluster-nodes)";
    }
  }
  // The directory stays for the bed, which compares its copies on the bricks.
  void TearDown() override {
    dir.clear();
    ManyNodes::TearDown();
  }

  // The nodes in the directory the bed names; false off the bed.
  bool OnTheVolume(int count) {
    const char* a = std::getenv("HESTRA_GLUSTER_A");
    const char* b = std::getenv("HESTRA_GLUSTER_B");
    if (a == nullptr || b == nullptr) return false;
    nodes = count;
    dir = a;
    otherMachine = b;
    lordDrive = "L";
    if (const char* check = std::getenv("HESTRA_GLUSTER_CHECK"); check != nullptr) {
      checkView = check;
    }
    fs::remove_all(dir);
    fs::create_directories(dir);
    MakeNodes();
    return true;
  }

  std::string RecordAt(int record) const {
    return File("PLAYER.DAT").substr(static_cast<std::size_t>(record - 1) * kRecord, kRecord);
  }

  // Plays the whole path, or all of it but the last key; what went wrong, or "".
  static std::string PlayAllBut(DoorProcess& door, const Path& path, std::size_t leftOut) {
    for (std::size_t i = 0; i + leftOut < path.steps.size(); ++i) {
      if (!WaitForText(door, path.steps[i].waitFor, kPromptMillis)) {
        return std::string("never saw \"") + path.steps[i].waitFor + "\" (" + path.name + ")";
      }
      SendKeys(door, path.steps[i].key);
    }
    return "";
  }
};

TEST_F(GlusterNodes, EveryVisitOnEitherMachineSavesItsOwnRecordAndNothingElse) {
  PlayAllAtOnce(*this);
}

// One player visits on B, then on A, then on B...: each visit starts from the last one's record,
// though each machine's kernel has pages of the file from its own visit before.
TEST_F(GlusterNodes, AVisitOnOneMachineIsSeenByTheNextOnTheOther) {
  constexpr int kRounds = 8;
  const Path& drink = Paths()[1];
  ASSERT_EQ(std::string(drink.name), "paid drink and the stats");
  std::string player = File("PLAYER.DAT");
  PutLittle(player, static_cast<std::size_t>(RecordOf(1) - 1) * kRecord + kGold, 4, 1000);
  Write("PLAYER.DAT", player);
  Write("INFO.2", File("INFO.1"));  // node 2 plays node 1's player
  std::string expected = RecordAt(RecordOf(1));
  for (int round = 1; round <= kRounds; ++round) {
    int node = round % 2 == 1 ? 2 : 1;
    DoorProcess door = StartDoor(node);
    ASSERT_EQ(PlayPath(door, drink), "") << "round " << round;
    expected = AfterVisit(expected, drink);
    ASSERT_TRUE(RecordAt(RecordOf(1)) == expected)
        << "round " << round << " on " << (node == 1 ? "A" : "B") << ": the visit before was lost"
        << " (gold " << Little(RecordAt(RecordOf(1)), kGold, 4) << ", expected "
        << Little(expected, kGold, 4) << ")";
  }
  EXPECT_FALSE(fs::exists(dir + "/VELKAR.ERR")) << File("VELKAR.ERR");
}

// A restore or LORD's maintenance on A renames a new copy over PLAYER.DAT while a door on B is
// about to save: B's kernel finds its file stale for a moment, and the save is made all the same.
TEST_F(GlusterNodes, ARenameOverThePlayerFileOnOneMachineWhileTheOtherSavesKeepsTheSave) {
  constexpr int kRounds = 4;
  const Path& path = PathOf(2);
  for (int round = 1; round <= kRounds; ++round) {
    std::string before = RecordAt(RecordOf(2));
    DoorProcess door = StartDoor(2);
    ASSERT_EQ(PlayAllBut(door, path, 1), "") << "round " << round;
    ASSERT_TRUE(WaitForText(door, path.steps.back().waitFor, kPromptMillis)) << "round " << round;
    Write("PLAYER.NEW", ReadFileBytes(dir + "/PLAYER.DAT"));
    ASSERT_EQ(std::rename((dir + "/PLAYER.NEW").c_str(), (dir + "/PLAYER.DAT").c_str()), 0);
    SendKeys(door, path.steps.back().key);
    EXPECT_EQ(WaitForExit(door, kPromptMillis), 0) << "round " << round;
    EXPECT_TRUE(RecordAt(RecordOf(2)) == AfterVisit(before, path))
        << "round " << round << ": the save was lost";
    ASSERT_FALSE(fs::exists(dir + "/VELKAR.ERR"))
        << "round " << round << ": " << File("VELKAR.ERR");
  }
}

// Whether the process has a file of that name open.
bool HasOpen(pid_t pid, const std::string& name) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::string target = fs::read_symlink(entry.path(), error).string();
    if (!error && target.size() > name.size() &&
        target.compare(target.size() - name.size() - 1, std::string::npos, "/" + name) == 0) {
      return true;
    }
  }
  return false;
}

// A door on B has PLAYER.DAT open to save and waits for a lock on its record; meanwhile A
// renames a new copy over the file and lets the lock go, round after round. Each visit is saved
// in the file the name holds now, or ends as a failure with its line in VELKAR.ERR: never exit 0
// with the visit in the replaced file.
TEST_F(GlusterNodes, AFileReplacedWhileADoorWaitsToWriteItIsWrittenByItsName) {
  constexpr int kRounds = 16;
  const Path& path = PathOf(2);
  const std::string before =
      playerBefore.substr(static_cast<std::size_t>(RecordOf(2) - 1) * kRecord, kRecord);
  int traced = 0;
  for (int round = 1; round <= kRounds; ++round) {
    Write("PLAYER.DAT", playerBefore);
    fs::remove(dir + "/VELKAR.ERR");
    DoorProcess door = StartDoor(2);
    ASSERT_EQ(PlayAllBut(door, path, 1), "") << "round " << round;
    ASSERT_TRUE(WaitForText(door, path.steps.back().waitFor, kPromptMillis)) << "round " << round;
    ASSERT_TRUE(HoldTestLock(dir + "/PLAYER.DAT", TestLockKind::PosixWrite, kHeldForGood,
                             (RecordOf(2) - 1) * static_cast<std::int64_t>(kRecord), kRecord));
    SendKeys(door, path.steps.back().key);
    bool opened = false;
    for (int look = 0; look < 200 && !(opened = HasOpen(door.pid, "PLAYER.DAT")); ++look) {
      usleep(20000);
    }
    Write("PLAYER.NEW", ReadFileBytes(dir + "/PLAYER.DAT"));
    EXPECT_EQ(std::rename((dir + "/PLAYER.NEW").c_str(), (dir + "/PLAYER.DAT").c_str()), 0);
    ReleaseAllTestLocks();
    ASSERT_TRUE(opened) << "round " << round << ": the door never had PLAYER.DAT open to save";
    int status = WaitForExit(door, kPromptMillis);
    if (status == 0) {
      EXPECT_TRUE(RecordAt(RecordOf(2)) == AfterVisit(before, path))
          << "round " << round << ": exit 0, and the visit is not in the file";
      EXPECT_FALSE(fs::exists(dir + "/VELKAR.ERR"))
          << "round " << round << ": " << File("VELKAR.ERR");
    } else {
      ++traced;
      EXPECT_EQ(status, 1) << "round " << round;
      EXPECT_NE(File("VELKAR.ERR"), "") << "round " << round << ": a failure without its line";
    }
  }
  std::printf("%d restores during a waited save: %d saved, %d failures with their line\n", kRounds,
              kRounds - traced, traced);
}

// A program on A holds a lock on another player's record: a door on B plays and saves its own
// record without waiting, as on one machine.
TEST_F(GlusterNodes, ARecordLockOnOneMachineDoesNotStopADoorOnTheOther) {
  ASSERT_TRUE(HoldTestLock(dir + "/PLAYER.DAT", TestLockKind::PosixWrite, kHeldForGood,
                           (RecordOf(1) - 1) * static_cast<std::int64_t>(kRecord), kRecord));
  DoorProcess door = StartDoor(2);
  std::string problem = PlayPath(door, PathOf(2));
  ReleaseAllTestLocks();
  EXPECT_EQ(problem, "");
  EXPECT_EQ(door.output.find("Waiting for file access"), std::string::npos);
  EXPECT_TRUE(RecordAt(RecordOf(2)) == VisitedRecord(2));
  EXPECT_FALSE(fs::exists(dir + "/VELKAR.ERR")) << File("VELKAR.ERR");
}

double MillisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

std::string MinMedianMax(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  char text[96];
  std::snprintf(text, sizeof text, "%.1f / %.1f / %.1f ms", values.front(),
                values[values.size() / 2], values.back());
  return text;
}

// A fault of the cluster the bed makes and ends (scripts/gluster-nodes): HESTRA_GLUSTER_FAULT
// and HESTRA_GLUSTER_MEND are the commands, HESTRA_GLUSTER_ENDS how the doors on A and on B end
// ("saved": exit 0 with the visit byte-exact; "traced": exit 1 with its line in VELKAR.ERR or
// syslog), and HESTRA_GLUSTER_REFUSED, when not empty, that a node started while the fault holds
// does not start a visit. Every door plays a way that changes its record, so a save that did not
// happen shows.
class GlusterFaults : public GlusterNodes {
 public:
  static constexpr int kPlaying = 8;  // and two more, started under a fault that refuses
  // A stall, then the ten seconds of a reconnect, then as long again for the log's line.
  static constexpr int kEndMillis = 120000;

  void SetUp() override {
    const char* ends = std::getenv("HESTRA_GLUSTER_ENDS");
    fault = Setting("HESTRA_GLUSTER_FAULT");
    mend = Setting("HESTRA_GLUSTER_MEND");
    refused = !Setting("HESTRA_GLUSTER_REFUSED").empty();
    std::istringstream words(ends != nullptr ? ends : "");
    words >> endOnA >> endOnB;
    if (fault.empty() || mend.empty()) GTEST_SKIP() << "a fault of the bed (scripts/gluster-nodes)";
    for (const std::string& end : {endOnA, endOnB}) {
      ASSERT_TRUE(end == "saved" || end == "traced") << "HESTRA_GLUSTER_ENDS: " << ends;
    }
    pathRows = {0, 1, 2, 3, 6};
    if (!OnTheVolume(kPlaying + 2)) GTEST_SKIP() << "set HESTRA_GLUSTER_A and HESTRA_GLUSTER_B";
  }
  // Whatever the test came to, the volume is whole again for the next.
  void TearDown() override {
    GlusterNodes::TearDown();
    StopSyslogCapture(syslog);
    if (faulted) {
      EXPECT_EQ(RunCommand(mend), 0) << mend;
    }
  }

  static std::string Setting(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
  }
  const std::string& EndOf(int node) const { return MachineOf(node) == dir ? endOnA : endOnB; }
  // The door's lines, and the node script's.
  bool InSyslog(int node) const {
    std::string tag = "node " + std::to_string(node) + ": ";
    return std::any_of(
        syslog.received.begin(), syslog.received.end(), [&](const std::string& sent) {
          return sent.find(" hestra") != std::string::npos && sent.find(tag) != std::string::npos;
        });
  }
  // Started as README's node script starts it, which ends 1 with a line in syslog where LORD's
  // directory cannot be entered.
  DoorProcess StartNodeScript(int node) const {
    const std::string& at = MachineOf(node);
    std::string tag = "node " + std::to_string(node);
    std::string script = "cd " + at + " || { logger -t hestra \"" + tag + ": " + at +
                         " cannot be entered\"; exit 1; }; exec " HESTRA_BINARY " /CP" + at +
                         " /N" + std::to_string(node);
    return StartDoorProcess("/", {"-c", script}, {{"HESTRA_DRIVE_" + lordDrive, at}}, true,
                            "/bin/sh");
  }
  // Each door's status; the test's syslog is read meanwhile, which holds ten lines at most.
  std::vector<int> WaitForDoors(std::vector<DoorProcess>& ending) {
    std::atomic<bool> done{false};
    std::thread reader([this, &done] {
      while (!done) WaitForSyslogLines(syslog, SIZE_MAX, 100);
    });
    std::vector<int> statuses;
    for (DoorProcess& door : ending) statuses.push_back(WaitForExit(door, kEndMillis));
    done = true;
    reader.join();
    return statuses;
  }

  std::string fault;
  std::string mend;
  std::string endOnA;
  std::string endOnB;
  bool refused = false;
  bool faulted = false;
  SyslogCapture syslog;
};

// The playing doors come to their last key; half of them take it, the fault is made, the rest take
// it. Each that took it after the fault ends as its machine's row says, each before it so or
// saved, and none ends 0 over a visit its record lacks; under a fault that refuses, the last two
// nodes, started then, never come to the tavern. No record but the saved ones changes, and no
// INFO file claims a visit that was not saved.
TEST_F(GlusterFaults, EachDoorEndsSavedOrWithItsLine) {
  ASSERT_TRUE(StartSyslogCapture(syslog)) << "no syslog of the test's own: " << syslog.whyNot;
  for (int node = 1; node <= kPlaying; ++node) doors.push_back(StartDoor(node));
  std::vector<std::string> problems(doors.size());
  std::vector<std::thread> callers;
  for (std::size_t i = 0; i < doors.size(); ++i) {
    callers.emplace_back([this, i, &problems] {
      const Path& path = PathOf(static_cast<int>(i) + 1);
      problems[i] = PlayAllBut(doors[i], path, 1);
      if (problems[i].empty() && !WaitForText(doors[i], path.steps.back().waitFor, kPromptMillis))
        problems[i] = "never came to the last key";
    });
  }
  for (std::thread& caller : callers) caller.join();
  for (std::size_t i = 0; i < doors.size(); ++i) ASSERT_EQ(problems[i], "") << "node " << i + 1;

  const int beforeFault = kPlaying / 2;
  for (int i = 0; i < beforeFault; ++i) SendKeys(doors[static_cast<std::size_t>(i)], "x");
  ASSERT_EQ(RunCommand(fault), 0) << fault;
  faulted = true;
  auto madeAt = std::chrono::steady_clock::now();
  for (std::size_t i = beforeFault; i < doors.size(); ++i) SendKeys(doors[i], "x");
  std::vector<int> statuses = WaitForDoors(doors);
  double lastEnd = MillisSince(madeAt) / 1000;
  if (refused) {
    std::vector<DoorProcess> late;
    for (int node = kPlaying + 1; node <= nodes; ++node) late.push_back(StartNodeScript(node));
    for (int status : WaitForDoors(late)) statuses.push_back(status);
    for (std::size_t i = 0; i < late.size(); ++i) {
      EXPECT_EQ(late[i].output.find(kPressAKey), std::string::npos)
          << "node " << kPlaying + 1 + static_cast<int>(i) << ": a visit started under the fault";
    }
  }
  StopSyslogCapture(syslog);
  auto mendedFrom = std::chrono::steady_clock::now();
  ASSERT_EQ(RunCommand(mend), 0) << mend;
  faulted = false;
  double mended = MillisSince(mendedFrom) / 1000;

  std::string player = File("PLAYER.DAT");
  ASSERT_EQ(player.size(), playerBefore.size()) << "PLAYER.DAT is torn";
  std::size_t logLines = Lines(File("VELKAR.ERR")).size();
  std::size_t failedInLogOnly = 0;
  std::size_t failed = 0;
  std::string expected = playerBefore;
  for (int node = 1; node <= nodes; ++node) {
    auto at = static_cast<std::size_t>(node - 1);
    std::size_t offset = static_cast<std::size_t>(RecordOf(node) - 1) * kRecord;
    std::string record = player.substr(offset, kRecord);
    bool untouched = record == playerBefore.substr(offset, kRecord);
    if (at >= statuses.size()) {
      EXPECT_TRUE(untouched) << "node " << node << " never ran";
      continue;
    }
    bool visited = record == VisitedRecord(node);
    EXPECT_TRUE(visited || untouched) << "node " << node << ": the record is neither";
    if (visited) expected.replace(offset, kRecord, record);
    std::string end = statuses[at] == 0 ? "saved" : "traced";
    std::string row = node <= kPlaying ? EndOf(node) : "traced";
    EXPECT_TRUE(end == row || (node <= beforeFault && end == "saved"))
        << "node " << node << " on " << (MachineOf(node) == dir ? "A" : "B") << " ended " << end
        << ", not " << row;
    if (statuses[at] == 0) {
      EXPECT_TRUE(visited) << "node " << node << " ended 0 over a visit its record lacks";
      continue;
    }
    ++failed;
    EXPECT_EQ(statuses[at], 1) << "node " << node << " ended neither saved nor failed";
    if (!InSyslog(node)) ++failedInLogOnly;
    if (untouched) {
      EXPECT_EQ(File(InfoName(node)), infoBefore[at])
          << "node " << node << ": INFO claims a visit that was not saved";
    }
  }
  EXPECT_LE(failedInLogOnly, logLines) << "a door failed without its line";
  EXPECT_TRUE(player == expected) << "a record no door saved changed";
  std::printf(
      "%zu doors: %zu saved, %zu failed; the last visit ended %.1f s after the fault, and "
      "the volume was whole %.1f s after the mend began\n",
      statuses.size(), statuses.size() - failed, failed, lastEnd, mended);
  for (const std::string& line : syslog.received) std::printf("  syslog: %s\n", line.c_str());
}

// Not a check: one visit (a paid meal) on the volume beside the same visit on a local disk, by
// turns, timed from outside the door: its start to the first prompt, the last key to its exit,
// and the whole visit. For bench/ (scripts/gluster-nodes --bench).
TEST_F(GlusterNodes, TheCostOfAVisitOnTheVolumeBesideALocalDisk) {
  if (std::getenv("HESTRA_GLUSTER_BENCH") == nullptr) {
    GTEST_SKIP() << "set HESTRA_GLUSTER_BENCH (scripts/gluster-nodes --bench)";
  }
  constexpr int kRounds = 9;
  const Path& path = PathOf(1);
  std::string local = MakeTestDirectory("hestra-local");
  ASSERT_FALSE(local.empty());
  for (const auto& entry : fs::directory_iterator(dir)) {
    fs::copy_file(entry.path(), local + "/" + entry.path().filename().string());
  }
  struct Figures {
    std::vector<double> start, end, whole;
  };
  Figures onVolume;
  Figures onDisk;
  for (int round = 0; round < kRounds; ++round) {
    for (bool volume : {true, false}) {
      const std::string& at = volume ? dir : local;
      std::ofstream(at + "/PLAYER.DAT", std::ios::binary | std::ios::trunc) << playerBefore;
      Figures& figures = volume ? onVolume : onDisk;
      auto started = std::chrono::steady_clock::now();
      DoorProcess door = StartDoorProcess(at, {"/CP" + at, "/N1"}, {{"HESTRA_DRIVE_L", at}});
      ASSERT_TRUE(WaitForText(door, path.steps[0].waitFor, kPromptMillis));
      figures.start.push_back(MillisSince(started));
      SendKeys(door, path.steps[0].key);
      for (std::size_t step = 1; step + 1 < path.steps.size(); ++step) {
        ASSERT_TRUE(WaitForText(door, path.steps[step].waitFor, kPromptMillis));
        SendKeys(door, path.steps[step].key);
      }
      ASSERT_TRUE(WaitForText(door, path.steps.back().waitFor, kPromptMillis));
      SendKeys(door, path.steps.back().key);
      auto lastKey = std::chrono::steady_clock::now();
      ASSERT_EQ(WaitForExit(door, kPromptMillis), 0);
      figures.end.push_back(MillisSince(lastKey));
      figures.whole.push_back(MillisSince(started));
    }
  }
  fs::remove_all(local);
  std::printf("visit on the volume: start to first prompt %s, last key to exit %s, whole %s\n",
              MinMedianMax(onVolume.start).c_str(), MinMedianMax(onVolume.end).c_str(),
              MinMedianMax(onVolume.whole).c_str());
  std::printf("visit on a local disk: start to first prompt %s, last key to exit %s, whole %s\n",
              MinMedianMax(onDisk.start).c_str(), MinMedianMax(onDisk.end).c_str(),
              MinMedianMax(onDisk.whole).c_str());
}

// The volume is read-only (HESTRA_GLUSTER_READ_ONLY names a node made on it before): VELKAR.ERR
// cannot be written either, so the door's trace is in syslog, here the test's own.
TEST(GlusterReadOnly, AVolumeThatCannotBeWrittenLeavesATraceInSyslog) {
  const char* node = std::getenv("HESTRA_GLUSTER_READ_ONLY");
  if (node == nullptr) GTEST_SKIP() << "set HESTRA_GLUSTER_READ_ONLY (scripts/gluster-nodes)";
  SyslogCapture syslog;
  ASSERT_TRUE(StartSyslogCapture(syslog)) << "no syslog of the test's own: " << syslog.whyNot;
  std::string at = node;
  DoorProcess door = StartDoorProcess(at, {"/CP" + at, "/N1"}, {{"HESTRA_DRIVE_L", at}});
  // The load reads the volume, so the visit starts; the save at the caller's hang-up fails.
  EXPECT_TRUE(WaitForText(door, kPressAKey, kPromptMillis)) << door.output;
  HangUp(door);
  EXPECT_NE(WaitForExit(door, kPromptMillis), 0) << "a save that failed ends as a failure";
  WaitForSyslogLines(syslog, 2, 5000);
  StopSyslogCapture(syslog);
  std::string log;
  for (const std::string& line : syslog.lines) log += line + "\n";
  EXPECT_NE(log.find("node 1: "), std::string::npos)
      << "no syslog line from the door: it has no second log channel for a log it cannot write";
  EXPECT_NE(log.find("Read-only file system"), std::string::npos)
      << "the system's reason is not in syslog; captured: " << log;
}

}  // namespace
