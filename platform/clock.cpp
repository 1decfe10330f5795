// SPDX-License-Identifier: MIT
#include "platform/clock.hpp"

#include <errno.h>
#include <poll.h>
#include <sys/prctl.h>
#include <time.h>

WallTime HostWallClockNow() {
  struct tm t {};
  time_t seconds = time(nullptr);
  localtime_r(&seconds, &t);
  return WallTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

std::int64_t HostMonotonicMillis() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::int64_t HostMillisToNextMinute() {
  struct timespec wall {};
  clock_gettime(CLOCK_REALTIME, &wall);
  struct tm t {};
  localtime_r(&wall.tv_sec, &t);
  // Whole milliseconds gone are rounded down, so the wait ends at the turn or just after.
  std::int64_t left = (60 - t.tm_sec) * 1000 - wall.tv_nsec / 1000000;
  return left < 1 ? 1 : left;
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
