// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace hestra {

// Bytes the caller sends, there from the given time on; or the caller hanging up.
struct ScriptedInput {
  std::string bytes;
  std::int64_t atMillis = 0;
  bool hangUp = false;
};

// While on: the pieces sent, one entry per SendText call as the line carries it, and what the
// caller is still to send.
struct TestLine {
  bool on = false;
  std::vector<std::string> sent;
  std::deque<ScriptedInput> script;
  std::size_t hangUpAtSend = 0;  // the caller is gone before this piece (from 1); 0: never
};

extern TestLine testLine;
void ResetTestLine();

// The next SerialOpen uses the in-memory test line.
void UseTestLine();
// A closed line, and the next SerialOpen uses the real one that HESTRA_LINE chooses.
void UseRealLine();

}  // namespace hestra
