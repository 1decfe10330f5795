// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

// Fills doorInfo from the configuration file; a missing file or PLAYER.DAT ends the run.
void ReadNodeConfig(std::string_view configFile);
