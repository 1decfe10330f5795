// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

#include "platform/files.hpp"

namespace hestra {

// A termination's log, opened for appending with the same waits while it is busy, counted on
// their own. A failure that would end the run gives the log up instead (false): the run is
// ending already, and its save must not lose retries to the log.
bool OpenLogFile(std::string_view fileName, HostFile& file);

}  // namespace hestra
