// SPDX-License-Identifier: MIT
#include "platform/signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstddef>

#include "platform/console.hpp"
#include "platform/console_tty.hpp"

namespace hestra {

namespace {

// What the one handler does with a signal: while the line is open a note takes the place of
// the end, by the signal's role, with no other handler put in.
enum SignalRole : std::sig_atomic_t { kEndsTheDoor, kNotesLostCarrier, kNotesEndRequest };

struct SignalState {
  bool exitHandlersInstalled = false;
  std::array<struct sigaction, 65> beforeExitHandlers{};  // what each signal did at the start
  std::array<bool, 65> ending{};                          // its handler ends the door
  std::array<volatile std::sig_atomic_t, 65> roles{};
  std::array<bool, 65> noted{};  // handled by a note for now
  // A signal whose handler does not end the door (one the BBS ignores, or any before the exit
  // handlers are in) gets it for its note alone, and this back after.
  std::array<bool, 65> installedForNote{};
  std::array<struct sigaction, 65> beforeNotes{};
};

SignalState signalState;

constexpr int kExitSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,
                                SIGBUS,  SIGFPE,  SIGSEGV, SIGUSR1, SIGUSR2, SIGPIPE,
                                SIGALRM, SIGTERM, SIGXCPU, SIGSYS};
constexpr int kLostCarrierSignals[] = {SIGHUP, SIGPIPE};
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGQUIT};
// Without a line a hang-up or a broken pipe is the sysop's side gone, which ends the visit as
// a stop does.
constexpr int kLocalEndSignals[] = {SIGHUP, SIGPIPE, SIGTERM, SIGINT, SIGQUIT};

}  // namespace

HandlerState handlerState;

// The flags that let a handler read the rest go first, behind a fence.
void ResetHandlerState() {
  handlerState.terminalRestore.changed = 0;
  handlerState.handBack.armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  handlerState = HandlerState{};
}

NotedSignals& notedSignals = handlerState.noted;
LineTerminalRestore& lineTerminalRestore = handlerState.terminalRestore;
LineHandBack& lineHandBack = handlerState.handBack;

void ResetLineTerminalRestore() {
  lineTerminalRestore.changed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  lineTerminalRestore.descriptor = -1;
}

void ResetLineHandBack() {
  lineHandBack.armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  lineHandBack.descriptor = -1;
}

// Never waits: a caller who holds the line stopped must not keep a dying door.
static void HandBackFromSignal() {
  if (lineHandBack.armed == 0) return;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  int descriptor = lineHandBack.descriptor;
  if (lineHandBack.socket) {
    send(descriptor, lineHandBack.bytes, lineHandBack.size, MSG_DONTWAIT | MSG_NOSIGNAL);
    return;
  }
  int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0) return;
  fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
  if (write(descriptor, lineHandBack.bytes, lineHandBack.size) < 0) {
    // Nothing more can be done for a dying door.
  }
  fcntl(descriptor, F_SETFL, flags);
}

static bool Ignored(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

// Puts the terminal and the line back, then lets the signal do what it did before:
// a fault the kernel raised strikes again on return, anything else is raised again.
static void EndForSignal(int signal, siginfo_t* info) {
  const struct sigaction& before = signalState.beforeExitHandlers[static_cast<std::size_t>(signal)];
  // One the BBS ignores, sent in the moment before its ignore is put back, is dropped so.
  if (Ignored(before)) return;
  RestoreTtyFromSignal();
  HandBackFromSignal();
  if (lineTerminalRestore.changed != 0) {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    tcsetattr(lineTerminalRestore.descriptor, TCSANOW, &lineTerminalRestore.settings);
  }
  sigaction(signal, &before, nullptr);
  bool fault = signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL;
  if (!(fault && info != nullptr && info->si_code > 0)) raise(signal);
}

static void OnSignal(int signal, siginfo_t* info, void*) {
  switch (signalState.roles[static_cast<std::size_t>(signal)]) {
    case kNotesLostCarrier:
      notedSignals.hangUp = 1;
      NoteWakeSignal();
      return;
    case kNotesEndRequest:
      notedSignals.endRequest = signal;
      NoteWakeSignal();
      return;
    default:
      EndForSignal(signal, info);
  }
}

// No SA_RESTART: a blocked write or wait returns to look at a note.
static struct sigaction Handler() {
  struct sigaction handler {};
  sigemptyset(&handler.sa_mask);
  handler.sa_flags = SA_SIGINFO;
  handler.sa_sigaction = OnSignal;
  return handler;
}

void InstallExitSignals() {
  if (signalState.exitHandlersInstalled) return;
  struct sigaction handler = Handler();
  // Each handler goes in with the one it replaces given back. One the BBS chose to ignore is
  // put back.
  for (int signal : kExitSignals) {
    auto at = static_cast<std::size_t>(signal);
    struct sigaction& previous = signalState.beforeExitHandlers[at];
    if (signalState.installedForNote[at]) {
      // In already for a note: the note's end leaves it in, but where the BBS ignores it.
      previous = signalState.beforeNotes[at];
      signalState.ending[at] = !Ignored(previous);
      signalState.installedForNote[at] = !signalState.ending[at];
      continue;
    }
    sigaction(signal, &handler, &previous);
    if (Ignored(previous)) {
      sigaction(signal, &previous, nullptr);
    } else {
      signalState.ending[at] = true;
    }
  }
  IgnoreFileSizeSignal();
  signalState.exitHandlersInstalled = true;
}

// A write past the file-size limit then fails, and says so, instead of killing the program.
void IgnoreFileSizeSignal() {
  signal(SIGXFSZ, SIG_IGN);
}

// The role is set before a handler goes in for the note alone, so that it notes from its first
// signal.
template <std::size_t Count>
static void NoteWith(const int (&signals)[Count], SignalRole role) {
  for (int signal : signals) {
    auto at = static_cast<std::size_t>(signal);
    signalState.roles[at] = role;
    signalState.noted[at] = true;
    if (signalState.ending[at] || signalState.installedForNote[at]) continue;
    struct sigaction handler = Handler();
    sigaction(signal, &handler, &signalState.beforeNotes[at]);
    signalState.installedForNote[at] = true;
  }
}

void NoteLocalEndSignals() {
  NoteWith(kLocalEndSignals, kNotesEndRequest);
}

void NoteLineSignals() {
  NoteWith(kLostCarrierSignals, kNotesLostCarrier);
  NoteWith(kEndSignals, kNotesEndRequest);
}

void RestoreLineSignals() {
  for (std::size_t at = 0; at < signalState.noted.size(); ++at) {
    if (!signalState.noted[at]) continue;
    if (signalState.installedForNote[at]) {
      sigaction(static_cast<int>(at), &signalState.beforeNotes[at], nullptr);
      signalState.installedForNote[at] = false;
    }
    signalState.roles[at] = kEndsTheDoor;
    signalState.noted[at] = false;
  }
}

const char* EndSignalName(int signal) {
  switch (signal) {
    case SIGHUP:
      return "SIGHUP";
    case SIGPIPE:
      return "SIGPIPE";
    case SIGINT:
      return "SIGINT";
    case SIGQUIT:
      return "SIGQUIT";
    default:
      return "SIGTERM";
  }
}

}  // namespace hestra
