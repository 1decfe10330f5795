// SPDX-License-Identifier: MIT
#include "testing/run_state.hpp"

#include "door/node_info.hpp"
#include "door/run_state.hpp"
#include "platform/clock.hpp"
#include "platform/console_tty.hpp"
#include "platform/run_state.hpp"
#include "platform/settings.hpp"
#include "platform/signals.hpp"
#include "player/run_state.hpp"
#include "serial/run_state.hpp"
#include "serial/telnet.hpp"
#include "term/run_state.hpp"
#include "term/termination.hpp"
#include "testing/fault_seam.hpp"

namespace hestra {

// Each layer's aggregate of its records, then what stays outside them.
static void ResetEveryRecord() {
  ResetPlatformRunState();
  ResetWakeSignal();
  ResetHandlerState();
  ResetTtyState();

  ResetSerialRunState();
  TelnetEnd();

  ResetPlayerRunState();

  ResetDoorRunState();

  // This clears timeKeeping.endSet as well, so the first UpdateTimeLeft of the next run sets a new
  // end instead of counting from the old clock's turns.
  ResetTermRunState();

  ResetTestLine();
  ResetTestConsole();
  ResetLocalWriteTrace();
  ResetManualClock();
  ReleaseAllTestLocks();
  // Drops the call trace along with the planned fault.
  ClearFault();
}

void ResetRunState() {
  // The reset has to come first: it switches the manual clock off, which would undo the
  // SetManualClock below.
  ResetEveryRecord();
  ReadSettings();
  UseTestLine();
  serialLine.open = true;
  UseTestConsole();
  SetManualClock(2026, 12, 22, 12, 0, 0);
}

}  // namespace hestra
