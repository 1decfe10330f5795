// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace hestra {

struct TimeKeeping {
  std::int16_t lastTimeLeft = 0;
  // The end as a minute of the day and its part past midnight, as LORD's kit kept it.
  std::int16_t endMinute = 0;
  std::int16_t wrapExcess = 0;
  // The end is set on the first update of the visit even when timeLeft is 0,
  // so a visit that arrives with no time writes 0 back, not minus the hour.
  bool endSet = false;
  // The end as a turn of the minute clock, which the count runs on: a step of the wall
  // clock or a midnight moves the minute of the day, never the length of the visit.
  std::int64_t endTurn = 0;
};

extern TimeKeeping& timeKeeping;

std::int16_t MinutesNow();
void UpdateTimeLeft(std::int16_t& timeLeft);
enum TimeOutKind : std::int16_t { kTimeUsedUp = 1, kInactive = 2 };

// Any other kind does nothing.
void TimeOut(std::int16_t kind);

}  // namespace hestra
