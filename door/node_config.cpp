// SPDX-License-Identifier: MIT
#include "door/node_config.hpp"

#include <string>

#include "base/number_text.hpp"
#include "hestra/door.hpp"
#include "hestra/fixed_text.hpp"
#include "player/shared_files.hpp"

namespace hestra {

// A line that already ends in a backslash is kept exactly as read; any other becomes
// a trimmed, upper-case directory with the backslash added.
static void ApplyDirectoryRule(FixedText<31>& directory, std::string_view line) {
  directory = line;
  std::string kept = directory.Trimmed();
  if (!kept.empty() && kept.back() == '\\') return;
  directory = UpperCase(TrimBlanks(directory.stored)) + "\\";
}

void ReadNodeConfig(std::string_view configFile) {
  if (FileExists(configFile) == 0) {
    TerminateDoor("Configfile NOT FOUND or INVALID CommandLine Parameter!!!, Terminating...", 0);
  }
  HostFile config = OpenSharedFile(configFile, 1, kTextInputMode, 0);
  ApplyDirectoryRule(doorInfo.lordDir, ReadTextLine(config));
  ApplyDirectoryRule(doorInfo.kitDir, ReadTextLine(config));
  for (int unused = 3; unused <= 6; ++unused) ReadTextLine(config);
  doorInfo.comIrq = Int16InText(ReadTextLine(config));
  if (FileExists(doorInfo.lordDir.Trimmed() + "PLAYER.DAT") == 0) {
    TerminateDoor("Invalid configuration file!!!, Terminating...", 0);
  }
  doorInfo.configLoaded = 1;
  CloseSharedFile(config);
}

}  // namespace hestra
