// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace hestra {

struct WallTime {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

// The wall clock (local time) for the log and the minute of the day, the monotonic
// clock for pauses and the length of a visit. A test build puts its own clock behind these.
WallTime WallClockNow();
std::int64_t MonotonicMillis();

// The turns of the minute, counted on the monotonic clock in step with the wall clock's
// minute as it stood at the first reading. A later step of the wall clock (a correction,
// a date set by hand, summer time) moves neither the count nor the wake at the next turn,
// and the wake and the count come from one clock, so a wake at the turn sees it.
struct MinuteClock {
  bool anchored = false;
  std::int64_t turnAt = 0;  // monotonic milliseconds of a turn
};
extern MinuteClock& minuteClock;
void ResetMinuteClock();

std::int64_t MinuteTurnsNow();
// Until the next of those turns, at least 1.
std::int64_t MillisToNextMinute();

// Sleeps without looking at any input.
void SleepMillis(std::int64_t milliseconds);

// Waits at most this long for room to write on a descriptor: its poll events, 0 when
// the time ran out or a signal came, -1 when the wait itself failed.
int WaitToWrite(int descriptor, std::int64_t milliseconds);

// The host's clock, which the ones above use in the door.
WallTime HostWallClockNow();
std::int64_t HostMonotonicMillis();
void HostSleepMillis(std::int64_t milliseconds);
int HostWaitToWrite(int descriptor, std::int64_t milliseconds);

}  // namespace hestra
