#pragma once

#include <cstdint>
#include <string_view>

constexpr std::int16_t kPlayerKeyLength = 21;
constexpr std::int16_t kPlayerDataLength = 215;
constexpr std::int16_t kPlayerRecordLength = 236;

// Mode 1 saves PlayerRecord at its recordNumber, 2 loads the record at recordNumber,
// any other mode above 1 finds the record keyed by name and loads it.
void PlayerRecordAccess(std::int16_t mode, std::string_view name, std::int16_t& recordNumber);
