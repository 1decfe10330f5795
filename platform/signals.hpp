#pragma once

// The door's whole signal policy.
//
// From the start (the console's open): a signal that would end the process gives the terminal
// and the line their settings back first; SIGXFSZ is ignored, so a file-size limit fails the
// write (error 61) instead of killing the door halfway through a save.
// While the line is open: SIGHUP and SIGPIPE are a lost carrier, and SIGTERM, SIGINT and
// SIGQUIT a request to end the visit; both are only noted, and the line acts on them between
// steps, ending the visit saved with the signal's own log line.
void InstallExitSignals();
void NoteLineSignals();
void RestoreLineSignals();  // back to the exit handlers, when the line closes

// "SIGTERM", "SIGINT" or "SIGQUIT" for the noted end request.
const char* EndSignalName(int signal);
