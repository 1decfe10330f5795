// SPDX-License-Identifier: MIT
#include "term/time_limit.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include "door/termination.hpp"
#include "platform/clock.hpp"
#include "term/color_output.hpp"
#include "term/prompts.hpp"

TimeKeeping timeKeeping;

void ResetTimeKeeping() {
  timeKeeping = {};
}

constexpr std::int32_t kMinutesPerDay = 1440;

struct ClockReading {
  std::int32_t minute = 0;  // of the day
  std::int32_t day = 0;     // since 1970-01-01
};

// One reading of the clock for both, so a midnight cannot fall between them.
static ClockReading ReadClock() {
  WallTime now = WallClockNow();
  auto date = std::chrono::year_month_day{std::chrono::year{now.year},
                                          std::chrono::month{static_cast<unsigned>(now.month)},
                                          std::chrono::day{static_cast<unsigned>(now.day)}};
  auto day = std::chrono::sys_days{date}.time_since_epoch().count();
  return ClockReading{now.hour * 60 + now.minute, static_cast<std::int32_t>(day)};
}

static std::int16_t ToInt16(std::int64_t value) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}

std::int16_t MinutesNow() {
  return static_cast<std::int16_t>(ReadClock().minute);
}

void UpdateTimeLeft(std::int16_t& timeLeft) {
  ClockReading now = ReadClock();
  if (!timeKeeping.endSet || timeLeft != timeKeeping.lastTimeLeft) {
    std::int32_t end = timeLeft + now.minute;
    if (end > kMinutesPerDay) {
      timeKeeping.wrapExcess = ToInt16(end - kMinutesPerDay);
      timeKeeping.endMinute = kMinutesPerDay;
    } else {
      timeKeeping.wrapExcess = 0;
      timeKeeping.endMinute = ToInt16(end);
    }
    timeKeeping.endDay = now.day;
    timeKeeping.endSet = true;
  }
  // The minute of the day alone would jump back by a day at midnight.
  std::int64_t minute =
      now.minute + static_cast<std::int64_t>(kMinutesPerDay) * (now.day - timeKeeping.endDay);
  if (timeKeeping.wrapExcess > 0) minute -= timeKeeping.wrapExcess;
  timeLeft = ToInt16(timeKeeping.endMinute - minute);
  timeKeeping.lastTimeLeft = timeLeft;
}

void TimeOut(std::int16_t kind) {
  if (kind != 1 && kind != 2) return;
  ClearScreen();
  PrintText(2, 0, 0,
            kind == 1 ? "Time expired! Terminating ..." : "KeyBoard TimeOut! Terminating ...", 1);
  TerminateDoor("", 1);
}
