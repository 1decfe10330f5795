// SPDX-License-Identifier: MIT
#include "platform/clock.hpp"

#include <errno.h>
#include <poll.h>
#include <sys/prctl.h>
#include <time.h>

namespace hestra {

// Not time(): it reads the coarse clock, which turns a few milliseconds after this one.
WallTime HostWallClockNow() {
  struct timespec wall {};
  clock_gettime(CLOCK_REALTIME, &wall);
  struct tm t {};
  localtime_r(&wall.tv_sec, &t);
  return WallTime{t.tm_year + 1900,
                  t.tm_mon + 1,
                  t.tm_mday,
                  t.tm_hour,
                  t.tm_min,
                  t.tm_sec,
                  static_cast<int>(wall.tv_nsec / 1000000)};
}

std::int64_t HostMonotonicMillis() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void ResetMinuteClock() {
  minuteClock = {};
}

constexpr std::int64_t kMinuteMillis = 60000;

static std::int64_t MillisSinceTurn() {
  std::int64_t now = MonotonicMillis();
  if (!minuteClock.anchored) {
    WallTime wall = WallClockNow();
    minuteClock.turnAt = now - (wall.second * 1000 + wall.millisecond);
    minuteClock.anchored = true;
  }
  return now - minuteClock.turnAt;
}

std::int64_t MinuteTurnsNow() {
  return MillisSinceTurn() / kMinuteMillis;
}

// A wait of this length ends at the turn or after it, never before: the monotonic clock's
// whole milliseconds are rounded down on both sides.
std::int64_t MillisToNextMinute() {
  return kMinuteMillis - MillisSinceTurn() % kMinuteMillis;
}

void HostSleepMillis(std::int64_t milliseconds) {
  if (milliseconds <= 0) return;
  // A pause ends when it is due, not up to the kernel's default 50 µs of slack later.
  static const bool exact = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
  (void)exact;
  struct timespec span {
    static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000
  };
  while (nanosleep(&span, &span) != 0) {
  }
}

int HostWaitToWrite(int descriptor, std::int64_t milliseconds) {
  struct pollfd watch {
    descriptor, POLLOUT, 0
  };
  int ready = poll(&watch, 1, static_cast<int>(milliseconds));
  if (ready < 0) return errno == EINTR ? 0 : -1;
  return ready == 0 ? 0 : watch.revents;
}

}  // namespace hestra
