// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tests/door_process.hpp"

using namespace hestra;

namespace {

namespace fs = std::filesystem;

// The operations and records the test library's headers declare, read from the headers
// themselves, so a new one is checked the day it is written.
std::set<std::string> TestLibraryNames() {
  static const std::regex kDeclared(R"(^(?:extern\s+\w+\s+(\w+);|[\w:<>&*]+\s+(\w+)\())");
  std::set<std::string> names;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(fs::path(HESTRA_SOURCE_DIR) / "testing")) {
    if (entry.path().extension() != ".hpp") continue;
    std::ifstream header(entry.path());
    for (std::string line; std::getline(header, line);) {
      std::smatch found;
      if (std::regex_search(line, found, kDeclared)) {
        names.insert(found[1].matched ? found[1].str() : found[2].str());
      }
    }
  }
  return names;
}

// The names a program defines, without their arguments.
std::set<std::string> DefinedNames(const std::string& program) {
  std::istringstream lines(CommandOutput("nm -C --defined-only '" + program + "'"));
  std::set<std::string> names;
  for (std::string line; std::getline(lines, line);) {
    std::size_t name = line.find(' ', line.find(' ') + 1);
    if (name == std::string::npos) continue;
    std::string symbol = line.substr(name + 1);
    if (symbol.starts_with("hestra::")) symbol.erase(0, 8);
    names.insert(symbol.substr(0, symbol.find('(')));
  }
  return names;
}

TEST(TestLibrary, NoneOfItIsLinkedIntoTheShippedPrograms) {
  std::set<std::string> testOnly = TestLibraryNames();
  ASSERT_TRUE(testOnly.count("ResetRunState") != 0 && testOnly.count("manualClock") != 0)
      << "the test library's headers were not read";
  // The tests link the library: every name is found there, so the look below can see them.
  std::set<std::string> inTheTests = DefinedNames(fs::read_symlink("/proc/self/exe").string());
  for (const std::string& name : testOnly) EXPECT_EQ(inTheTests.count(name), 1u) << name;
  for (const std::string program : {HESTRA_BINARY, HESTRA_MKNODE}) {
    SCOPED_TRACE(program);
    std::set<std::string> defined = DefinedNames(program);
    ASSERT_GT(defined.size(), 100u) << "nm read no symbols";
    for (const std::string& name : testOnly) EXPECT_EQ(defined.count(name), 0u) << name;
  }
}

}  // namespace
