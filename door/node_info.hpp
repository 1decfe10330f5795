// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

namespace hestra {

// The number of a failed step that the trap let pass (the INFO file was not written back), or 0.
enum NodeInfoMode : std::int16_t { kReadInfo = 0, kWriteInfoBack = 1 };

std::int16_t NodeInfoFile(std::int16_t mode);

// The temporary INFO file of a write-back under way, until it takes the INFO file's place.
struct InfoWriteBack {
  std::string temporaryPath;
  bool recordSaved = false;  // the end's record is saved, its INFO file not yet written back
};

extern InfoWriteBack& infoWriteBack;
// Removes the temporary file a failed write-back left, if any.
void RemoveLeftoverInfoFile();
// The node's temporary INFO file that a door killed in its write-back left, removed by the
// node's next door once it holds the node.
void RemoveKilledDoorsInfoFile();

}  // namespace hestra
