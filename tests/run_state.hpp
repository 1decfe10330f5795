#pragma once

#include <utility>

#include "door/door_info.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "player/player_record.hpp"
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

// Puts every record of the run back to its start state, with the test console,
// the test line (open) and the manual clock at 2026-12-22 12:00:00; the process
// exit throws ProcessExit. Shared by the tests and the fuzz targets.
inline void ResetRunState() {
  doorInfo = {};
  playerRecord = {};
  localScreen = {};
  interpreter = {};
  localWriteTrace = {};
  encoder = {};
  callerSequence = {};
  timeKeeping = {};
  statusLineState = {};
  // Swapped, not assigned: an assigned empty string keeps a big buffer's capacity,
  // which a test of the bounded read-ahead would then see.
  SerialLine freshLine;
  std::swap(serialLine, freshLine);
  UseTestLine();
  serialLine.open = true;
  testLine = {};
  console = {};
  console.kind = ConsoleKind::Test;
  testConsole = {};
  wakeSignal.noted = 0;
  processState = {};
  SetManualClock(2026, 12, 22, 12, 0, 0);
  CloseAllHostFiles();
  ReleaseAllTestLocks();
  randomSource = {};
}
