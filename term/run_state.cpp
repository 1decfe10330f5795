// SPDX-License-Identifier: MIT
#include "term/run_state.hpp"

namespace hestra {

// Holds the terminal layer's records in one object and binds the layer's global references to its
// members; the reset assigns in place, so those references stay valid.
TermRunState termRunState;

void ResetTermRunState() {
  termRunState = {};
}

LocalScreen& localScreen = termRunState.localScreen;
AnsiInterpreter& interpreter = termRunState.interpreter;
ColorEncoder& colorEncoder = termRunState.colorEncoder;
CallerSequence& callerSequence = termRunState.callerSequence;
TimeKeeping& timeKeeping = termRunState.timeKeeping;
StatusLineState& statusLineState = termRunState.statusLineState;
EndCause& endCause = termRunState.endCause;

}  // namespace hestra
