// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "platform/settings.hpp"
#include "tests/door_process.hpp"

using namespace hestra;

namespace {

namespace fs = std::filesystem;

// The arguments of an alternating-font request run together, the blanks within quotes kept.
std::string JoinedArguments(const std::string& arguments) {
  std::string joined;
  bool quoted = false;
  for (char c : arguments) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c != ' ' || quoted) {
      joined += c;
    }
  }
  return joined;
}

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
    if (std::regex_match(line, request, alternating)) line = JoinedArguments(request[2].str());
    words += line + "\n";
  }
  return words;
}

// Collects the first capture group of each match, so a pattern passed here needs a group. The set
// drops repeats, so a name the text uses ten times is checked once.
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
    // The shortened form is stored because the reverse check below looks drive names up by their
    // prefix.
    inTheTable.insert(written);
    EXPECT_NE(page.find(written), std::string::npos) << name << " is not in hestra.6";
    EXPECT_NE(readme.find(written), std::string::npos) << name << " is not in README.md";
    // The line break, indent and trailing space tie the name to the start of its own help row; a
    // mention in running text or a longer name with the same beginning does not count. Help is
    // searched for the full name, with its X.
    EXPECT_NE(help.find("\n  " + name + " "), std::string::npos) << name << " is not in --help";
  }
  // The other direction: a variable the page names must have a row. HESTRA_DRIVE_C is looked up as
  // "HESTRA_DRIVE_".
  for (const std::string& name : Matches(page, std::regex(R"((HESTRA_[A-Z_]+))"))) {
    std::string row = name.starts_with("HESTRA_DRIVE_") ? "HESTRA_DRIVE_" : name;
    EXPECT_EQ(inTheTable.count(row), 1u) << "hestra.6 names " << name << ", which no row reads";
  }

  std::set<std::string> reading;
  for (const char* folder :
       {"base", "platform", "serial", "player", "door", "term", "visit", "game", "tools"}) {
    for (const fs::directory_entry& entry :
         fs::directory_iterator(fs::path(HESTRA_SOURCE_DIR) / folder)) {
      // A plain text search, so the word in a code comment counts as well.
      if (ReadFileBytes(entry.path().string()).find("getenv") != std::string::npos)
        reading.insert(folder + ("/" + entry.path().filename().string()));
    }
  }
  // Comparing whole sets makes the failure message list the offending files.
  EXPECT_EQ(reading, std::set<std::string>{"platform/settings.cpp"});
}

// What the kit's headers declare at namespace level: records, extern records, constants and
// operations. Members are indented and not read.
std::set<std::string> PublicNames() {
  static const std::regex kDeclared(
      R"(^(?:\[\[noreturn\]\]\s+)?(?:(?:struct|enum|extern\s+\w+&|constexpr\s+[\w:]+)\s+(\w+)|[\w:<>&*]+\s+(\w+)\())");
  // An enumerator on a line of its own, or each of those on the enum's one line.
  static const std::regex kEnumerator(R"((?:^\s+|[{,]\s*)(k[A-Z]\w*) = )");
  std::set<std::string> names;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(fs::path(HESTRA_SOURCE_DIR) / "include" / "hestra")) {
    std::istringstream header(ReadFileBytes(entry.path().string()));
    for (std::string line; std::getline(header, line);) {
      std::smatch found;
      if (std::regex_search(line, found, kDeclared)) {
        names.insert(found[1].matched ? found[1].str() : found[2].str());
      }
      for (std::sregex_iterator at(line.begin(), line.end(), kEnumerator), end; at != end; ++at)
        names.insert((*at)[1].str());
    }
  }
  return names;
}

std::string FormattingWarnings(const std::string& page) {
  return CommandOutput("groff -ww -man -Tutf8 -z '" + (fs::path(HESTRA_MAN_DIR) / page).string() +
                       "' 2>&1");
}

// hestra-kit(3) names every public name of the kit; it and README name as hestra:: only those.
TEST(ManPages, TheKitPageNamesWhatTheHeadersDeclareAndNoOther) {
  std::set<std::string> declared = PublicNames();
  ASSERT_GT(declared.size(), 30u) << "the public headers were not read";
  ASSERT_TRUE(declared.count("DoorInfo") && declared.count("playerRecord") &&
              declared.count("kExitFailed") && declared.count("EndDoor") &&
              declared.count("FixedText"))
      << "a kind of declaration was not read";
  std::string page = PageWords(ReadFileBytes((fs::path(HESTRA_MAN_DIR) / "hestra-kit.3").string()));
  std::set<std::string> words = Matches(page, std::regex(R"(([A-Za-z_]\w*))"));
  for (const std::string& name : declared) {
    EXPECT_EQ(words.count(name), 1u) << name << " is not in hestra-kit.3";
  }

  std::string readme = ReadFileBytes((fs::path(HESTRA_SOURCE_DIR) / "README.md").string());
  const std::regex qualified(R"(\bhestra::(\w+))");
  ASSERT_EQ(Matches(page, qualified).count("StartDoor"), 1u) << "hestra-kit.3 has no example";
  for (const auto& [document, text] : {std::pair{"hestra-kit.3", &page}, {"README.md", &readme}}) {
    for (const std::string& name : Matches(*text, qualified)) {
      EXPECT_EQ(declared.count(name), 1u)
          << document << " names hestra::" << name << ", which no header declares";
    }
  }
}

TEST(ManPages, TheKitPageFormatsWithoutWarnings) {
  if (CommandOutput("command -v groff").empty()) GTEST_SKIP() << "no groff";
  EXPECT_EQ(FormattingWarnings("hestra-kit.3"), "");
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
  // Slash switches are taken only at the start of an indented row, so a slash inside a path or
  // sentence is not read as one.
  for (const std::string& word : Matches(help, std::regex(R"(\n  (/[A-Z]+))"))) named.insert(word);
  for (const std::string& word : Matches(help, std::regex(R"((HESTRA_[A-Z_]+))"))) {
    named.insert(word);
  }
  // If the program failed to run, the set would be empty and the loop below would pass without
  // checking anything.
  ASSERT_TRUE(named.count("--help")) << help;
  std::string page = PageWords(ReadFileBytes((fs::path(HESTRA_MAN_DIR) / row.page).string()));
  for (const std::string& word : named) {
    EXPECT_NE(page.find(word), std::string::npos) << word << " is not in " << row.page;
  }
}

TEST_P(ManPageOfProgram, FormatsWithoutWarnings) {
  const ProgramPage& row = GetParam();
  if (CommandOutput("command -v groff").empty()) GTEST_SKIP() << "no groff";
  EXPECT_EQ(FormattingWarnings(row.page), "");
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ManPageOfProgram,
    ::testing::Values(ProgramPage{"Door", HESTRA_BINARY, "hestra.6"},
                      ProgramPage{"NodeMaker", HESTRA_MKNODE, "hestra-mknode.1"}),
    [](const ::testing::TestParamInfo<ProgramPage>& test) { return std::string(test.param.name); });

}  // namespace
