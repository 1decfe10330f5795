// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "hestra/door.hpp"

namespace hestra {

// The start once the settings and the command line are in hand.
void StartDoor();
void OpenComPort();

// Steps 6 to 9 of the start: the configuration directory and file, the node,
// the handshake and the debug switch from the command tail.
void ReadCommandTail(std::string& configDir, std::string& configFile);

}  // namespace hestra
