// SPDX-License-Identifier: MIT
#pragma once

#include "hestra/door.hpp"
#include "hestra/player.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "player/stats.hpp"
#include "serial/serial.hpp"
#include "term/ansi.hpp"
#include "term/color_output.hpp"
#include "term/key_input.hpp"
#include "term/local_screen.hpp"
#include "term/status_line.hpp"
#include "term/time_limit.hpp"
#include "testing/local_write_trace.hpp"
#include "testing/manual_clock.hpp"
#include "testing/test_console.hpp"
#include "testing/test_line.hpp"
#include "testing/test_locks.hpp"
#include "testing/test_process.hpp"

namespace hestra {

// Puts every record of the run back to its start state, each through the reset beside
// its definition, then chooses the test console, the test line (open) and the manual
// clock at 2026-12-22 12:00:00; the process exit throws ProcessExit. Shared by the
// tests, the fuzz targets and the benchmarks.
void ResetRunState();

}  // namespace hestra
