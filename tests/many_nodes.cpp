// SPDX-License-Identifier: MIT
// Many nodes at once on one LORD: each door on its own pty and its own INFO file, all on
// one PLAYER.DAT. Too slow for the normal suite: these run only when HESTRA_MANY_NODES
// gives the number of doors (scripts/many-nodes, bench/many-nodes-idle).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/door_process.hpp"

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
 protected:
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
  const Path& PathOf(int node) const { return Paths()[(node - 1) % Paths().size()]; }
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
    ASSERT_EQ(RunCommand(std::string(HESTRA_MKNODE) + " " + dir + options +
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

  void StartAll() {
    for (int node = 1; node <= nodes; ++node) {
      doors.push_back(StartDoorProcess(dir, {"/CP" + dir, "/N" + std::to_string(node)}));
    }
  }

  // The record as the node's visit leaves it.
  std::string VisitedRecord(int node) const {
    const Path& path = PathOf(node);
    std::string record =
        playerBefore.substr(static_cast<std::size_t>(RecordOf(node) - 1) * kRecord, kRecord);
    if (path.healed) PutLittle(record, kHitPoints, 2, Little(record, kMaxHitPoints, 2));
    PutLittle(record, kGold, 4, Little(record, kGold, 4) - path.goldSpent);
    std::int32_t raise = 2 * Little(record, kLevel, 2) * path.drinks;
    PutLittle(record, kDefense, 2, Little(record, kDefense, 2) + raise);
    return record;
  }

  std::string File(const std::string& name) const { return ReadFileBytes(dir + "/" + name); }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir + "/" + name, std::ios::binary | std::ios::trunc) << bytes;
  }

  int nodes = 0;
  std::string dir;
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

TEST_F(ManyNodes, EveryVisitSavesItsOwnRecordAndNothingElse) {
  StartAll();
  std::vector<std::string> problems(doors.size());
  std::vector<std::thread> callers;
  for (std::size_t i = 0; i < doors.size(); ++i) {
    callers.emplace_back([this, i, &problems] {
      problems[i] = PlayPath(doors[i], PathOf(static_cast<int>(i) + 1));
    });
  }
  for (std::thread& caller : callers) caller.join();
  for (std::size_t i = 0; i < doors.size(); ++i) {
    EXPECT_EQ(problems[i], "") << "node " << i + 1;
  }

  std::string expected = playerBefore;
  for (int node = 1; node <= nodes; ++node) {
    expected.replace(static_cast<std::size_t>(RecordOf(node) - 1) * kRecord, kRecord,
                     VisitedRecord(node));
  }
  std::string player = File("PLAYER.DAT");
  ASSERT_EQ(player.size(), expected.size());
  for (std::size_t record = 0; record < player.size() / kRecord; ++record) {
    EXPECT_TRUE(player.compare(record * kRecord, kRecord, expected, record * kRecord, kRecord) == 0)
        << "record " << record + 1 << " is not what its visit (or no visit) left";
  }

  for (int node = 1; node <= nodes; ++node) {
    std::vector<std::string> info = Lines(File(InfoName(node)));
    std::vector<std::string> before = Lines(infoBefore[static_cast<std::size_t>(node - 1)]);
    ASSERT_EQ(info.size(), 14u) << "node " << node;
    EXPECT_TRUE(info[4] == "30" || info[4] == "29") << "node " << node << ": " << info[4];
    for (std::size_t line = 0; line < 14; ++line) {
      if (line != 4) {
        EXPECT_EQ(info[line], before[line]) << "node " << node << " line " << line + 1;
      }
    }
  }
  EXPECT_FALSE(TemporaryInfoFileLeft(dir));
  EXPECT_FALSE(fs::exists(dir + "/VELKAR.ERR")) << File("VELKAR.ERR");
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

}  // namespace
