// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "platform/settings.hpp"
#include "tests/door_process.hpp"

using namespace hestra;

namespace {

namespace fs = std::filesystem;

// The page's words as a reader sees them: no font changes, "\-" a plain hyphen, and the
// arguments of an alternating-font request such as .BI run together as the reader sees them.
std::string PageWords(const std::string& page) {
  std::string text = std::regex_replace(page, std::regex(R"(\\f[BIRP])"), "");
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  std::istringstream lines(text);
  std::string words;
  const std::regex alternating(R"(^\.(BI|IB|BR|RB|IR|RI) (.*)$)");
  for (std::string line; std::getline(lines, line);) {
    std::smatch request;
    if (std::regex_match(line, request, alternating)) {
      line = request[2].str();
      std::erase(line, ' ');
      std::erase(line, '"');
    }
    words += line + "\n";
  }
  return words;
}

std::set<std::string> Matches(const std::string& text, const std::regex& pattern) {
  std::set<std::string> found;
  for (std::sregex_iterator at(text.begin(), text.end(), pattern), end; at != end; ++at) {
    found.insert((*at)[1].str());
  }
  return found;
}

// The settings table, the door's page, README and --help name the same variables; the drive
// row stands for every HESTRA_DRIVE_ and a letter. Only the table reads the environment.
TEST(ManPages, TheSettingsTableNamesWhatThePageReadmeAndHelpName) {
  std::string page = PageWords(ReadFileBytes((fs::path(HESTRA_MAN_DIR) / "hestra.6").string()));
  std::string readme = ReadFileBytes((fs::path(HESTRA_SOURCE_DIR) / "README.md").string());
  std::string help = CommandOutput(std::string(HESTRA_BINARY) + " --help");
  std::set<std::string> inTheTable;
  for (const SettingRow& row : kSettingRows) {
    std::string name(row.name);
    // As the documents write it: HESTRA_DRIVE_C, HESTRA_DRIVE_X.
    std::string written = name.ends_with("_X") ? name.substr(0, name.size() - 1) : name;
    inTheTable.insert(written);
    EXPECT_NE(page.find(written), std::string::npos) << name << " is not in hestra.6";
    EXPECT_NE(readme.find(written), std::string::npos) << name << " is not in README.md";
    EXPECT_NE(help.find("\n  " + name + " "), std::string::npos) << name << " is not in --help";
  }
  for (const std::string& name : Matches(page, std::regex(R"((HESTRA_[A-Z_]+))"))) {
    std::string row = name.starts_with("HESTRA_DRIVE_") ? "HESTRA_DRIVE_" : name;
    EXPECT_EQ(inTheTable.count(row), 1u) << "hestra.6 names " << name << ", which no row reads";
  }

  std::set<std::string> reading;
  for (const char* folder :
       {"base", "platform", "serial", "player", "door", "term", "visit", "game", "tools"}) {
    for (const fs::directory_entry& entry :
         fs::directory_iterator(fs::path(HESTRA_SOURCE_DIR) / folder)) {
      if (ReadFileBytes(entry.path().string()).find("getenv") != std::string::npos)
        reading.insert(folder + ("/" + entry.path().filename().string()));
    }
  }
  EXPECT_EQ(reading, std::set<std::string>{"platform/settings.cpp"});
}

struct ProgramPage {
  const char* name;
  const char* program;
  const char* page;
};

class ManPageOfProgram : public ::testing::TestWithParam<ProgramPage> {};

// Each option, switch and variable that --help names is in the page too.
TEST_P(ManPageOfProgram, HoldsWhatTheHelpNames) {
  const ProgramPage& row = GetParam();
  std::string help = CommandOutput(std::string(row.program) + " --help");
  std::set<std::string> named = Matches(help, std::regex(R"((--[a-z][a-z-]*))"));
  for (const std::string& word : Matches(help, std::regex(R"(\n  (/[A-Z]+))"))) named.insert(word);
  for (const std::string& word : Matches(help, std::regex(R"((HESTRA_[A-Z_]+))"))) {
    named.insert(word);
  }
  ASSERT_TRUE(named.count("--help")) << help;
  std::string page = PageWords(ReadFileBytes((fs::path(HESTRA_MAN_DIR) / row.page).string()));
  for (const std::string& word : named) {
    EXPECT_NE(page.find(word), std::string::npos) << word << " is not in " << row.page;
  }
}

TEST_P(ManPageOfProgram, FormatsWithoutWarnings) {
  const ProgramPage& row = GetParam();
  if (CommandOutput("command -v groff").empty()) GTEST_SKIP() << "no groff";
  std::string page = (fs::path(HESTRA_MAN_DIR) / row.page).string();
  EXPECT_EQ(CommandOutput("groff -ww -man -Tutf8 -z '" + page + "' 2>&1"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ManPageOfProgram,
    ::testing::Values(ProgramPage{"Door", HESTRA_BINARY, "hestra.6"},
                      ProgramPage{"NodeMaker", HESTRA_MKNODE, "hestra-mknode.1"}),
    [](const ::testing::TestParamInfo<ProgramPage>& info) { return std::string(info.param.name); });

}  // namespace
