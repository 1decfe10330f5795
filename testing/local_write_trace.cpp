// SPDX-License-Identifier: MIT
#include "testing/local_write_trace.hpp"

#include "term/ansi.hpp"

namespace hestra {

// Supplies a LocalWrite that, while tracing is on, copies each piece before passing it to the
// interpreter.
LocalWriteTrace localWriteTrace;

void ResetLocalWriteTrace() {
  localWriteTrace = {};
}

void LocalWrite(std::string_view text) {
  if (localWriteTrace.on) localWriteTrace.pieces.emplace_back(text);
  InterpretLocally(text);
}

}  // namespace hestra
