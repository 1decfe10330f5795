// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

void AddNewsEntry(std::string_view text);
