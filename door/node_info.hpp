// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// The number of a failed step that the trap let pass (the INFO file was not written back), or 0.
std::int16_t NodeInfoFile(std::int16_t mode);
