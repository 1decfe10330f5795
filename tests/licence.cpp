// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Code is what is compiled, configured or run: C++, CMake, Python, and scripts that
// start with "#!". Git's own folder, build directories and the fuzzers' inputs are not.
bool IsCode(const fs::path& path, const std::string& firstLine) {
  // Walks the source tree and lists each code file whose first three lines lack the licence mark,
  // so that a failure names all of them at once.
  std::string extension = path.extension().string();
  return extension == ".cpp" || extension == ".hpp" || extension == ".in" ||
         extension == ".cmake" || extension == ".py" || path.filename() == "CMakeLists.txt" ||
         firstLine.rfind("#!", 0) == 0;
}

bool SkippedFolder(const fs::path& folder) {
  std::string name = folder.filename().string();
  // The two fuzz folders are compared by full path, so that a folder named seeds elsewhere is
  // still searched.
  return name == ".git" || fs::exists(folder / "CMakeCache.txt") ||
         folder == fs::path(HESTRA_SOURCE_DIR) / "fuzz" / "seeds" ||
         folder == fs::path(HESTRA_SOURCE_DIR) / "fuzz" / "regressions";
}

TEST(SourceFiles, EachNamesItsLicenceInItsFirstLines) {
  std::vector<std::string> unmarked;
  int seen = 0;
  fs::recursive_directory_iterator walk(HESTRA_SOURCE_DIR);
  for (auto entry = walk; entry != fs::recursive_directory_iterator(); ++entry) {
    if (entry->is_directory()) {
      // Stops the walk from entering the folder, which saves testing each file below it.
      if (SkippedFolder(entry->path())) entry.disable_recursion_pending();
      continue;
    }
    if (!entry->is_regular_file()) continue;
    std::ifstream in(entry->path());
    // Fresh strings for each file: one shorter than three lines leaves the rest empty, instead of
    // with text from the file before.
    std::string lines[3];
    for (std::string& line : lines) std::getline(in, line);
    if (!IsCode(entry->path(), lines[0])) continue;
    ++seen;
    bool marked = false;
    for (const std::string& line : lines)
      marked = marked || line.find("SPDX-License-Identifier: MIT") != std::string::npos;
    if (!marked) unmarked.push_back(fs::relative(entry->path(), HESTRA_SOURCE_DIR).string());
  }
  // A walk that found next to nothing would have no unmarked files and pass.
  EXPECT_GT(seen, 100);
  EXPECT_EQ(unmarked, std::vector<std::string>{})
      << "each needs \"SPDX-License-Identifier: MIT\" in a comment in its first three lines";
}

}  // namespace
