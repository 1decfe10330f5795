// SPDX-License-Identifier: MIT
// A caller in C++ on a raw pty, to tell the Python caller's own delay apart:
// `pty_caller [--answer] PROGRAM [ARG ...]` runs the program on the pty's other end,
// answers each read holding "<More>" with one space when asked, and prints the seconds
// from the first byte to the last, the program's CPU seconds, the prompts answered and
// the seconds from each key to the next prompt, summed.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

static double Seconds() {
  using Clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

static double CpuSeconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

int main(int argc, char** argv) {
  bool answer = argc > 1 && std::strcmp(argv[1], "--answer") == 0;
  char** command = argv + (answer ? 2 : 1);
  if (*command == nullptr) return 2;
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return 1;
  std::string slavePath = ptsname(master);
  pid_t child = fork();
  if (child == 0) {
    setsid();
    int slave = open(slavePath.c_str(), O_RDWR);
    termios settings{};
    tcgetattr(slave, &settings);
    cfmakeraw(&settings);
    tcsetattr(slave, TCSANOW, &settings);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    close(slave);
    close(master);
    execvp(command[0], command);
    _exit(127);
  }
  constexpr std::string_view kPrompt = "<More>";
  std::string seen;  // the last bytes of the read before, where a prompt may begin
  char buffer[65536];
  double first = 0;
  double last = 0;
  double keySent = 0;
  double waited = 0;
  long answered = 0;
  for (;;) {
    pollfd watch{master, POLLIN, 0};
    if (poll(&watch, 1, 5000) <= 0) break;
    ssize_t count = read(master, buffer, sizeof buffer);
    if (count <= 0) break;
    double now = Seconds();
    if (first == 0) first = now;
    last = now;
    if (!answer) continue;
    seen.append(buffer, static_cast<std::size_t>(count));
    if (seen.find(kPrompt) != std::string::npos) {
      if (keySent != 0) waited += now - keySent;
      keySent = Seconds();
      if (write(master, " ", 1) != 1) break;
      ++answered;
      seen.clear();
    } else {
      seen.erase(0, seen.size() > kPrompt.size() ? seen.size() - kPrompt.size() + 1 : 0);
    }
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  std::printf("%.6f %.6f %ld %.6f\n", last - first, CpuSeconds(usage), answered, waited);
  return 0;
}
