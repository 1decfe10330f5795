#pragma once

#include <cstdint>

struct WallTime {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The wall clock (local time) for the log and the minute of the day, the monotonic
// clock for pauses. A test build puts its own clock behind these three.
WallTime WallClockNow();
std::int64_t MonotonicMillis();
// Sleeps without looking at any input.
void SleepMillis(std::int64_t milliseconds);

// The host's clock, which the three above use in the door.
WallTime HostWallClockNow();
std::int64_t HostMonotonicMillis();
void HostSleepMillis(std::int64_t milliseconds);
