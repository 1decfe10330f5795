#pragma once

#include <string_view>

void AddNewsEntry(std::string_view text);
