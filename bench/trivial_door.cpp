// SPDX-License-Identifier: MIT
// The yardstick for start-up and memory: a program on the door's own libraries that
// shows a prompt on stdout, waits for one key on stdin and ends. With --pauses it first
// sleeps two seconds, one at a time, as the door's start does.
#include <curses.h>
#include <libtelnet.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <string_view>

// Held where the optimiser cannot drop it, so each library stays loaded.
SCREEN* (*volatile keepNcurses)(const char*, FILE*, FILE*) = &newterm;
void (*volatile keepTelnet)(telnet_t*) = &telnet_free;

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--pauses") {
    for (int pause = 0; pause < 2; ++pause) {
      struct timespec second {
        1, 0
      };
      nanosleep(&second, nullptr);
    }
  }
  std::string prompt = std::string("Press a key ...") + (curses_version() != nullptr ? "" : "?");
  if (write(STDOUT_FILENO, prompt.data(), prompt.size()) < 0) return 1;
  char key = 0;
  return read(STDIN_FILENO, &key, 1) == 1 ? 0 : 1;
}
