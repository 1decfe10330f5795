// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/process.hpp"
#include "serial/serial.hpp"
#include "testing/run_state.hpp"

namespace hestra {

// Keys and bytes that arrive while the door waits, counted from the manual clock's now.
inline void LocalKeyAfter(std::int64_t millis, const std::string& key) {
  testConsole.keys.push_back(ConsoleKeyPress{key, MonotonicMillis() + millis});
}

inline void CallerSendsAfter(std::int64_t millis, const std::string& bytes) {
  testLine.script.push_back(ScriptedInput{bytes, MonotonicMillis() + millis, false});
}

inline void CallerHangsUpAfter(std::int64_t millis) {
  testLine.script.push_back(ScriptedInput{"", MonotonicMillis() + millis, true});
}

constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;

// The manual clock as HH:MM:SS.
inline std::string ClockText() {
  WallTime now = WallClockNow();
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", now.hour, now.minute, now.second);
  return text;
}

// Runs a step that should end the visit; true when it did.
template <typename Step>
bool EndsTheVisit(Step step) {
  try {
    step();
  } catch (const ProcessExit&) {
    return true;
  }
  return false;
}

}  // namespace hestra
