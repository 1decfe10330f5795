// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "testing/run_state.hpp"

namespace hestra {

// The pieces the caller received, joined.
std::string SentText();
// The pieces the caller received, one entry per SendText call.
const std::vector<std::string>& SentPieces();

// Row text of the local console (1-based), trailing blanks kept.
std::string ScreenRow(int row);

constexpr char kEsc = '\x1b';

// What every end that still has an ANSI caller sends first: plain colours, the whole
// screen to scroll, no origin mode; then the cursor put back.
constexpr const char* kHandBack = "\x1b[0m\x1b[r\x1b[?6l";

// True when the caller got the hand-back and nothing else.
bool OnlyTheHandBack(const std::string& sent);

}  // namespace hestra
