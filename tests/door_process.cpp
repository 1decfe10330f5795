// SPDX-License-Identifier: MIT
#include "tests/door_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace hestra {

// Starts the built door as a child process on a pseudo-terminal or a socket and plays the caller
// at the other end. A DoorProcess carries the state between calls: the child's pid, the caller's
// end in master, all output so far, and how far WaitForText has searched it. Output is collected
// only while one of these functions runs, so the waiting and sending ones keep reading through
// ReadSome lest the door block on a full buffer. WaitForExit reaps the child and closes the
// caller's end. Time limits use the monotonic clock, which changes to the wall clock do not move.
static long long NowMillis() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// In the forked child: the built door on the stdio it was given, with no console.
[[noreturn]] static void ExecDoor(const std::string& workDir,
                                  const std::vector<std::string>& arguments,
                                  const std::map<std::string, std::string>& env,
                                  std::string binary = HESTRA_BINARY) {
  // Failures leave through _exit, so the forked copy of the test program runs none of its exit
  // handlers. Status 126 means the directory could not be entered, 127 that the program could not
  // be started.
  if (chdir(workDir.c_str()) != 0) _exit(126);
  setenv("HESTRA_LINE", "stdio", 1);
  setenv("HESTRA_CONSOLE", "none", 1);
  // Set after the two defaults, so a test can override HESTRA_LINE or HESTRA_CONSOLE.
  for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
  std::vector<char*> argv;
  argv.push_back(binary.data());
  // execv wants writable strings, and these copies must stay alive and unmoved until it has run.
  std::vector<std::string> copies = arguments;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  execv(binary.c_str(), argv.data());
  _exit(127);
}

DoorProcess StartDoorProcess(const std::string& workDir, const std::vector<std::string>& arguments,
                             const std::map<std::string, std::string>& env,
                             bool answerCursorRequest, const std::string& program) {
  DoorProcess door;
  door.answerCursorRequest = answerCursorRequest;
  struct winsize size {};
  size.ws_row = 25;
  size.ws_col = 80;
  door.pid = forkpty(&door.master, nullptr, nullptr, &size);
  if (door.pid == 0) {
    ExecDoor(workDir, arguments, env, program);
  }
  // ReadSome counts EAGAIN as nothing there yet, which needs a descriptor that does not block.
  fcntl(door.master, F_SETFL, fcntl(door.master, F_GETFL) | O_NONBLOCK);
  return door;
}

DoorProcess StartDoorOnSocket(const std::string& workDir,
                              const std::vector<std::string>& arguments) {
  DoorProcess door;
  int ends[2] = {-1, -1};
  // Both ends close on exec, but the copies dup2 makes do not, so the door holds the socket only
  // as its stdin and stdout.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return door;
  door.pid = fork();
  if (door.pid == 0) {
    dup2(ends[1], STDIN_FILENO);
    dup2(ends[1], STDOUT_FILENO);
    ExecDoor(workDir, arguments, {});
  }
  // While this process held the door's end open too, reading would never report that the door had
  // closed it.
  close(ends[1]);
  door.master = ends[0];
  fcntl(door.master, F_SETFL, fcntl(door.master, F_GETFL) | O_NONBLOCK);
  return door;
}

// Reads what is there within the time given; false when the caller's side is closed.
static bool ReadSome(DoorProcess& door, int timeoutMillis) {
  if (door.master < 0) return false;
  struct pollfd watch {
    door.master, POLLIN, 0
  };
  // A timeout is not an end: true means the line is still open, not that something was read.
  if (poll(&watch, 1, timeoutMillis) <= 0) return true;
  char buffer[4096];
  ssize_t got = read(door.master, buffer, sizeof buffer);
  if (got <= 0) return got < 0 && errno == EAGAIN;
  std::size_t before = door.output.size();
  door.output.append(buffer, static_cast<std::size_t>(got));
  if (door.answerCursorRequest) {
    // Look a little back, for a request split across two reads.
    std::size_t from = before >= 3 ? before - 3 : 0;
    // The request is four bytes long, so a search from three bytes back finds only matches with at
    // least one new byte. With 10 bytes before, it starts at 7, and a request ending at byte 10 is
    // not answered twice.
    while ((from = door.output.find("\x1b[6n", from)) != std::string::npos && from + 4 > before) {
      static const char reply[] = "\x1b[1;1R";
      if (write(door.master, reply, sizeof reply - 1) < 0) break;
      from += 4;
    }
  }
  return true;
}

// Each match moves door.seen past itself, so waiting twice for the same text needs it to appear
// twice. Text that arrived before the call still counts if no earlier wait went past it.
bool WaitForText(DoorProcess& door, std::string_view text, int timeoutMillis) {
  long long deadline = NowMillis() + timeoutMillis;
  for (;;) {
    std::size_t at = door.output.find(text, door.seen);
    if (at != std::string::npos) {
      door.seen = at + text.size();
      return true;
    }
    long long left = deadline - NowMillis();
    if (left <= 0 || !ReadSome(door, static_cast<int>(left > 100 ? 100 : left))) {
      if (door.output.find(text, door.seen) == std::string::npos) return false;
    }
  }
}

// Holds the keys back until the door has sent nothing for 100 ms, so they arrive after it has
// finished drawing.
void SendKeys(DoorProcess& door, std::string_view keys) {
  for (;;) {
    std::size_t before = door.output.size();
    if (!ReadSome(door, 100)) break;
    if (door.output.size() == before) break;
  }
  if (write(door.master, keys.data(), keys.size()) < 0) return;
}

// Works only for a door started on a socket, as send refuses a pseudo-terminal. False means an
// error, a closed line or 20 seconds gone before all bytes were taken.
bool SendAll(DoorProcess& door, std::string_view bytes) {
  long long deadline = NowMillis() + 20000;
  while (!bytes.empty() && door.master >= 0 && NowMillis() < deadline) {
    // MSG_NOSIGNAL turns a closed line into an error instead of a SIGPIPE that would end the test
    // program.
    ssize_t put = send(door.master, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (put > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(put));
    } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
      // With the socket full, reading the door's output lets a door that is itself blocked on
      // writing go on and take more input.
      return false;
    } else if (!ReadSome(door, 10)) {
      return false;
    }
  }
  return bytes.empty();
}

void HangUp(DoorProcess& door) {
  if (door.master >= 0) close(door.master);
  // Marks the line as closed, so a second call does nothing and ReadSome returns false.
  door.master = -1;
}

static std::string ProcFile(pid_t pid, const char* name) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/" + name);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The process's state (R, S, D, T...), where in the kernel it waits, and its system call.
static std::string WhatItIsDoing(pid_t pid) {
  std::string state = ProcFile(pid, "stat");
  // The program's name stands in parentheses and may itself contain blanks or parentheses, so the
  // state is sought after the last ") ".
  std::size_t name = state.rfind(") ");
  return "state " + (name == std::string::npos ? state : state.substr(name + 2, 1)) + ", in " +
         ProcFile(pid, "wchan") + ", system call " + ProcFile(pid, "syscall") + "kernel stack:\n" +
         ProcFile(pid, "stack");
}

// Returns the exit status, 128 plus the signal's number for a door ended by a signal (139 for
// SIGSEGV, 11), or -1 after killing one that ran past the limit.
int WaitForExit(DoorProcess& door, int timeoutMillis) {
  long long deadline = NowMillis() + timeoutMillis;
  for (;;) {
    int status = 0;
    pid_t done = waitpid(door.pid, &status, WNOHANG);
    if (done == door.pid) {
      // What the door wrote just before it ended may still be waiting, so this reads until the
      // line closes or stays quiet for 20 ms.
      while (ReadSome(door, 0) && door.master >= 0) {
        std::size_t before = door.output.size();
        ReadSome(door, 20);
        if (door.output.size() == before) break;
      }
      door.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      // The terminal settings can be read only while master is open, so this comes before HangUp.
      if (door.master >= 0) tcgetattr(door.master, &door.settingsAtExit);
      HangUp(door);
      return door.exitStatus;
    }
    if (NowMillis() > deadline) {
      std::fprintf(stderr, "the door did not end: %s\n", WhatItIsDoing(door.pid).c_str());
      kill(door.pid, SIGKILL);
      waitpid(door.pid, &status, 0);
      HangUp(door);
      return -1;
    }
    // Once the line is closed ReadSome returns at once, and the sleep keeps the loop from
    // spinning.
    if (!ReadSome(door, 20)) usleep(20000);
  }
}

// For a child without a DoorProcess. A signal is reported as 100 plus its number, not 128 as in
// WaitForExit; on a timeout the result is -1 and stuck tells what the child was doing.
int WaitForChild(pid_t child, int timeoutMillis, std::string& stuck) {
  // A pidfd becomes readable when the process ends, so poll wakes at that moment.
  int watch = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  struct pollfd ended {
    watch, POLLIN, 0
  };
  long long deadline = NowMillis() + timeoutMillis;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    long long left = deadline - NowMillis();
    if (left <= 0) {
      stuck = WhatItIsDoing(child);
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      if (watch >= 0) close(watch);
      return -1;
    }
    // Without a pidfd (an old kernel) the wait looks every 10 ms.
    if (watch < 0 || poll(&ended, 1, static_cast<int>(left)) < 0) usleep(10000);
  }
  if (watch >= 0) close(watch);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

int RunCommand(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Takes only standard output and drops the exit status; a command that cannot be started gives an
// empty string, like one that prints nothing.
std::string CommandOutput(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    output.append(buffer, got);
  }
  pclose(pipe);
  return output;
}

// A file that cannot be opened reads as empty, so a caller who must tell the two apart has to
// check that it exists.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Node 0 accepts a temporary file of whatever node. The dot belongs to the ending, so node 3
// matches "INFO$A.3" but not "INFO$A.13". A directory that cannot be opened counts as having none.
bool TemporaryInfoFileLeft(const std::string& directory, int node) {
  std::string end = "." + std::to_string(node);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    std::string name = entry.path().filename().string();
    bool temporary =
        name.size() > 5 && (name.compare(0, 5, "INFO$") == 0 || name.compare(0, 5, "info$") == 0);
    if (temporary && (node == 0 || name.ends_with(end))) return true;
  }
  return false;
}

// Text after the last CR LF is left out: "a\r\nb" gives only "a".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

}  // namespace hestra
