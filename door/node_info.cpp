// SPDX-License-Identifier: MIT
#include "door/node_info.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "base/number_text.hpp"
#include "hestra/door.hpp"
#include "hestra/fixed_text.hpp"
#include "hestra/player.hpp"
#include "platform/files.hpp"
#include "platform/node_lock.hpp"
#include "platform/process.hpp"
#include "platform/run_end.hpp"
#include "platform/system_log.hpp"
#include "player/error_trap.hpp"
#include "player/shared_files.hpp"

namespace hestra {

constexpr int kInfoLines = 14;

void RemoveLeftoverInfoFile() {
  if (infoWriteBack.temporaryPath.empty()) return;
  DeleteOwnHostFile(infoWriteBack.temporaryPath);
  infoWriteBack.temporaryPath.clear();
}

// A door holding the node's lock is the node's only one, so the node's temporary name is its
// own, and the next door of the node knows a name a killed one left. A door run without the
// lock (a read-only directory) names it for its process, which no other door shares.
static std::string TemporaryInfoPath(const std::string& node) {
  std::string owner = nodeLock.descriptor >= 0 ? "" : std::to_string(ProcessId());
  return doorInfo.lordDir.Trimmed() + "INFO$" + owner + "." + node;
}

void RemoveKilledDoorsInfoFile() {
  if (nodeLock.descriptor < 0) return;
  std::string path = TemporaryInfoPath(std::to_string(doorInfo.nodeNumber));
  if (std::int16_t error = DeleteOwnHostFile(path); error != 0) EndForFailure(error);
}

static bool Contains(std::string_view line, std::string_view word) {
  return UpperCase(line).find(word) != std::string::npos;
}

static void ReadInfoLines(HostFile& info) {
  for (int number = 1; number <= kInfoLines; ++number) {
    std::string line = ReadTextLine(info);
    switch (number) {
      case 1:  // counted from 0 in the file
        playerRecord.recordNumber =
            static_cast<std::int16_t>(std::min<std::int32_t>(Int16InText(line) + 1, 32767));
        break;
      case 2:  // compared before rounding: 2.5 is ANSI
        doorInfo.ansi = LeadingNumber(line) > 2 ? 1 : 0;
        break;
      case 4:
        doorInfo.fairy = Contains(line, "YES") ? 1 : 0;
        break;
      case 5:
        doorInfo.timeLeft = Int16InText(line);
        break;
      case 6:
        doorInfo.infoPlayerName = line;
        break;
      case 9:
        doorInfo.comPort = Int16InText(line);
        break;
      case 10:
        doorInfo.baud = Int32InText(line);
        break;
      case 11:
        doorInfo.lockedBaud = Int32InText(line);
        break;
      case 12:
        doorInfo.useFossil = Contains(line, "FOSSIL") ? 1 : 0;
        break;
      default:
        break;
    }
  }
}

// The lines go to a new file beside the INFO file, with its permissions, which then takes the
// INFO file's place in one rename: LORD never finds the node without its INFO file, and a
// failure on the way, a step that the trap let pass included, leaves the old one whole.
// The first failure the trap let pass is the one the write-back answers with.
static void KeepFirst(std::int16_t& passed, std::int16_t failure) {
  if (passed == 0) passed = failure;
}

static std::int16_t WriteInfoBack(HostFile& info, const std::string& node) {
  std::string temporaryPath = TemporaryInfoPath(node);
  // Named before the open: an open that fails once it has made the file leaves it behind.
  infoWriteBack.temporaryPath = temporaryPath;
  HostFile temporary = OpenOwnOutputFile(temporaryPath);
  std::int16_t passed = FailureThroughTrap(MatchHostFileMode(temporary, info));
  std::vector<std::string> lines(kInfoLines);
  for (int number = 1; number <= kInfoLines; ++number) {
    std::string& line = lines[static_cast<std::size_t>(number - 1)];
    KeepFirst(passed, ReadTextLine(info, line));
    if (number == 4) line = doorInfo.fairy == 1 ? "FAIRY YES" : "FAIRY NO";
    if (number == 5) line = std::to_string(doorInfo.timeLeft);
  }
  KeepFirst(passed, WriteTextLines(temporary, lines));
  KeepFirst(passed, FailureThroughTrap(SyncHostFile(temporary)));
  CloseSharedFile(info);
  CloseSharedFile(temporary);
  if (passed == 0)
    passed = FailureThroughTrap(RenameHostFile(temporaryPath, doorInfo.infoPath.Trimmed()));
  if (passed == 0) infoWriteBack.temporaryPath.clear();
  RemoveLeftoverInfoFile();
  // The INFO file is written back: the visit is not failed for it, but the sysop hears that
  // the disk did not confirm it.
  if (passed == 0 && !unsyncedRename.reason.empty()) {
    SystemLog(doorInfo.nodeNumber, "INFO." + node + " written back, its directory not synced");
    SystemLog(doorInfo.nodeNumber, unsyncedRename.reason);
    ResetUnsyncedRename();
  }
  return passed;
}

std::int16_t NodeInfoFile(std::int16_t mode) {
  std::string node = std::to_string(doorInfo.nodeNumber);
  doorInfo.infoPath = doorInfo.lordDir.Trimmed() + "INFO." + node;
  if (FileExists(doorInfo.infoPath.Trimmed()) == 0) {
    TerminateDoor(doorInfo.infoPath.Trimmed() + " NOT FOUND!!!, Terminating...", 0);
  }
  HostFile info = OpenSharedFile(doorInfo.infoPath.Trimmed(), 1, kTextInputMode, 0);
  std::int16_t passed = 0;
  if (mode == kReadInfo) {
    ReadInfoLines(info);
  } else if (mode == kWriteInfoBack) {
    passed = WriteInfoBack(info, node);
  }
  CloseSharedFile(info);
  return passed;
}

}  // namespace hestra
