// SPDX-License-Identifier: MIT
#include "hestra/fixed_text.hpp"

namespace hestra {

// Cuts and upper-cases text into new strings. Only the space counts as a blank, so tabs stay, and
// only a to z change, so accented bytes pass through; all-blank text trims to an empty string.
std::string TrimTrailingBlanks(std::string_view text) {
  std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

std::string TrimBlanks(std::string_view text) {
  std::size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return std::string();
  return TrimTrailingBlanks(text.substr(begin));
}

std::string UpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

}  // namespace hestra
