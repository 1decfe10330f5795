// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace hestra {

// The ends of a run that the lower layers start: the line steps for a line event, the file
// steps for a failure. They are declared here, below everything that starts them, and defined
// once, by the kit's end (term/termination.cpp), which saves and logs as each asks: the calls up
// that no include shows.

// A lost carrier: the visit ends saved.
[[noreturn]] void CarrierLost();
// The BBS's SIGTERM, SIGINT or SIGQUIT: the visit ends saved.
[[noreturn]] void EndForEndRequest(int signal);
// A failure the run cannot go on past: the caller is told, nothing is saved. waitedOut: the
// step's file stayed busy through every wait.
[[noreturn]] void EndForFailure(std::int16_t errorNumber, bool waitedOut = false);

}  // namespace hestra
