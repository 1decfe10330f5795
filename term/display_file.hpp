// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

// Pages a text file to both screens; found tells whether it exists.
void DisplayFile(std::string_view name, std::int16_t clearFirst, std::int16_t& found);
