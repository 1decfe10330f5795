#include "platform/clock.hpp"

#include <time.h>

HostClock hostClock;

static WallTime FromTm(const struct tm& t) {
  return WallTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

WallTime WallClockNow() {
  struct tm t {};
  if (hostClock.kind == ClockKind::Manual) {
    time_t seconds = static_cast<time_t>(hostClock.manualMillis / 1000);
    gmtime_r(&seconds, &t);
  } else {
    time_t seconds = time(nullptr);
    localtime_r(&seconds, &t);
  }
  return FromTm(t);
}

std::int64_t MonotonicMillis() {
  if (hostClock.kind == ClockKind::Manual) return hostClock.manualMillis;
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::int64_t MillisToNextMinute() {
  constexpr std::int64_t kMinute = 60000;
  if (hostClock.kind == ClockKind::Manual) return kMinute - hostClock.manualMillis % kMinute;
  struct timespec wall {};
  clock_gettime(CLOCK_REALTIME, &wall);
  struct tm t {};
  localtime_r(&wall.tv_sec, &t);
  // Whole milliseconds gone are rounded down, so the wait ends at the turn or just after.
  std::int64_t left = (60 - t.tm_sec) * 1000 - wall.tv_nsec / 1000000;
  return left < 1 ? 1 : left;
}

void SetManualClock(int year, int month, int day, int hour, int minute, int second) {
  struct tm t {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  hostClock.kind = ClockKind::Manual;
  hostClock.manualMillis = static_cast<std::int64_t>(timegm(&t)) * 1000;
}

void AdvanceManualClock(std::int64_t milliseconds) {
  hostClock.manualMillis += milliseconds;
}

void SleepMillis(std::int64_t milliseconds) {
  if (milliseconds <= 0) return;
  if (hostClock.kind == ClockKind::Manual) {
    AdvanceManualClock(milliseconds);
    return;
  }
  struct timespec span {
    static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000
  };
  while (nanosleep(&span, &span) != 0) {
  }
}
