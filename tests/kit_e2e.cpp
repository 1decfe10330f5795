// SPDX-License-Identifier: MIT
// The kit as another IGM's author has it: installed to a prefix, the examples built out of
// the tree against it (with CMake's find_package and with pkg-config), then played on a node
// made by hestra-mknode, their saves read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>

#include "hestra/player.hpp"
#include "player/player_file.hpp"
#include "testing/test_directory.hpp"
#include "tests/door_process.hpp"

using namespace hestra;

namespace {

namespace fs = std::filesystem;

class KitExample : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTestDirectory("hestra-kit");
    ASSERT_FALSE(dir.empty());
    prefix = dir + "/prefix";
    // The kit's component only: the door's programs are not what an author builds on.
    ASSERT_EQ(RunCommand("cmake --install " HESTRA_BUILD_DIR " --component kit --prefix " + prefix +
                         " >" + dir + "/install.log 2>&1"),
              0)
        << ReadFileBytes(dir + "/install.log");
    examples = prefix + "/share/doc/libhestra-kit-dev/examples";
    ASSERT_TRUE(fs::exists(examples + "/CMakeLists.txt"));
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs a build step, its output kept for the failure's message.
  void Build(const std::string& command) {
    std::string log = dir + "/build.log";
    ASSERT_EQ(RunCommand("(" + command + ") >" + log + " 2>&1"), 0) << command << "\n"
                                                                    << ReadFileBytes(log);
  }

  // The test's directory is the node: LORD's node file holds a short path only.
  void MakeNode(const std::string& player) {
    ASSERT_EQ(RunCommand(std::string(HESTRA_MKNODE) + " " + dir + " --port 1 --player '" + player +
                         "' >/dev/null"),
              0);
  }

  PlayerRecord Saved() {
    std::string bytes = ReadFileBytes(dir + "/PLAYER.DAT");
    PlayerRecord record;
    EXPECT_EQ(bytes.size(), static_cast<std::size_t>(kPlayerRecordLength));
    EXPECT_TRUE(DecodePlayerRecord(bytes.substr(0, kPlayerKeyLength),
                                   bytes.substr(kPlayerKeyLength), record));
    return record;
  }

  // Plays the program on the node: each key once the text before it has come.
  int Play(const std::string& program,
           const std::vector<std::pair<std::string, std::string>>& steps) {
    door = StartDoorProcess(dir, {"/CP" + dir, "/N1"}, {}, true, program);
    for (const auto& [waitFor, keys] : steps) {
      if (!WaitForText(door, waitFor)) {
        ADD_FAILURE() << "never saw \"" << waitFor << "\"; got:\n" << door.output;
        WaitForExit(door, 100);
        return -1;
      }
      // A key wait throws away what came before it: a line goes a key at a time.
      for (char key : keys) SendKeys(door, std::string(1, key));
    }
    return WaitForExit(door);
  }

  // What the caller read, without the colour and cursor sequences.
  std::string Shown() const {
    return std::regex_replace(door.output, std::regex("\x1b\\[[0-9;?]*[A-Za-z]"), "");
  }

  std::string dir;
  std::string prefix;
  std::string examples;
  DoorProcess door;
};

TEST_F(KitExample, TheFortuneTentBuiltWithFindPackagePlaysAndSaves) {
  std::string build = dir + "/build";
  Build("cmake -S " + examples + " -B " + build + " -G Ninja -DCMAKE_CXX_COMPILER=" HESTRA_CXX +
        " -DCMAKE_CXX_FLAGS='" HESTRA_EXAMPLE_FLAGS "' -DCMAKE_PREFIX_PATH=" + prefix +
        " && cmake --build " + build + " --target fortune-tent");
  MakeNode("Orla,level=2,gold=40,charm=4,hp=20,maxhp=20");
  fs::copy_file(examples + "/FORTUNE.CLR", dir + "/FORTUNE.CLR");

  // "rich?" has five letters and "Am I rich?" ten: the cards favour an even count.
  ASSERT_EQ(Play(build + "/fortune-tent",
                 {{"Ask the cards: ", "Am I rich?\r"}, {"Press a key ...", "x"}}),
            0);
  std::string shown = Shown();
  EXPECT_NE(shown.find("Madame Orva's Tent"), std::string::npos) << "no screen file";
  EXPECT_NE(shown.find("Ask the cards: Am I rich?\r\n"), std::string::npos) << shown;
  std::smatch found;
  ASSERT_TRUE(std::regex_search(shown, found, std::regex("You will find ([0-9]+) gold"))) << shown;
  std::int32_t gold = std::stoi(found[1].str());
  EXPECT_TRUE(gold >= 2 * 1 + 10 && gold <= 2 * 10 + 10) << gold;
  PlayerRecord saved = Saved();
  EXPECT_EQ(saved.name.Trimmed(), "Orla");
  EXPECT_EQ(saved.gold, 40 - 5 + gold);
  EXPECT_EQ(saved.charm, 5);
  EXPECT_EQ(saved.hitPoints, 20);
  std::string news = ReadFileBytes(dir + "/LOGNOW.TXT");
  EXPECT_NE(news.find("`2Orla `%left Madame Orva's tent smiling.\r\n`."), std::string::npos)
      << news;
  EXPECT_FALSE(fs::exists(dir + "/VELKAR.ERR")) << ReadFileBytes(dir + "/VELKAR.ERR");
}

TEST_F(KitExample, TheWellBuiltWithPkgConfigPlaysAndSaves) {
  std::string well = dir + "/well";
  Build("export PKG_CONFIG_PATH=" + prefix + "/lib/pkgconfig:" + prefix +
        "/lib/$(gcc -print-multiarch)/pkgconfig; " HESTRA_CXX " -std=c++20 " HESTRA_EXAMPLE_FLAGS
        " " +
        examples + "/well.cpp $(pkg-config --cflags --libs hestra-kit) -o " + well);
  MakeNode("Wat,level=1,gold=3");
  ASSERT_EQ(Play(well, {{"Throw in a coin? (Y/N)", "y"}, {"Press a key ...", "x"}}), 0);
  EXPECT_EQ(Saved().gold, 2);
  EXPECT_FALSE(fs::exists(dir + "/VELKAR.ERR")) << ReadFileBytes(dir + "/VELKAR.ERR");
}

// The door links the kit from its archive, a section a function: what the tavern never calls
// is not in it.
TEST(KitLink, TheDoorHoldsNoOperationOfTheKitThatTheTavernNeverCalls) {
  std::string defined = CommandOutput("nm -C --defined-only " HESTRA_BINARY);
  ASSERT_NE(defined.find("hestra::GetKey("), std::string::npos) << "nm read no symbols";
  for (const char* unused :
       {"DisplayFile", "LineInput", "AddNewsEntry", "MorePrompt", "ReadRemoteChar",
        "ConvertBacktickCodes", "AdjustCharm", "AdjustGems", "AdjustHitPoints", "AdjustExperience",
        "TakeDamage", "BaseDefense", "BaseStrength", "LevelTableValue", "RandomAmountByLevel",
        "RandomAmountByHitPoints", "RandomAmountByExperience"}) {
    EXPECT_EQ(defined.find(std::string("hestra::") + unused + "("), std::string::npos) << unused;
  }
}

}  // namespace
