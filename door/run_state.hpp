// SPDX-License-Identifier: MIT
#pragma once

#include "door/node_info.hpp"
#include "hestra/door.hpp"

namespace hestra {

// The door layer's records of one run; a record of the run is added here as a member, so
// that a fresh value puts all of them back at once.
struct DoorRunState {
  DoorInfo doorInfo;
  InfoWriteBack infoWriteBack;
};

extern DoorRunState doorRunState;
void ResetDoorRunState();

}  // namespace hestra
