#pragma once

#include <cstdint>

enum class ClockKind : std::uint8_t { Real, Manual };

// Real: the wall clock for the log and the minute of the day, the monotonic
// clock for pauses. Manual (tests): one counter that pauses and waits advance.
struct HostClock {
  ClockKind kind = ClockKind::Real;
  std::int64_t manualMillis = 0;  // milliseconds since 1970-01-01 00:00:00, read as local time
};

extern HostClock hostClock;

struct WallTime {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

WallTime WallClockNow();
std::int64_t MonotonicMillis();

// Tests: start the manual clock at a local date and time; move it on.
void SetManualClock(int year, int month, int day, int hour, int minute, int second);
void AdvanceManualClock(std::int64_t milliseconds);

// Until the local clock's minute next turns, at least 1.
std::int64_t MillisToNextMinute();

// Sleeps without looking at any input (real clock) or moves the manual clock on.
void SleepMillis(std::int64_t milliseconds);
