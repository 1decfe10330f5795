// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace hestra {

void AddNewsEntry(std::string_view text);

}  // namespace hestra
