// SPDX-License-Identifier: MIT
#include "door/run_state.hpp"

namespace hestra {

DoorRunState doorRunState;

void ResetDoorRunState() {
  doorRunState = {};
}

// Bound to members, so the assignment in ResetDoorRunState leaves both names on the fresh values.
DoorInfo& doorInfo = doorRunState.doorInfo;
InfoWriteBack& infoWriteBack = doorRunState.infoWriteBack;

}  // namespace hestra
