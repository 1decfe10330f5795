#pragma once

#include <cstdint>

struct TimeKeeping {
  std::int16_t lastTimeLeft = 0;
  std::int16_t endMinute = 0;
  std::int16_t wrapExcess = 0;
  std::int16_t lastMinuteSeen = 0;    // MinutesNow at the last update
  std::int16_t midnightsPassed = 0;  // since the end was last set
};

extern TimeKeeping timeKeeping;

std::int16_t MinutesNow();
void UpdateTimeLeft(std::int16_t& timeLeft);
void TimeOut(std::int16_t kind);
