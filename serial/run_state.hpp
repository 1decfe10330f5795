// SPDX-License-Identifier: MIT
#pragma once

#include "serial/line_posix.hpp"
#include "serial/serial.hpp"

namespace hestra {

// The serial layer's records of one run; a record of the run is added here as a member, so
// that a fresh value puts all of them back at once. The telnet session is put back by
// TelnetEnd, which ends it.
struct SerialRunState {
  SerialLine serialLine;
  PosixLine posixLine;
};

extern SerialRunState serialRunState;
void ResetSerialRunState();

}  // namespace hestra
