// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

[[noreturn]] void EndDoor(std::int16_t saveFlag);
[[noreturn]] void TerminateDoor(std::string_view message, std::int16_t saveFlag);
