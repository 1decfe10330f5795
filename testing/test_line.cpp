// SPDX-License-Identifier: MIT
#include "testing/test_line.hpp"

#include "platform/clock.hpp"
#include "serial/line_posix.hpp"
#include "serial/serial.hpp"

TestLine testLine;

void ResetTestLine() {
  testLine = {};
}

void UseTestLine() {
  serialLine.kind = LineKind::Test;
}

bool LineOpen(std::int16_t port, std::int32_t baud, std::int16_t handshake) {
  if (serialLine.kind != LineKind::Test) return PosixOpen(port, baud, handshake);
  serialLine.open = true;
  return true;
}

static void TakeScriptedInput() {
  std::int64_t now = MonotonicMillis();
  while (!testLine.script.empty() && testLine.script.front().atMillis <= now) {
    if (testLine.script.front().hangUp) serialLine.carrierLost = true;
    serialLine.received += testLine.script.front().bytes;
    testLine.script.pop_front();
  }
}

bool LinePoll() {
  if (serialLine.kind != LineKind::Test) return PosixPoll();
  TakeScriptedInput();
  return !serialLine.carrierLost;
}

bool LineSend(std::string_view text) {
  if (serialLine.kind != LineKind::Test) return PosixSend(text);
  TakeScriptedInput();
  if (testLine.hangUpAtSend > 0 && testLine.sent.size() + 1 >= testLine.hangUpAtSend) {
    serialLine.carrierLost = true;
  }
  if (serialLine.carrierLost) return false;
  testLine.sent.emplace_back(text);
  return true;
}

bool LineFlush() {
  return serialLine.kind == LineKind::Test || PosixFlush();
}

void LineHangUp() {
  if (serialLine.kind != LineKind::Test) PosixHangUp();
}

void LineClose() {
  if (serialLine.kind != LineKind::Test) PosixClose();
}

std::int64_t LineWakeAt() {
  if (serialLine.kind != LineKind::Test) return PosixWakeAt();
  return testLine.script.empty() ? -1 : testLine.script.front().atMillis;
}
