// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace hestra {

// A syslog of the test's own. The test moves into a private mount namespace whose /dev is a
// fresh tmpfs holding links to the machine's device entries and, at /dev/log, a datagram
// socket the test reads; the door, in-process or started after, logs there and nowhere else.
// Needs root (CAP_SYS_ADMIN); without it the capture is not started and says why.
struct SyslogCapture {
  int socket = -1;
  int originalNamespace = -1;
  std::string directory;              // where the machine's /dev is bound inside the namespace
  std::string whyNot;                 // why the capture could not start
  std::vector<std::string> received;  // every datagram so far, as sent
  std::vector<std::string> lines;     // those logged as "hestra[<pid>]: ", without that
};

bool StartSyslogCapture(SyslogCapture& capture);
// Leaves the namespace; the door's children that still run keep it until they end.
void StopSyslogCapture(SyslogCapture& capture);

// Reads what has come, waiting up to timeoutMillis for at least `atLeast` lines of the door's
// ("node 1: ..."); how many there are.
std::size_t WaitForSyslogLines(SyslogCapture& capture, std::size_t atLeast, int timeoutMillis);

}  // namespace hestra
