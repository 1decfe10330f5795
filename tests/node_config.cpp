// SPDX-License-Identifier: MIT
#include "door/node_config.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "hestra/door.hpp"
#include "tests/node_fixture.hpp"
#include "tests/support.hpp"

using namespace hestra;

class NodeConfig : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    WriteFile("PLAYER.DAT", "");
  }
  // The seven lines, each ended by CR LF.
  void WriteConfig(const std::string& lordDir, const std::string& kitDir = "C:\\",
                   const std::string& irq = "0") {
    WriteFile("VELKAR1.DAT", lordDir + "\r\n" + kitDir + "\r\n3\r\n4\r\n5\r\n6\r\n" + irq + "\r\n");
  }
};

TEST_F(NodeConfig, TheDirectoryRule) {
  struct Case {
    std::string line;
    std::string stored;
  };
  // A line is cut to 31 characters first. If it then ends in a backslash, trailing blanks aside,
  // it is kept as written; otherwise it is trimmed, upper-cased and given one. With 40 letters the
  // cut leaves 3 + 28 characters and no room for the backslash; with 27 letters the cut drops the
  // x, so the line ends in a backslash and keeps its case.
  const Case cases[] = {
      {"c:\\lord", "C:\\LORD\\"},
      {"c:\\lord\\", "c:\\lord\\"},
      {" C:\\LORD\\", " C:\\LORD\\"},
      {"  c:\\lord  ", "C:\\LORD\\"},
      {"c:\\lord\\  ", "c:\\lord\\  "},
      {"", "\\"},
      {"c:\\" + std::string(40, 'a'), "C:\\" + std::string(28, 'A')},
      {"c:\\" + std::string(27, 'a') + "\\x", "c:\\" + std::string(27, 'a') + "\\"},  // cut first
  };
  for (const Case& c : cases) {
    ResetRunState();
    WriteConfig("C:\\", c.line);
    ReadNodeConfig("C:\\VELKAR1.DAT");
    EXPECT_EQ(doorInfo.kitDir.stored, FixedText<31>(c.stored).stored) << "[" << c.line << "]";
  }
}

TEST_F(NodeConfig, ReadsLordsDirectoryTheKitsAndTheInterruptLine) {
  std::filesystem::create_directories(Path("lord"));
  WriteFile("lord/player.dat", "");
  // The kit's directory is never created here, and the configuration still loads: only LORD's is
  // looked up on disk.
  WriteConfig("c:\\lord", "C:\\LORD\\IGM\\", "5");
  ReadNodeConfig("C:\\VELKAR1.DAT");
  EXPECT_EQ(doorInfo.lordDir.Trimmed(), "C:\\LORD\\");
  EXPECT_EQ(doorInfo.kitDir.Trimmed(), "C:\\LORD\\IGM\\");
  EXPECT_EQ(doorInfo.comIrq, 5);
  EXPECT_EQ(doorInfo.configLoaded, 1);
}

TEST_F(NodeConfig, ALinuxDirectoryUpperCasedByTheRuleIsStillFound) {
  std::filesystem::create_directories(Path("bbs/Lord"));
  WriteFile("bbs/Lord/player.dat", "");
  WriteConfig(dir + "/bbs/Lord", dir + "/bbs/Lord\\");
  ReadNodeConfig(dir + "/velkar1.dat");
  EXPECT_EQ(doorInfo.lordDir.Trimmed(), UpperCase(dir) + "/BBS/LORD\\");
  EXPECT_EQ(doorInfo.configLoaded, 1);
}

TEST_F(NodeConfig, TheInterruptLineIsReadAsANumber) {
  // Halves round to the even neighbour, so 2.5 gives 2 and 3.5 gives 4; a number too large stops
  // at 32767.
  const std::pair<std::string, std::int16_t> cases[] = {
      {"", 0}, {"abc", 0}, {" 7", 7}, {"2.5", 2}, {"3.5x", 4}, {"-4", -4}, {"99999999", 32767}};
  for (const auto& [line, irq] : cases) {
    WriteConfig("C:\\", "C:\\", line);
    ReadNodeConfig("C:\\VELKAR1.DAT");
    EXPECT_EQ(doorInfo.comIrq, irq) << line;
  }
}

TEST_F(NodeConfig, GarbageAndVeryLongLinesAreCutNotFatal) {
  std::string garbage;
  for (int i = 0; i < 5000; ++i) garbage += static_cast<char>(i % 26 == 0 ? 'x' : 128 + i % 100);
  WriteFile("VELKAR1.DAT", "C:\\\r\n" + garbage + "\r\n" + garbage + "\n\r\r" + garbage +
                               "\r\n7 and more\r\nline 8\r\n");
  ReadNodeConfig("C:\\VELKAR1.DAT");
  EXPECT_EQ(doorInfo.kitDir.stored, UpperCase(garbage.substr(0, 31)));
  EXPECT_EQ(doorInfo.comIrq, 7);
}

TEST_F(NodeConfig, Failures) {
  EXPECT_ENDS_RUN(ReadNodeConfig("C:\\VELKAR1.DAT"));
  // The log line opens with a 19-character date and time, which substr skips.
  EXPECT_EQ(LastLogLine().substr(19),
            "Configfile NOT FOUND or INVALID CommandLine Parameter!!!, Terminating...");

  // The 6 counts as a line without a line end, so it is the seventh that is missing.
  WriteFile("VELKAR1.DAT", "C:\\\r\nC:\\\r\n3\r\n4\r\n5\r\n6");
  EXPECT_ENDS_RUN(ReadNodeConfig("C:\\VELKAR1.DAT"));
  EXPECT_EQ(LastLogLine().substr(19), "Program error #62, Terminating...");
  EXPECT_EQ(doorInfo.configLoaded, 0);

  WriteConfig("C:\\ELSEWHERE");
  EXPECT_ENDS_RUN(ReadNodeConfig("C:\\VELKAR1.DAT"));
  EXPECT_EQ(LastLogLine().substr(19), "Invalid configuration file!!!, Terminating...");
  EXPECT_EQ(doorInfo.configLoaded, 0);
}
