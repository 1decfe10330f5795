// A door waiting for a key, for bench/idle.sh: the caller's line is a pty whose far
// end a child process holds, the sysop's console is the terminal this runs in (a tmux
// pane). Measures the CPU time of a key wait with nothing typed, then how soon keys
// the caller types are answered. Writes its figures to the file named first.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "door/door_info.hpp"
#include "platform/console.hpp"
#include "serial/serial.hpp"
#include "term/key_input.hpp"
#include "term/local_screen.hpp"

static double CpuSeconds() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

static double NowMillis() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

static void Sleep(double millis) {
  poll(nullptr, 0, static_cast<int>(millis));
}

// The caller: quiet for the idle time, then keys with pauses between them; each key's
// sending time goes down the pipe. What the door sends is read and dropped.
[[noreturn]] static void Caller(int master, int times, double idleMillis, int keys) {
  auto drain = [&](double millis) {
    for (double end = NowMillis() + millis; NowMillis() < end;) {
      struct pollfd watch {
        master, POLLIN, 0
      };
      if (poll(&watch, 1, std::max(1, static_cast<int>(end - NowMillis()))) > 0) {
        char dropped[4096];
        if (read(master, dropped, sizeof dropped) <= 0) Sleep(1);
      }
    }
  };
  drain(idleMillis);
  for (int key = 0; key <= keys; ++key) {
    double sent = NowMillis();
    if (write(times, &sent, sizeof sent) != sizeof sent || write(master, "a", 1) != 1) _exit(1);
    drain(50 + 7 * (key % 5));
  }
  _exit(0);
}

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: idle_wait RESULT-FILE [IDLE-SECONDS]\n");
    return 2;
  }
  double idleSeconds = argc > 2 ? std::atof(argv[2]) : 10;
  constexpr int kKeys = 40;

  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return 1;
  setenv("HESTRA_LINE", ptsname(master), 1);
  int times[2];
  if (pipe(times) != 0) return 1;

  doorInfo.crlf = "\r\n";
  doorInfo.doorName = "Hestra's Tavern";
  doorInfo.doorVersion = "1.05";
  doorInfo.statusLineName = "Sir Galahad";
  doorInfo.timeLeft = 60;
  doorInfo.ansi = 1;
  OpenConsole();
  InitLocalScreen();
  std::int16_t irq = 0;
  SerialOpen(1, irq, 8, 0, 38400, 0, 0);
  SetCarrierWatch(2);
  ArmCarrierLoss();

  pid_t caller = fork();
  if (caller == 0) Caller(master, times[1], idleSeconds * 1000, kKeys);
  close(times[1]);

  std::string key;
  double cpuBefore = CpuSeconds();
  GetKey(key);  // nothing typed for the idle time
  double idleCpu = CpuSeconds() - cpuBefore;
  double sent = 0;
  if (read(times[0], &sent, sizeof sent) != sizeof sent) return 1;

  std::vector<double> answered;
  for (int k = 0; k < kKeys; ++k) {
    GetKey(key);
    double now = NowMillis();
    if (read(times[0], &sent, sizeof sent) != sizeof sent) return 1;
    answered.push_back(now - sent);
  }
  std::sort(answered.begin(), answered.end());
  waitpid(caller, nullptr, 0);
  SerialClose();
  CloseConsole();

  FILE* result = std::fopen(argv[1], "w");
  if (result == nullptr) return 1;
  std::fprintf(result,
               "console: %s\n"
               "idle key wait: %.1f s, %.4f CPU seconds (%.4f per 10 s)\n"
               "caller's key answered after: median %.3f ms, slowest %.3f ms (%d keys)\n",
               console.kind == ConsoleKind::Tty ? "tty" : "none", idleSeconds, idleCpu,
               idleCpu * 10 / idleSeconds, answered[answered.size() / 2], answered.back(), kKeys);
  std::fclose(result);
  return 0;
}
