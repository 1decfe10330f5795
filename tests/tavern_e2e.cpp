// Whole visits of the built door, the caller on a pty, on a node made by hestra-mknode.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/door_process.hpp"

namespace {

namespace fs = std::filesystem;

class TavernVisit : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/hestra-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }

  // A node with one player unless the options say otherwise.
  void MakeNode(const std::string& options) {
    ASSERT_EQ(RunCommand(std::string(HESTRA_MKNODE) + " " + dir + " " + options + " >/dev/null"),
              0);
  }

  DoorProcess Start(const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> args = arguments;
    if (args.empty()) args = {"/CP" + dir, "/N1"};
    return StartDoorProcess(dir, args);
  }

  std::string File(const std::string& name) { return ReadFileBytes(dir + "/" + name); }

  std::string dir;
};

}  // namespace
