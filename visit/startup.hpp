// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace hestra {

void StartDoor();
void OpenComPort();

// Steps 6 to 9 of the start: the configuration directory and file, the node,
// the handshake and the debug switch from the command tail.
void ReadCommandTail(std::string& configDir, std::string& configFile);

}  // namespace hestra
