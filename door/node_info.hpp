#pragma once

#include <cstdint>

void NodeInfoFile(std::int16_t mode);
