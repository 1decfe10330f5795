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

struct SignalState {
  bool exitHandlersInstalled = false;
  std::array<struct sigaction, 65> beforeExitHandlers{};  // what each signal did at the start
  std::array<bool, 65> noted{};                           // handled by a note for now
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

// Puts the terminal and the line back, then lets the signal do what it did before:
// a fault the kernel raised strikes again on return, anything else is raised again.
static void OnExitSignal(int signal, siginfo_t* info, void*) {
  RestoreTtyFromSignal();
  HandBackFromSignal();
  if (lineTerminalRestore.changed != 0) {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    tcsetattr(lineTerminalRestore.descriptor, TCSANOW, &lineTerminalRestore.settings);
  }
  sigaction(signal, &signalState.beforeExitHandlers[static_cast<std::size_t>(signal)], nullptr);
  bool fault = signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL;
  if (!(fault && info != nullptr && info->si_code > 0)) raise(signal);
}

void InstallExitSignals() {
  if (signalState.exitHandlersInstalled) return;
  struct sigaction restore {};
  sigemptyset(&restore.sa_mask);
  restore.sa_flags = SA_SIGINFO;
  restore.sa_sigaction = OnExitSignal;
  // Each handler goes in with the one it replaces given back. One the BBS chose to ignore is
  // put back; the signals wait meanwhile, and one sent then is dropped as the ignore drops it.
  sigset_t exitSignals;
  sigset_t before;
  sigemptyset(&exitSignals);
  for (int signal : kExitSignals) sigaddset(&exitSignals, signal);
  sigprocmask(SIG_BLOCK, &exitSignals, &before);
  for (int signal : kExitSignals) {
    struct sigaction& previous = signalState.beforeExitHandlers[static_cast<std::size_t>(signal)];
    sigaction(signal, &restore, &previous);
    if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN)
      sigaction(signal, &previous, nullptr);
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  IgnoreFileSizeSignal();
  signalState.exitHandlersInstalled = true;
}

// A write past the file-size limit then fails, and says so, instead of killing the program.
void IgnoreFileSizeSignal() {
  signal(SIGXFSZ, SIG_IGN);
}

static void NoteLostCarrier(int) {
  notedSignals.hangUp = 1;
  NoteWakeSignal();
}

static void NoteEndRequest(int signal) {
  notedSignals.endRequest = signal;
  NoteWakeSignal();
}

template <std::size_t Count>
static void NoteWith(const int (&signals)[Count], void (*handler)(int)) {
  struct sigaction noted {};
  sigemptyset(&noted.sa_mask);
  noted.sa_flags = 0;  // no SA_RESTART: a blocked write or wait returns to look at the note
  noted.sa_handler = handler;
  for (int signal : signals) {
    auto at = static_cast<std::size_t>(signal);
    sigaction(signal, &noted, signalState.noted[at] ? nullptr : &signalState.beforeNotes[at]);
    signalState.noted[at] = true;
  }
}

static void NoteEndSignals() {
  NoteWith(kEndSignals, NoteEndRequest);
}

void NoteLocalEndSignals() {
  NoteWith(kLocalEndSignals, NoteEndRequest);
}

void NoteLineSignals() {
  NoteWith(kLostCarrierSignals, NoteLostCarrier);
  NoteEndSignals();
}

void RestoreLineSignals() {
  for (std::size_t signal = 0; signal < signalState.noted.size(); ++signal) {
    if (!signalState.noted[signal]) continue;
    sigaction(static_cast<int>(signal), &signalState.beforeNotes[signal], nullptr);
    signalState.noted[signal] = false;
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
