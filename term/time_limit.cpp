// SPDX-License-Identifier: MIT
#include "term/time_limit.hpp"

#include <algorithm>
#include <limits>

#include "hestra/terminal.hpp"
#include "platform/clock.hpp"
#include "term/color_output.hpp"
#include "term/termination.hpp"

namespace hestra {

// Turns the caller's minutes into a fixed end on the minute clock and counts down to it; TimeOut
// tells the caller why the visit ends and terminates with a save.
constexpr std::int32_t kMinutesPerDay = 1440;

static std::int16_t ToInt16(std::int64_t value) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}

std::int16_t MinutesNow() {
  WallTime now = WallClockNow();
  return static_cast<std::int16_t>(now.hour * 60 + now.minute);
}

void UpdateTimeLeft(std::int16_t& timeLeft) {
  std::int64_t turn = MinuteTurnsNow();
  // A timeLeft that differs from the last one written here was changed elsewhere, so the end is
  // set anew from it.
  if (!timeKeeping.endSet || timeLeft != timeKeeping.lastTimeLeft) {
    std::int32_t end = timeLeft + MinutesNow();
    if (end > kMinutesPerDay) {
      // With 30 minutes left at 23:50, end is 1430 + 30 = 1460: endMinute becomes 1440 and
      // wrapExcess 20.
      timeKeeping.wrapExcess = ToInt16(end - kMinutesPerDay);
      timeKeeping.endMinute = kMinutesPerDay;
    } else {
      timeKeeping.wrapExcess = 0;
      timeKeeping.endMinute = ToInt16(end);
    }
    timeKeeping.endTurn = turn + timeLeft;
    timeKeeping.endSet = true;
  }
  // Past the end this goes below zero.
  timeLeft = ToInt16(timeKeeping.endTurn - turn);
  timeKeeping.lastTimeLeft = timeLeft;
}

void TimeOut(std::int16_t kind) {
  if (kind != kTimeUsedUp && kind != kInactive) return;
  ClearScreen();
  PrintText(
      2, 0, 0,
      kind == kTimeUsedUp ? "Time expired! Terminating ..." : "KeyBoard TimeOut! Terminating ...",
      1);
  TerminateDoor("", 1);
}

}  // namespace hestra
