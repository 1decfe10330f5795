// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

namespace hestra {

// The one way the kit reads a number from a text (command line, node config,
// INFO file, pipe codes): leading blanks skipped, an optional sign, digits with
// an optional decimal point up to the first other character; no digits give 0.
double LeadingNumber(std::string_view text);

// Nearest whole number, an exact half going to the even neighbour.
std::int64_t RoundHalfEven(double value);

// LeadingNumber rounded, then held within the range of the field it goes into.
std::int64_t NumberInText(std::string_view text);
std::int16_t Int16InText(std::string_view text);
std::int32_t Int32InText(std::string_view text);

}  // namespace hestra
