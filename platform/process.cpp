// SPDX-License-Identifier: MIT
#include "platform/process.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>

#include "platform/console.hpp"

namespace hestra {

// Keeps the argument list that SetArguments stores and CommandTail joins, fills in missing
// standard descriptors, and ends the process once the console is closed.
void SetArguments(int argc, char** argv) {
  // With argc 0 the range is empty.
  processState.arguments.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
}

static bool BeginsWithConfigSwitch(const std::string& argument) {
  return argument.size() >= 3 && argument[0] == '/' && (argument[1] == 'C' || argument[1] == 'c') &&
         (argument[2] == 'P' || argument[2] == 'p');
}

std::string CommandTail() {
  std::string tail;
  for (const std::string& argument : processState.arguments) {
    if (!tail.empty()) tail += ' ';
    std::string piece = argument;
    if (BeginsWithConfigSwitch(piece)) {
      // Starts past the three switch characters, so /CP/home/x becomes /CP\home\x.
      for (std::size_t at = 3; at < piece.size(); ++at) {
        if (piece[at] == '/') piece[at] = '\\';
      }
    }
    tail += piece;
  }
  return tail;
}

int ProcessId() {
  return static_cast<int>(getpid());
}

// One poll tells which of the three are closed.
static bool StandardDescriptorClosed(const struct pollfd& looked, bool answered) {
  if (answered) return (looked.revents & POLLNVAL) != 0;
  return fcntl(looked.fd, F_GETFD) < 0 && errno == EBADF;
}

void TakeStandardDescriptors() {
  struct pollfd standard[] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  bool answered = poll(standard, 3, 0) >= 0;
  for (const struct pollfd& looked : standard) {
    if (!StandardDescriptorClosed(looked, answered)) continue;
    int descriptor = looked.fd;
    int taken;
    do {
      taken = open("/dev/null", O_RDWR | O_NOCTTY);
    } while (taken < 0 && errno == EINTR);
    if (taken >= 0 && taken != descriptor) close(taken);
  }
}

static void CloseRange(unsigned first, unsigned last) {
  if (first > last) return;
  if (close_range(first, last, 0) == 0) return;
  // A kernel before close_range: each number up to the limit.
  long limit = DescriptorLimit();
  for (long descriptor = first; descriptor <= last && descriptor < limit; ++descriptor) {
    close(static_cast<int>(descriptor));
  }
}

void CloseInheritedDescriptors(int keep) {
  unsigned first = STDERR_FILENO + 1;
  if (keep < static_cast<int>(first)) {
    CloseRange(first, UINT_MAX);
    return;
  }
  CloseRange(first, static_cast<unsigned>(keep) - 1);
  CloseRange(static_cast<unsigned>(keep) + 1, UINT_MAX);
}

long DescriptorLimit() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return LONG_MAX;
  return static_cast<long>(limit.rlim_cur);
}

// The player file, the INFO file, its temporary, their directory for the rename's sync and a
// look at a lock through /proc; then the log, and syslog's socket once the log is closed.
constexpr std::size_t kEndDescriptors = 5;
// What the visit holds to its end (the line, the wake pipe, the node lock, the player file's
// lock, the console) and the start's files, two at a time: free beside the end's at the start.
constexpr std::size_t kVisitDescriptors = 7;

// Copies of one /dev/null: the first taken is the lowest free number, as each open's would be.
static bool TakeDescriptors(std::size_t count) {
  auto& held = processState.endDescriptors;
  while (held.size() < count) {
    int descriptor = held.empty() ? open("/dev/null", O_RDONLY | O_CLOEXEC | O_NOCTTY)
                                  : fcntl(held.front(), F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0 && errno == EINTR) continue;
    if (descriptor < 0) return false;
    held.push_back(descriptor);
  }
  return true;
}

// Every descriptor above 2 but the line's is closed by now, so what the limit leaves above the
// end's is free for the visit.
static bool VisitFits(const struct rlimit& limit, int keep) {
  if (limit.rlim_cur == RLIM_INFINITY) return true;
  rlim_t inUse =
      STDERR_FILENO + 1 + processState.endDescriptors.size() + (keep > STDERR_FILENO ? 1 : 0);
  return limit.rlim_cur >= inUse + kVisitDescriptors;
}

bool ReserveEndDescriptors(int keep) {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) limit.rlim_cur = limit.rlim_max = RLIM_INFINITY;
  bool taken = TakeDescriptors(kEndDescriptors);
  if (!(taken && VisitFits(limit, keep)) && (taken || errno == EMFILE) &&
      limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    taken = TakeDescriptors(kEndDescriptors);
  }
  return taken && VisitFits(limit, keep);
}

void ReleaseEndDescriptors() {
  for (int descriptor : processState.endDescriptors) close(descriptor);
  processState.endDescriptors.clear();
}

void ExitProcess(int status) {
  CloseConsole();
  EndProcess(status);
}

}  // namespace hestra
