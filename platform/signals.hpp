// SPDX-License-Identifier: MIT
#pragma once

#include <termios.h>

#include <csignal>
#include <cstddef>

namespace hestra {

// The door's whole signal policy.
//
// From the start (the console's open): a signal that would end the process gives the terminal
// and the line their settings back first, and the caller's terminal what the start set up
// (lineHandBack); SIGXFSZ is ignored, so a file-size limit fails the
// write (error 61) instead of killing the door halfway through a save.
// While the line is open: SIGHUP and SIGPIPE are a lost carrier, and SIGTERM, SIGINT and
// SIGQUIT a request to end the visit; both are only noted, and the line acts on them between
// steps, ending the visit saved with the signal's own log line. A local visit, which has no
// line, notes the end requests and SIGHUP and SIGPIPE, its terminal gone, as one, from the same
// point on.
void InstallExitSignals();
void IgnoreFileSizeSignal();
void NoteLineSignals();
void NoteLocalEndSignals();
void RestoreLineSignals();  // back to the exit handlers, when the line closes

// "SIGTERM", "SIGINT", "SIGQUIT", "SIGHUP" or "SIGPIPE" for the noted end request.
const char* EndSignalName(int signal);

// What the line's handlers noted. The line reads it where the carrier is watched and the
// door acts on it between steps; a handler only sets it.
struct NotedSignals {
  volatile std::sig_atomic_t hangUp = 0;      // SIGHUP or SIGPIPE: a lost carrier
  volatile std::sig_atomic_t endRequest = 0;  // SIGTERM, SIGINT or SIGQUIT: its number
};
extern NotedSignals& notedSignals;

// The terminal settings the line changed, which a fatal signal puts back; serial/ keeps it
// up to date whenever it changes or restores them.
struct LineTerminalRestore {
  volatile std::sig_atomic_t changed = 0;  // set last, cleared first
  int descriptor = -1;
  struct termios settings {};
};
extern LineTerminalRestore& lineTerminalRestore;
void ResetLineTerminalRestore();

// What gives the caller's terminal back, which a fatal signal writes to the line once the
// door has set the terminal up; serial/ keeps it up to date.
struct LineHandBack {
  volatile std::sig_atomic_t armed = 0;  // set last, cleared first
  int descriptor = -1;
  bool socket = false;
  const char* bytes = nullptr;
  std::size_t size = 0;
};
extern LineHandBack& lineHandBack;
void ResetLineHandBack();

// What the handlers note and what the run gives them to put back, in one block with its own
// fenced reset; the names above are its members. Beside it stay what is kept for the process:
// the handlers installed, the wait's wake pipe (console's wakeSignal) and the sysop terminal's
// settings (console_tty).
struct HandlerState {
  NotedSignals noted;
  LineTerminalRestore terminalRestore;
  LineHandBack handBack;
};
extern HandlerState handlerState;
void ResetHandlerState();

}  // namespace hestra
