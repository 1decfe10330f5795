// SPDX-License-Identifier: MIT
#include "platform/system_log.hpp"

#include <syslog.h>

#include <string>

namespace hestra {

// Opened and closed around each line: the door logs seldom, and an open log socket must not
// be a descriptor held while files are short.
void SystemLog(std::int16_t node, std::string_view line) {
  std::string text(line);
  openlog("hestra", LOG_PID, LOG_USER);
  syslog(LOG_ERR, "node %d: %s", static_cast<int>(node), text.c_str());
  closelog();
}

}  // namespace hestra
