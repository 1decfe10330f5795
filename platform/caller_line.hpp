// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace hestra {

// Where HESTRA_LINE, or LORD's COM port, puts the caller: read by the line to open it and by
// the sysop console to keep off it.

// What HESTRA_LINE names, read in one place.
enum class CallerLineKind : std::uint8_t {
  ComPort,     // unset: the COM port of LORD's INFO file
  Stdio,       // stdio
  Descriptor,  // fd:N
  Device,      // a device's path
};

struct CallerLine {
  CallerLineKind kind = CallerLineKind::ComPort;
  std::optional<int> descriptor;  // fd:N's N, when it is a number
  std::string text;               // HESTRA_LINE as given
};

CallerLine ChosenCallerLine();

// True when HESTRA_LINE names the caller's line.
bool CallerLineChosen();
// True when HESTRA_LINE is stdio or fd:N: a line the BBS handed this process, no device another
// door may hold.
bool CallerLineInherited();

// COM1 to COM4 (or their base addresses) as /dev/ttyS0 to /dev/ttyS3.
std::optional<std::string> ComPortDevice(std::int16_t port);
// The N of "fd:N": digits only, at most nine.
std::optional<int> LineDescriptorNumber(const std::string& digits);

// True when the terminal device with this number is where the caller is (or will be),
// by HESTRA_LINE; the sysop's console must never take it.
bool IsCallersTerminal(std::uint64_t device);

}  // namespace hestra
