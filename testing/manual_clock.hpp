// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>

namespace hestra {

// One counter that pauses and waits advance instead of sleeping, read as both the
// wall clock (local time) and the monotonic clock; the wall clock may be stepped apart
// from it. Off: the host's clock.
struct ManualClock {
  bool on = false;
  std::int64_t millis = 0;    // milliseconds since 1970-01-01 00:00:00
  std::int64_t wallStep = 0;  // what the wall clock was stepped by since
  // Run after each wait for room to write that found none and took its time on this clock:
  // a test's slow caller reads there, at the times it chooses.
  std::function<void()> afterFullWait;
};

extern ManualClock manualClock;
void ResetManualClock();

// Starts the manual clock at a local date and time; moves it on.
void SetManualClock(int year, int month, int day, int hour, int minute, int second);
void AdvanceManualClock(std::int64_t milliseconds);
// Moves the wall clock alone, as a correction or a sysop's date does.
void StepManualWallClock(std::int64_t milliseconds);

}  // namespace hestra
