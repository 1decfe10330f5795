// SPDX-License-Identifier: MIT
#include "platform/settings.hpp"

#include <unistd.h>

#include <array>
#include <cstdlib>

#include "hestra/door.hpp"

namespace hestra {

// Filled by ReadSettings from the environment, one variable at a time over the defaults.
// BadSettingMessage and SettingsHelp read only the table kSettingRows, so a new setting needs both
// a row there and its reading here.
Settings settings;

static std::string_view Environment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  // The view points into the environment's own storage; settings that keep text copy it into a
  // std::string.
  return value != nullptr ? value : "";
}

// The 26 drives in one pass over the environment, as getenv would find each: its first entry.
static void ReadDrives() {
  constexpr std::string_view kPrefix = "HESTRA_DRIVE_";
  std::array<bool, 26> found{};
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text = *entry;
    if (!text.starts_with(kPrefix) || text.size() < kPrefix.size() + 2) continue;
    char drive = text[kPrefix.size()];
    if (drive < 'A' || drive > 'Z' || text[kPrefix.size() + 1] != '=') continue;
    auto at = static_cast<std::size_t>(drive - 'A');
    if (found[at]) continue;
    found[at] = true;
    settings.drives[at] = text.substr(kPrefix.size() + 2);
  }
}

// Unset or empty is the default; an unknown console choice is the default too, as it was.
void ReadSettings() {
  settings = Settings{};
  settings.line = Environment("HESTRA_LINE");
  std::string_view console = Environment("HESTRA_CONSOLE");
  settings.console = console == "tty"    ? ConsoleChoice::Tty
                     : console == "none" ? ConsoleChoice::None
                                         : ConsoleChoice::Default;
  std::string_view telnet = Environment("HESTRA_TELNET");
  if (telnet == "off") {
    settings.telnet = false;
  } else if (!telnet.empty() && telnet != "on") {
    settings.telnet = std::nullopt;
  }
  std::string_view charset = Environment("HESTRA_CHARSET");
  if (charset == "utf8") {
    settings.utf8 = true;
  } else if (!charset.empty() && charset != "cp437") {
    settings.utf8 = std::nullopt;
  }
  ReadDrives();
}

std::string_view BadSettingMessage(std::string_view name) {
  for (const SettingRow& row : kSettingRows) {
    // An empty result means an unknown name or a row without a message.
    if (row.name == name) return row.badValue;
  }
  return {};
}

// The name and its values, then the default and the help below them, within 80 columns.
std::string SettingsHelp() {
  std::string help = "Environment:\n";
  for (const SettingRow& row : kSettingRows) {
    std::string name = "  " + std::string(row.name);
    // Pads to the values column; a name longer than 17 characters would be cut.
    name.resize(19, ' ');
    help += name + std::string(row.values) + "\n" + std::string(19, ' ');
    if (!row.whenUnset.empty()) help += "default " + std::string(row.whenUnset) + "; ";
    help += std::string(row.help) + "\n";
  }
  return help;
}

}  // namespace hestra
