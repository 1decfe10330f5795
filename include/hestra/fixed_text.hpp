// SPDX-License-Identifier: MIT
#pragma once
// Fixed-width texts, as LORD's records and the kit's store them.

#include <cstddef>
#include <string>
#include <string_view>

namespace hestra {

std::string TrimTrailingBlanks(std::string_view text);
std::string TrimBlanks(std::string_view text);
std::string UpperCase(std::string_view text);

// A text field of LORD's and the kit's records: cut to its width when stored,
// padded with blanks, and used without its trailing blanks.
template <std::size_t Width>
struct FixedText {
  std::string stored = std::string(Width, ' ');

  FixedText() = default;
  FixedText(std::string_view value) { Assign(value); }
  FixedText& operator=(std::string_view value) {
    Assign(value);
    return *this;
  }
  FixedText& operator=(const std::string& value) { return *this = std::string_view(value); }
  FixedText& operator=(const char* value) { return *this = std::string_view(value); }

  void Assign(std::string_view value) {
    stored.assign(value.substr(0, Width));
    stored.resize(Width, ' ');
  }
  std::string Trimmed() const { return TrimTrailingBlanks(stored); }
  bool IsBlank() const { return stored.find_first_not_of(' ') == std::string::npos; }
};

}  // namespace hestra
