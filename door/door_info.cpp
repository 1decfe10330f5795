// SPDX-License-Identifier: MIT
#include "door/door_info.hpp"

// Holds the run's shared record and puts back its defaults.
DoorInfo doorInfo;

void ResetDoorInfo() {
  doorInfo = {};
}
