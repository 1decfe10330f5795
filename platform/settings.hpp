// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace hestra {

// The door's settings from its environment: one row each, for the reading, the check and
// --help. HESTRA_DRIVE_X stands for the 26 variables of the drive letters.
struct SettingRow {
  std::string_view name;
  std::string_view values;     // the values allowed, or their shape
  std::string_view whenUnset;  // the default
  std::string_view help;       // one line
  std::string_view badValue;   // the end's message for a value not in values; empty: none
};

constexpr std::array<SettingRow, 5> kSettingRows = {{
    {"HESTRA_LINE", "stdio | fd:N | a serial device path", "COM1-4 = /dev/ttyS0-3",
     "where the caller is", ""},
    {"HESTRA_CONSOLE", "tty | none", "tty where there is one", "never the caller's terminal", ""},
    {"HESTRA_TELNET", "on | off", "on", "a socket line speaks telnet; off for raw TCP",
     "HESTRA_TELNET must be on or off"},
    {"HESTRA_CHARSET", "cp437 | utf8", "cp437", "the bytes as stored; utf8 for UTF-8 terminals",
     "HESTRA_CHARSET must be cp437 or utf8"},
    {"HESTRA_DRIVE_X", "a Linux directory", "", "the directory that stands for DOS drive X:", ""},
}};

enum class ConsoleChoice : std::uint8_t { Default, Tty, None };

// What the rows read. A value the row does not allow is kept as nothing (std::nullopt), for
// the operation that uses it to end the run with the row's message, as it did when it read it.
struct Settings {
  std::string line;  // empty: unset
  ConsoleChoice console = ConsoleChoice::Default;
  std::optional<bool> telnet = true;
  std::optional<bool> utf8 = false;
  std::array<std::string, 26> drives;  // A to Z; empty: not mapped
};

extern Settings settings;

// Once, before anything else of the run (the tests: at each reset of the run's state).
void ReadSettings();
// The row's message for a value it does not allow.
std::string_view BadSettingMessage(std::string_view name);

}  // namespace hestra
