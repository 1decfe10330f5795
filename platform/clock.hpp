// SPDX-License-Identifier: MIT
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
// clock for pauses. A test build puts its own clock behind these.
WallTime WallClockNow();
std::int64_t MonotonicMillis();

// Until the local clock's minute next turns, at least 1.
std::int64_t MillisToNextMinute();

// Sleeps without looking at any input.
void SleepMillis(std::int64_t milliseconds);

// Waits at most this long for room to write on a descriptor: its poll events, 0 when
// the time ran out or a signal came, -1 when the wait itself failed.
int WaitToWrite(int descriptor, std::int64_t milliseconds);

// The host's clock, which the ones above use in the door.
WallTime HostWallClockNow();
std::int64_t HostMonotonicMillis();
std::int64_t HostMillisToNextMinute();
void HostSleepMillis(std::int64_t milliseconds);
int HostWaitToWrite(int descriptor, std::int64_t milliseconds);
