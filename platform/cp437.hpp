// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

namespace hestra {

// The Unicode character of a CP437 byte, as a PC text screen draws it.
char32_t Cp437ToUnicode(std::uint8_t byte);

void AppendUtf8(char32_t glyph, std::string& out);

}  // namespace hestra
