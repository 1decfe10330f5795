// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace hestra {

// Every LocalWrite call as its own piece, kept only while on, so a test can compare
// what the local screen got with what the caller got.
struct LocalWriteTrace {
  bool on = false;
  std::vector<std::string> pieces;
};

extern LocalWriteTrace localWriteTrace;
void ResetLocalWriteTrace();

}  // namespace hestra
