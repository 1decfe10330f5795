// SPDX-License-Identifier: MIT
#include "platform/process.hpp"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/console.hpp"

namespace hestra {

void SetArguments(int argc, char** argv) {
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

void TakeStandardDescriptors() {
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) continue;
    int taken;
    do {
      taken = open("/dev/null", O_RDWR | O_NOCTTY);
    } while (taken < 0 && errno == EINTR);
    if (taken >= 0 && taken != descriptor) close(taken);
  }
}

void ExitProcess(int status) {
  CloseConsole();
  EndProcess(status);
}

}  // namespace hestra
