#pragma once

#include <string>
#include <vector>

// Puts every record of the run back to its start state, with the test console,
// the test line (open) and the manual clock at 2026-12-22 12:00:00, and makes the
// process exit throw ProcessExit.
void ResetRunState();

// The pieces the caller received, joined.
std::string SentText();
// The pieces the caller received, one entry per SendText call.
const std::vector<std::string>& SentPieces();

// Row text of the local console (1-based), trailing blanks kept.
std::string ScreenRow(int row);

constexpr char kEsc = '\x1b';
