// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "hestra/door.hpp"

namespace hestra {

// The start once the settings and the command line are in hand.
void StartDoor();
void OpenComPort();

// From the command tail: the configuration directory and file, the node, the handshake and
// the debug switch.
void ReadCommandTail(std::string& configDir, std::string& configFile);

}  // namespace hestra
