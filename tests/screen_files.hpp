// SPDX-License-Identifier: MIT
// The screens the tests expect, one file a scene in tests/screens/, written as ScreenScript
// writes what the caller received:
//   a new line      the caller's CR LF
//   {clear}         the screen cleared and the cursor home
//   <n>             a colour the kit sets, as its PC number (bold adds 8)
//   {hand back}     the terminal handed back at the end; {at r;c} the cursor put back
//   {xNN}           any other byte that is not plain text, and a plain {, < or |
//   {name}          a field the test fills in (the player's name, the release version)
// Each piece the caller got (one send) ends at every {..} or <..> and after every line end;
// a piece that ends anywhere else is followed by |, {+} joins two parts of one piece where
// one would end, and {} is a piece with nothing in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support.hpp"

namespace hestra {

// One element of the caller's bytes at the start of rest: its written form, its size, and
// whether a piece may end on either side of it unmarked.
struct ScriptElement {
  std::string written;
  std::size_t size = 1;
  bool edge = false;
};

inline ScriptElement NextElement(std::string_view rest) {
  static constexpr int kPcColourOfAnsi[] = {0, 4, 2, 6, 1, 5, 3, 7};
  if (rest.starts_with("\x1b[2J\x1b[H")) return {"{clear}", 7, true};
  if (rest.starts_with(kHandBack)) return {"{hand back}", std::string_view(kHandBack).size(), true};
  for (auto [start, bold] : {std::pair{std::string_view("\x1b[0;40;3"), 0}, {"\x1b[1;3", 8}}) {
    if (rest.starts_with(start) && rest.size() > start.size() + 1 && rest[start.size()] >= '0' &&
        rest[start.size()] <= '7' && rest[start.size() + 1] == 'm') {
      int colour = kPcColourOfAnsi[rest[start.size()] - '0'] + bold;
      return {"<" + std::to_string(colour) + ">", start.size() + 2, true};
    }
  }
  static const std::regex kCursorAt("^\x1b\\[([0-9]+;[0-9]+)H");
  std::match_results<std::string_view::const_iterator> at;
  if (rest.starts_with("\x1b[") && std::regex_search(rest.begin(), rest.end(), at, kCursorAt,
                                                     std::regex_constants::match_continuous)) {
    return {"{at " + at[1].str() + "}", static_cast<std::size_t>(at.length(0)), true};
  }
  if (rest.starts_with("\r\n")) return {"\n", 2, false};
  auto byte = static_cast<unsigned char>(rest[0]);
  if (byte < 0x20 || byte >= 0x7f || byte == '{' || byte == '<' || byte == '|') {
    char hex[8];
    std::snprintf(hex, sizeof hex, "{x%02x}", byte);
    return {hex, 1, true};
  }
  return {std::string(1, rest[0]), 1, false};
}

inline std::string ScreenScript(const std::vector<std::string>& pieces) {
  std::string script;
  bool mayEnd = true;  // a piece may end here unmarked
  for (const std::string& piece : pieces) {
    if (piece.empty()) {
      script += "{}";
      continue;
    }
    for (std::size_t at = 0; at < piece.size();) {
      ScriptElement element = NextElement(std::string_view(piece).substr(at));
      bool endsHere = mayEnd || element.edge;
      if (at == 0 && !endsHere) script += '|';
      if (at > 0 && endsHere) script += "{+}";
      script += element.written;
      mayEnd = element.edge || element.written == "\n";
      at += element.size;
    }
  }
  return script;
}

// tests/screens/<name>.txt, each {field} given filled in; the file's last line end is the
// file's own, not the caller's.
inline std::string ScreenFile(const std::string& name,
                              const std::map<std::string, std::string>& fields = {}) {
  std::string path = std::string(HESTRA_SOURCE_DIR) + "/tests/screens/" + name + ".txt";
  std::ifstream in(path, std::ios::binary);
  if (!in) ADD_FAILURE() << "no screen file " << path;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::string script = bytes.str();
  if (script.ends_with('\n')) script.pop_back();
  for (const auto& [field, value] : fields) {
    std::string mark = "{" + field + "}";
    for (std::size_t at; (at = script.find(mark)) != std::string::npos;) {
      script.replace(at, mark.size(), value);
    }
  }
  return script;
}

// A script's screens as a console shows them: a screen at each {clear}, each as its rows
// without the blanks at their ends, down to the last row with text.
inline std::vector<std::vector<std::string>> ConsoleScreens(std::string_view script) {
  std::vector<std::vector<std::string>> screens(1, std::vector<std::string>(1));
  for (std::size_t at = 0; at < script.size();) {
    std::vector<std::string>& rows = screens.back();
    if (script.substr(at).starts_with("{clear}")) {
      screens.emplace_back(1);
      at += 7;
    } else if (std::size_t close = script.find(script[at] == '<' ? '>' : '}', at);
               (script[at] == '{' || script[at] == '<') && close != std::string_view::npos) {
      at = close + 1;
    } else if (script[at] == '|') {
      ++at;
    } else if (script[at] == '\n') {
      rows.emplace_back();
      ++at;
    } else {
      rows.back() += script[at++];
    }
  }
  std::vector<std::vector<std::string>> shown;
  for (std::vector<std::string>& rows : screens) {
    for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    if (!rows.empty()) shown.push_back(rows);
  }
  return shown;
}

}  // namespace hestra
