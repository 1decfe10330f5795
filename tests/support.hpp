#pragma once

#include <string>
#include <vector>

#include "tests/run_state.hpp"

// The pieces the caller received, joined.
std::string SentText();
// The pieces the caller received, one entry per SendText call.
const std::vector<std::string>& SentPieces();

// Row text of the local console (1-based), trailing blanks kept.
std::string ScreenRow(int row);

constexpr char kEsc = '\x1b';
