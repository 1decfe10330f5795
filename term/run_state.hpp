// SPDX-License-Identifier: MIT
#pragma once

#include "term/ansi.hpp"
#include "term/color_output.hpp"
#include "term/key_input.hpp"
#include "term/local_screen.hpp"
#include "term/status_line.hpp"
#include "term/termination.hpp"
#include "term/time_limit.hpp"

namespace hestra {

// The terminal layer's records of one run; a record of the run is added here as a member, so
// that a fresh value puts all of them back at once.
struct TermRunState {
  LocalScreen localScreen;
  AnsiInterpreter interpreter;
  ColorEncoder colorEncoder;
  CallerSequence callerSequence;
  TimeKeeping timeKeeping;
  StatusLineState statusLineState;
  EndCause endCause;
};

extern TermRunState termRunState;
void ResetTermRunState();

}  // namespace hestra
