// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string FileText(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A record the run keeps: a variable defined at the start of a line in one of the door's
// own sources, not a constant. Its reset is the function defined in the lines after it.
struct RunRecord {
  std::string where;
  std::string name;
  std::string reset;  // empty: none beside it
};

std::vector<RunRecord> RunRecords() {
  const std::regex definition(
      R"(^(static )?[A-Za-z_][A-Za-z0-9_:<>, ]* ([a-z][A-Za-z0-9_]*)( *\{[^}]*\}| *=.*)?;$)");
  const std::regex reset(R"(^void (Reset[A-Za-z0-9_]*)\(\) \{)");
  std::vector<RunRecord> records;
  for (const char* folder :
       {"base", "platform", "serial", "player", "door", "term", "visit", "game"}) {
    for (const fs::directory_entry& entry :
         fs::directory_iterator(fs::path(HESTRA_SOURCE_DIR) / folder)) {
      if (entry.path().extension() != ".cpp") continue;
      std::vector<std::string> lines;
      std::istringstream text(FileText(entry.path()));
      for (std::string line; std::getline(text, line);) lines.push_back(line);
      for (std::size_t at = 0; at < lines.size(); ++at) {
        std::smatch found;
        if (!std::regex_match(lines[at], found, definition)) continue;
        if (std::regex_search(lines[at],
                              std::regex(R"(^(static )?(constexpr|const|using|return) )")))
          continue;
        RunRecord record{
            fs::relative(entry.path(), HESTRA_SOURCE_DIR).string() + ":" + std::to_string(at + 1),
            found[2].str(), ""};
        for (std::size_t next = at + 1; next < lines.size() && next <= at + 3; ++next) {
          std::smatch named;
          if (std::regex_search(lines[next], named, reset)) record.reset = named[1].str();
        }
        records.push_back(record);
      }
    }
  }
  return records;
}

// A record added to the door is put back between tests only if ResetRunState resets it:
// each has its reset beside its definition, and the inventory calls every one.
TEST(RunState, EveryRecordHasItsResetBesideItAndResetRunStateCallsIt) {
  // Not run state: the signal handlers stay installed for the process; the telnet
  // session is ended, and so put back, by TelnetEnd; the settings are read again from the
  // environment by ReadSettings; the test library's ClearFault switches the fault seam off.
  const std::set<std::string> putBackOtherwise = {"signalState", "telnetSession", "settings",
                                                  "faultSeam"};
  std::string inventory = FileText(fs::path(HESTRA_SOURCE_DIR) / "testing" / "run_state.cpp");
  std::vector<RunRecord> records = RunRecords();
  ASSERT_GT(records.size(), 10u) << "the scan of the sources found too few records";
  for (const RunRecord& record : records) {
    SCOPED_TRACE(record.where + " " + record.name);
    if (putBackOtherwise.count(record.name) != 0) continue;
    if (record.reset.empty()) {
      ADD_FAILURE() << "no void Reset...() { in the three lines after it";
      continue;
    }
    EXPECT_NE(inventory.find("  " + record.reset + "();"), std::string::npos)
        << "testing/run_state.cpp does not call " << record.reset;
  }
  EXPECT_NE(inventory.find("TelnetEnd();"), std::string::npos);
  EXPECT_NE(inventory.find("  ReadSettings();"), std::string::npos);
  EXPECT_NE(inventory.find("  ClearFault();"), std::string::npos);
}

}  // namespace
