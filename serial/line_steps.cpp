// SPDX-License-Identifier: MIT
#include "serial/line_steps.hpp"

#include "platform/console.hpp"
#include "platform/run_end.hpp"
#include "platform/signals.hpp"
#include "serial/serial.hpp"

namespace hestra {

// Disarming first keeps the ending's own output from starting another.
void HandleLineEvents() {
  if (!serialLine.carrierHandlerArmed) return;
  if (int signal = notedSignals.endRequest; signal != 0) {
    DisarmCarrierLoss();
    // WriteAll stops writing while this is set, so leaving it would lose the ending's own output.
    notedSignals.endRequest = 0;
    EndForEndRequest(signal);
  }
  // Under another watch mode the loss stays recorded and SendText silently drops later text.
  if (serialLine.carrierLost && serialLine.carrierWatch == kRaiseCarrierLoss) {
    DisarmCarrierLoss();
    CarrierLost();
  }
}

bool CallerBytesWaiting() {
  bool waiting = CharsWaiting() != 0;
  HandleLineEvents();
  return waiting;
}

void SendToCaller(std::string_view text) {
  SendText(text);
  HandleLineEvents();
}

void FlushToCaller() {
  FlushOutput();
  HandleLineEvents();
}

void PauseForCaller(std::int64_t milliseconds) {
  // SendText may only keep text in unsent; without this flush the caller could wait at an old
  // screen.
  FlushToCaller();
  Pause(milliseconds);
}

}  // namespace hestra
