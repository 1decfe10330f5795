// SPDX-License-Identifier: MIT
// The POSIX line behind the serial operations. Only the door and the node maker
// link this file; the test library defines the same operations with its recorded
// line in front of the POSIX one.
#include "platform/signals.hpp"
#include "serial/line_posix.hpp"
#include "serial/serial.hpp"

namespace hestra {

bool LineOpen(std::int16_t port, std::int32_t baud, std::int16_t handshake) {
  return PosixOpen(port, baud, handshake);
}

bool LinePoll() {
  return PosixPoll();
}

bool LineSend(std::string_view text) {
  return PosixSend(text);
}

bool LineFlush() {
  return PosixFlush();
}

void LineHangUp() {
  PosixHangUp();
}

void LineClose() {
  PosixClose();
}

std::int64_t LineWakeAt() {
  return PosixWakeAt();
}

void LineNoteLocalEndSignals() {
  NoteLocalEndSignals();
}

void LineHoldSignals() {
  PosixHoldSignals();
}

void LineKeepHandBack(std::string_view bytes) {
  PosixKeepHandBack(bytes);
}

void LineRelease() {
  PosixRelease();
}

void LineMarkStirred() {
  PosixLineStirred();
}

}  // namespace hestra
