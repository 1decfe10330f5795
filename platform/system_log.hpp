// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

namespace hestra {

// The sysop's second channel, for what VELKAR.ERR could not take: syslog(3) as "hestra" with
// the pid, facility user, each line as "node <n>: <line>". Nothing the door needs depends on
// it being heard.
void SystemLog(std::int16_t node, std::string_view line);

}  // namespace hestra
