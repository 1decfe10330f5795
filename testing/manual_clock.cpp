// SPDX-License-Identifier: MIT
#include "testing/manual_clock.hpp"

#include <time.h>

#include <algorithm>

#include "platform/clock.hpp"
#include "testing/test_locks.hpp"

namespace hestra {

ManualClock manualClock;

void ResetManualClock() {
  manualClock = {};
}

void SetManualClock(int year, int month, int day, int hour, int minute, int second) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  manualClock.on = true;
  manualClock.millis = static_cast<std::int64_t>(timegm(&t)) * 1000;
  manualClock.wallStep = 0;
  ResetMinuteClock();  // a new clock: the minute's turn is read from it again
  ReleaseDueTestLocks(manualClock.millis);
}

void AdvanceManualClock(std::int64_t milliseconds) {
  manualClock.millis += milliseconds;
  ReleaseDueTestLocks(manualClock.millis);
}

void StepManualWallClock(std::int64_t milliseconds) {
  manualClock.wallStep += milliseconds;
}

WallTime WallClockNow() {
  if (!manualClock.on) return HostWallClockNow();
  std::int64_t wall = manualClock.millis + manualClock.wallStep;
  struct tm t {};
  time_t seconds = static_cast<time_t>(wall / 1000);
  gmtime_r(&seconds, &t);
  return WallTime{t.tm_year + 1900,
                  t.tm_mon + 1,
                  t.tm_mday,
                  t.tm_hour,
                  t.tm_min,
                  t.tm_sec,
                  static_cast<int>(wall % 1000)};
}

std::int64_t MonotonicMillis() {
  std::int64_t now = manualClock.on ? manualClock.millis : HostMonotonicMillis();
  ReleaseDueTestLocks(now);
  return now;
}

void SleepMillis(std::int64_t milliseconds) {
  if (milliseconds <= 0) return;
  if (manualClock.on) {
    AdvanceManualClock(milliseconds);
  } else {
    HostSleepMillis(milliseconds);
  }
}

// On the manual clock a wait for room looks for a moment of real time (a caller's thread
// may be reading) and, finding none, takes the whole wait on the manual clock. A test whose
// caller must take everything runs on the real clock, or reads after each such wait, which
// then needs no real time at all.
int WaitToWrite(int descriptor, std::int64_t milliseconds) {
  if (!manualClock.on) return HostWaitToWrite(descriptor, milliseconds);
  std::int64_t realLookMillis = manualClock.afterFullWait ? 0 : 1;
  int events = HostWaitToWrite(descriptor, std::min(milliseconds, realLookMillis));
  if (events == 0) {
    AdvanceManualClock(milliseconds);
    if (manualClock.afterFullWait) manualClock.afterFullWait();
  }
  return events;
}

}  // namespace hestra
