// SPDX-License-Identifier: MIT
#include "testing/test_line.hpp"

#include "platform/clock.hpp"
#include "platform/signals.hpp"
#include "serial/line_posix.hpp"
#include "serial/serial.hpp"

namespace hestra {

// Stands in for the serial line: while testLine.on is set, sends are collected in memory and input
// comes from a script, otherwise each call goes to its Posix counterpart. Polls and sends first
// move the script entries whose time has come into serialLine.received. A lost carrier is kept in
// serialLine.carrierLost, which makes later polls and sends return false.
TestLine testLine;

void ResetTestLine() {
  testLine = {};
}

void UseTestLine() {
  testLine.on = true;
}

void UseRealLine() {
  serialLine = {};
  testLine.on = false;
}

bool LineOpen(std::int16_t port, std::int32_t baud, std::int16_t handshake) {
  if (!testLine.on) return PosixOpen(port, baud, handshake);
  serialLine.open = true;
  return true;
}

// Looks at the front entry only, so the script must be in time order: a later entry waits behind
// an earlier one that is not due.
static void TakeScriptedInput() {
  std::int64_t now = MonotonicMillis();
  while (!testLine.script.empty() && testLine.script.front().atMillis <= now) {
    if (testLine.script.front().hangUp) serialLine.carrierLost = true;
    serialLine.received += testLine.script.front().bytes;
    testLine.script.pop_front();
  }
}

bool LinePoll() {
  if (!testLine.on) return PosixPoll();
  TakeScriptedInput();
  return !serialLine.carrierLost;
}

bool LineSend(std::string_view text) {
  if (!testLine.on) return PosixSend(text);
  TakeScriptedInput();
  // The piece about to go has the number sent.size() + 1; with hangUpAtSend 3, two pieces are kept
  // and the third fails.
  if (testLine.hangUpAtSend > 0 && testLine.sent.size() + 1 >= testLine.hangUpAtSend) {
    serialLine.carrierLost = true;
  }
  if (serialLine.carrierLost) return false;
  testLine.sent.emplace_back(text);
  return true;
}

bool LineFlush() {
  return testLine.on || PosixFlush();
}

void LineHangUp() {
  if (!testLine.on) PosixHangUp();
}

void LineClose() {
  if (!testLine.on) PosixClose();
}

std::int64_t LineWakeAt() {
  if (!testLine.on) return PosixWakeAt();
  return testLine.script.empty() ? -1 : testLine.script.front().atMillis;
}

void LineNoteLocalEndSignals() {
  if (!testLine.on) NoteLocalEndSignals();
}

void LineHoldSignals() {
  if (!testLine.on) PosixHoldSignals();
}

void LineKeepHandBack(std::string_view bytes) {
  if (!testLine.on) PosixKeepHandBack(bytes);
}

void LineRelease() {
  if (!testLine.on) PosixRelease();
}

void LineMarkStirred() {
  if (!testLine.on) PosixLineStirred();
}

}  // namespace hestra
