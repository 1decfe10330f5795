// SPDX-License-Identifier: MIT
// The layers README draws, read from the product's own #include lines: each folder includes
// only the folders below it in the table, and the upward uses the kit's rules ask for; and no
// circle of files crosses folders but the trap's, whose end saves through steps that trap.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Layer {
  std::string folder;
  std::set<std::string> mayInclude;
};

// The kit's public headers (include/hestra/, included as "hestra/...") include only each
// other, and every layer may include them; the tavern includes nothing else of the kit.
const std::vector<Layer> kLayers = {
    {"hestra", {}},
    {"base", {"hestra"}},
    {"platform", {"base", "hestra"}},
    {"serial", {"platform", "base", "hestra"}},
    {"player", {"serial", "platform", "base", "hestra"}},
    {"door", {"player", "serial", "platform", "base", "hestra"}},
    {"term", {"door", "player", "serial", "platform", "base", "hestra"}},
    {"visit", {"term", "door", "player", "serial", "platform", "base", "hestra"}},
    {"game", {"hestra"}},
    {"tools", {"player", "platform", "base", "hestra"}},
};

fs::path FolderPath(const Layer& layer) {
  fs::path source(HESTRA_SOURCE_DIR);
  return layer.folder == "hestra" ? source / "include" / "hestra" : source / layer.folder;
}

// From a folder or a file (folder/name, for its .cpp and .hpp) to a file.
struct UpwardUse {
  std::string from;
  std::string to;
};

const std::vector<UpwardUse> kUpwardUses = {
    {"player", "door/error_trap"},
    {"door/error_trap", "term/color_output"},
    {"door/termination", "term/local_screen"},
};

// The trap ends the run, the end saves, and the save's steps hand their failures to the trap.
const std::set<std::string> kTrapLoop = {"door/error_trap", "door/termination", "door/node_info",
                                         "player/player_file", "player/shared_files"};

std::string FolderOf(const std::string& file) {
  return file.substr(0, file.find('/'));
}

// Each file of the product (folder/name) and the files it includes.
std::map<std::string, std::set<std::string>> ProductIncludes() {
  static const std::regex kInclude(R"(^\s*#\s*include\s*[<"]([^">]+)\.hpp[">])");
  std::map<std::string, std::set<std::string>> includes;
  for (const Layer& layer : kLayers) {
    for (const fs::directory_entry& entry : fs::directory_iterator(FolderPath(layer))) {
      std::string extension = entry.path().extension().string();
      if (extension != ".cpp" && extension != ".hpp") continue;
      std::string file = layer.folder + "/" + entry.path().stem().string();
      std::set<std::string>& into = includes[file];
      std::ifstream source(entry.path());
      for (std::string line; std::getline(source, line);) {
        std::smatch found;
        if (std::regex_search(line, found, kInclude) && found[1].str() != file) {
          into.insert(found[1].str());
        }
      }
    }
  }
  return includes;
}

bool Allowed(const std::string& from, const std::string& to) {
  std::string fromFolder = FolderOf(from);
  std::string toFolder = FolderOf(to);
  if (fromFolder == toFolder) return true;
  for (const Layer& layer : kLayers) {
    if (layer.folder == fromFolder && layer.mayInclude.count(toFolder) != 0) return true;
  }
  for (const UpwardUse& use : kUpwardUses) {
    if ((use.from == from || use.from == fromFolder) && use.to == to) return true;
  }
  return false;
}

std::vector<std::string> DisallowedIncludes(
    const std::map<std::string, std::set<std::string>>& includes) {
  std::vector<std::string> disallowed;
  for (const auto& [from, tos] : includes) {
    for (const std::string& to : tos) {
      if (!Allowed(from, to)) disallowed.push_back(from + " -> " + to);
    }
  }
  return disallowed;
}

// The strongly connected groups of files (Tarjan's), each of more than one file.
std::vector<std::set<std::string>> Circles(
    const std::map<std::string, std::set<std::string>>& includes) {
  std::map<std::string, int> index;
  std::map<std::string, int> low;
  std::vector<std::string> stack;
  std::set<std::string> onStack;
  std::vector<std::set<std::string>> circles;
  int next = 0;
  std::function<void(const std::string&)> visit = [&](const std::string& file) {
    index[file] = low[file] = next++;
    stack.push_back(file);
    onStack.insert(file);
    auto found = includes.find(file);
    if (found != includes.end()) {
      for (const std::string& to : found->second) {
        if (index.count(to) == 0) {
          visit(to);
          low[file] = std::min(low[file], low[to]);
        } else if (onStack.count(to) != 0) {
          low[file] = std::min(low[file], index[to]);
        }
      }
    }
    if (low[file] != index[file]) return;
    std::set<std::string> group;
    std::string member;
    do {
      member = stack.back();
      stack.pop_back();
      onStack.erase(member);
      group.insert(member);
    } while (member != file);
    if (group.size() > 1) circles.push_back(group);
  };
  for (const auto& [file, tos] : includes) {
    if (index.count(file) == 0) visit(file);
  }
  return circles;
}

std::vector<std::string> CirclesAcrossFolders(
    const std::map<std::string, std::set<std::string>>& includes) {
  std::vector<std::string> found;
  for (const std::set<std::string>& circle : Circles(includes)) {
    std::set<std::string> folders;
    for (const std::string& file : circle) folders.insert(FolderOf(file));
    bool inTheTrapLoop =
        std::includes(kTrapLoop.begin(), kTrapLoop.end(), circle.begin(), circle.end());
    if (folders.size() < 2 || inTheTrapLoop) continue;
    std::string text;
    for (const std::string& file : circle) text += file + " ";
    found.push_back(text);
  }
  return found;
}

// Folders of the source tree that hold code and are not the product's.
const std::set<std::string> kNotTheProduct = {"tests",   "bench", "fuzz",
                                              "testing", "cmake", "examples"};

TEST(Layers, EveryIncludeOfTheProductIsOneTheTableAllows) {
  for (const fs::directory_entry& entry : fs::directory_iterator(HESTRA_SOURCE_DIR)) {
    std::string name = entry.path().filename().string();
    if (!entry.is_directory() || name.starts_with(".") || kNotTheProduct.count(name) != 0 ||
        fs::exists(entry.path() / "CMakeCache.txt"))
      continue;
    bool holdsCode = false;
    for (const fs::directory_entry& file : fs::directory_iterator(entry.path()))
      holdsCode = holdsCode || file.path().extension() == ".cpp";
    bool layered = std::any_of(kLayers.begin(), kLayers.end(),
                               [&](const Layer& layer) { return layer.folder == name; });
    EXPECT_TRUE(!holdsCode || layered) << name << "/ holds code and is in no layer";
  }
  std::map<std::string, std::set<std::string>> includes = ProductIncludes();
  ASSERT_GT(includes.size(), 40u) << "the product's files were not read";
  EXPECT_EQ(DisallowedIncludes(includes), std::vector<std::string>{});
}

TEST(Layers, NoCircleOfFilesCrossesFoldersButTheTrapsLoop) {
  std::map<std::string, std::set<std::string>> includes = ProductIncludes();
  EXPECT_EQ(CirclesAcrossFolders(includes), std::vector<std::string>{});
  // The check sees a circle: the trap's loop is there, and one planted across folders is found.
  bool loopSeen = false;
  for (const std::set<std::string>& circle : Circles(includes))
    loopSeen = loopSeen || circle.count("door/error_trap") != 0;
  EXPECT_TRUE(loopSeen);
  includes["base/fixed_text"].insert("platform/files");
  includes["platform/files"].insert("base/fixed_text");
  EXPECT_EQ(CirclesAcrossFolders(includes).size(), 1u);
}

TEST(Layers, ReadmeNamesEveryUpwardUse) {
  std::ifstream readme(fs::path(HESTRA_SOURCE_DIR) / "README.md");
  std::stringstream text;
  text << readme.rdbuf();
  for (const UpwardUse& use : kUpwardUses) {
    std::string from = use.from.find('/') == std::string::npos ? use.from + "/" : use.from;
    std::string named = "`" + from + "` uses `" + use.to + "`";
    EXPECT_NE(text.str().find(named), std::string::npos) << named;
  }
}

}  // namespace
