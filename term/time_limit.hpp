// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

struct TimeKeeping {
  std::int16_t lastTimeLeft = 0;
  std::int16_t endMinute = 0;
  std::int16_t wrapExcess = 0;
  // The end is set on the first update of the visit even when timeLeft is 0,
  // so a visit that arrives with no time writes 0 back, not minus the hour.
  bool endSet = false;
  // The day (counted from 1970-01-01) on which the end was set: each midnight
  // since then adds a day of minutes to the clock's minute.
  std::int32_t endDay = 0;
};

extern TimeKeeping timeKeeping;
void ResetTimeKeeping();

std::int16_t MinutesNow();
void UpdateTimeLeft(std::int16_t& timeLeft);
void TimeOut(std::int16_t kind);
