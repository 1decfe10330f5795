// SPDX-License-Identifier: MIT
#pragma once

#include <termios.h>

#include <cstdint>
#include <string_view>

namespace hestra {

// What the real backends changed on the descriptors, to put back.
struct PosixLine {
  int ttyDescriptor = -1;  // the line's terminal, whose settings are changed for the visit
  bool settingsChanged = false;
  struct termios restoreSettings {};  // the original, less HUPCL on a port with modem lines
  bool modemLines = false;            // TIOCMGET answers: a serial port, not a pty or socket
  bool watchCarrier = false;          // modem lines and no CLOCAL: DCD tells the carrier
  bool ownsDescriptor = false;        // opened here from a device path; closed at the end
  bool hungUp = false;                // SetDtr 0 has dropped the caller
  // What the open found the descriptors to be, which they stay while the line is open.
  bool inSocket = false;
  bool outSocket = false;
  bool outTerminal = false;
  // What the last look at the line saw, which saves asking again: a wait that saw the
  // line stir (a read will not block), a poll that saw room to write (only the door's own
  // writes take room away).
  bool readable = false;
  bool writable = false;
};

extern PosixLine& posixLine;

// The real backends of the line; only serial.cpp calls these.
// False, with serialLine.failure set, when the line cannot be had.
bool PosixOpen(std::int16_t port, std::int32_t baud, std::int16_t handshake);
// Reads what has arrived into serialLine.received; false when the caller has gone.
bool PosixPoll();
// The next PosixPoll reads at once: a wait has seen the line stir.
void PosixLineStirred();
// Keeps text for the next flush, writing what is kept when it would pass kUnsentLimit;
// false when the caller has gone.
bool PosixSend(std::string_view text);
// Writes all that is kept; false when the caller has gone.
bool PosixFlush();
void PosixHangUp();
// Before the open: the inherited terminal stops making signals of ^C and ^\ and echoing.
void PosixHoldSignals();
// What a fatal signal writes to a terminal or socket line; a pipe is left alone, since
// writing to one that is gone raises another signal.
void PosixKeepHandBack(std::string_view bytes);
// Puts back whatever settings are still changed, opened or only held.
void PosixRelease();
void PosixClose();

// A serial port whose carrier is seen only on its modem lines, which raise no event, is
// looked at again in a second; any other line, never without an event (-1).
std::int64_t PosixWakeAt();

}  // namespace hestra
