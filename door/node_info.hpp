#pragma once

#include <cstdint>

// False when the trap let a failed step pass: the INFO file was not written back.
bool NodeInfoFile(std::int16_t mode);
