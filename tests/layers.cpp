// SPDX-License-Identifier: MIT
// The layers README draws, read from the product's own #include lines: each folder includes
// only the folders below it in the table, and no circle of files crosses folders; the calls up
// go through operations declared low, each defined once in each program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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

// Checks the folder structure of the source tree by reading its #include lines as text.
// ProductIncludes turns them into a map from file to included files, on which the other checks
// work. Allowed judges one include by the layer table and the listed upward uses, while Circles
// finds groups of files that include each other. The tests expect empty lists of offenders, so
// they also make sure that files were read and that a planted circle is found.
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

std::string FolderOf(const std::string& file) {
  // A name without a slash comes back whole, because find then gives npos and substr takes
  // everything.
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
  // index is the order in which files are first reached, and low the smallest index known to be
  // reachable through files still on the stack. If a includes b and b includes a, they get 0 and
  // 1; b's low falls to 0, so b waits on the stack until a closes the group with both.
  std::map<std::string, int> index;
  std::map<std::string, int> low;
  std::vector<std::string> stack;
  std::set<std::string> onStack;
  std::vector<std::set<std::string>> circles;
  int next = 0;
  // The type is spelled out as std::function because the lambda calls itself by name.
  std::function<void(const std::string&)> visit = [&](const std::string& file) {
    index[file] = low[file] = next++;
    stack.push_back(file);
    onStack.insert(file);
    auto found = includes.find(file);
    // An included file that was not read has no entry; it counts as a file without includes.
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
    // Some file reached earlier belongs to the same group, and the group is collected when the
    // visit returns to that one.
    if (low[file] != index[file]) return;
    std::set<std::string> group;
    std::string member;
    do {
      member = stack.back();
      stack.pop_back();
      onStack.erase(member);
      group.insert(member);
    } while (member != file);
    // A group of one is a file in no circle.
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
    if (folders.size() < 2) continue;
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
    // A folder that holds CMakeCache.txt is a build directory and may have any name.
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
  // With no files read there would be nothing to disallow and the check below would pass.
  ASSERT_GT(includes.size(), 40u) << "the product's files were not read";
  EXPECT_EQ(DisallowedIncludes(includes), std::vector<std::string>{});
}

TEST(Layers, NoCircleOfFilesCrossesFolders) {
  std::map<std::string, std::set<std::string>> includes = ProductIncludes();
  EXPECT_EQ(CirclesAcrossFolders(includes), std::vector<std::string>{});
  // The check sees a circle: one planted across folders is found.
  includes["base/fixed_text"].insert("platform/files");
  includes["platform/files"].insert("base/fixed_text");
  EXPECT_EQ(CirclesAcrossFolders(includes).size(), 1u);
}

// The operations a function defined in these files names, one definition each time.
std::multiset<std::string> DefinedOperations(const std::vector<fs::path>& files) {
  static const std::regex kDefinition(
      R"(^(?:\[\[noreturn\]\]\s+)?[A-Za-z_][\w:<>,*& ]*?\b([A-Z]\w*)\([^;{}]*\)\s*(?:const\s*)?\{)");
  static const std::set<std::string> kNoDefinition = {
      "static", "struct", "enum", "namespace", "using", "template", "constexpr", "return"};
  std::multiset<std::string> defined;
  for (const fs::path& file : files) {
    std::ifstream source(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(source, line);) lines.push_back(line);
    for (std::size_t at = 0; at < lines.size(); ++at) {
      const std::string& line = lines[at];
      std::string first = line.substr(0, line.find_first_of(" (<"));
      if (line.empty() || (!std::isalpha(static_cast<unsigned char>(line[0])) && line[0] != '['))
        continue;
      if (kNoDefinition.count(first) != 0) continue;
      // A signature may wrap over a few lines.
      std::string signature = line;
      for (std::size_t next = at + 1; next < lines.size() && next < at + 4 &&
                                      signature.find_first_of("{;") == std::string::npos;
           ++next) {
        signature += " " + lines[next];
      }
      std::smatch found;
      if (std::regex_search(signature, found, kDefinition)) defined.insert(found[1].str());
    }
  }
  return defined;
}

std::vector<fs::path> SourcesOf(const std::string& folder) {
  std::vector<fs::path> sources;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(fs::path(HESTRA_SOURCE_DIR) / folder)) {
    if (entry.path().extension() == ".cpp") sources.push_back(entry.path());
  }
  return sources;
}

// What the door's libhestra-kit.a has and the tests' programs have in its place (testing/).
const std::vector<std::string> kHostBackends = {"platform/host_backends.cpp",
                                                "serial/line_backend.cpp", "term/local_write.cpp",
                                                "platform/process_end.cpp"};

// The operations declared low and defined by each program: the host's backends for the door,
// the test library's for the tests, each once in each program, and none in the kit's other
// files; and the ends that the lower layers start, which the kit's end defines once.
TEST(Layers, EachOperationDeclaredLowIsDefinedOnceInEachProgram) {
  std::vector<fs::path> hostFiles;
  for (const std::string& file : kHostBackends)
    hostFiles.push_back(fs::path(HESTRA_SOURCE_DIR) / file);
  std::vector<fs::path> kitFiles;
  for (const Layer& layer : kLayers) {
    if (layer.folder == "hestra" || layer.folder == "game" || layer.folder == "tools") continue;
    for (const fs::path& file : SourcesOf(layer.folder)) {
      if (std::find(hostFiles.begin(), hostFiles.end(), file) == hostFiles.end())
        kitFiles.push_back(file);
    }
  }
  std::multiset<std::string> host = DefinedOperations(hostFiles);
  std::multiset<std::string> testing = DefinedOperations(SourcesOf("testing"));
  std::multiset<std::string> kit = DefinedOperations(kitFiles);
  ASSERT_GT(host.size(), 20u) << "the host backends' operations were not read";
  ASSERT_GT(kit.size(), 200u) << "the kit's operations were not read";
  for (const std::string& name : std::set<std::string>(host.begin(), host.end())) {
    EXPECT_EQ(host.count(name), 1u) << name << " in the host backends";
    EXPECT_EQ(testing.count(name), 1u) << name << " in testing/";
    EXPECT_EQ(kit.count(name), 0u) << name << " in the kit beside its backend";
  }
  std::ifstream ends(fs::path(HESTRA_SOURCE_DIR) / "platform" / "run_end.hpp");
  std::stringstream read;
  read << ends.rdbuf();
  const std::string declared = read.str();
  std::set<std::string> endNames;
  static const std::regex kEnd(R"(\[\[noreturn\]\] void (\w+)\()");
  for (std::sregex_iterator at(declared.begin(), declared.end(), kEnd), end; at != end; ++at)
    endNames.insert((*at)[1].str());
  EXPECT_EQ(endNames, (std::set<std::string>{"CarrierLost", "EndForEndRequest", "EndForFailure"}));
  for (const std::string& name : endNames) {
    EXPECT_EQ(kit.count(name), 1u) << name;
    EXPECT_EQ(host.count(name) + testing.count(name), 0u) << name;
  }
}

}  // namespace
