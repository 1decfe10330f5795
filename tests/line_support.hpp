// SPDX-License-Identifier: MIT
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace hestra {

// A pseudo-terminal: the slave stands in for the caller's serial port or terminal,
// the master is the caller.
struct PtyPair {
  // Both descriptors hold -1 while not open, which the close methods test before they call
  // close().
  int master = -1;
  int slave = -1;  // the test's own look at the line's settings
  std::string slavePath;

  // Each step needs the one before it, so the first failure returns early: slave stays -1, and the
  // destructor still closes a master that was opened.
  PtyPair() {
    // O_NOCTTY keeps the pty from becoming the test process's controlling terminal.
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    char path[128] = {};
    if (ptsname_r(master, path, sizeof path) != 0) return;
    slavePath = path;
    slave = open(path, O_RDWR | O_NOCTTY);
  }
  ~PtyPair() {
    CloseMaster();
    CloseSlave();
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  // Resetting to -1 lets a test hang up early, with the destructor's second call doing nothing.
  void CloseMaster() {
    if (master >= 0) close(master);
    master = -1;
  }
  void CloseSlave() {
    if (slave >= 0) close(slave);
    slave = -1;
  }
  struct termios Settings() const {
    struct termios now {};
    tcgetattr(slave, &now);
    return now;
  }
};

// A connected stream pair in place of a socket line; both ends stay -1 if socketpair() fails.
struct SocketPair {
  int door = -1;
  int caller = -1;

  SocketPair() {
    int ends[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0) {
      door = ends[0];
      caller = ends[1];
    }
  }
  ~SocketPair() {
    CloseCaller();
    if (door >= 0) close(door);
  }
  SocketPair(const SocketPair&) = delete;
  SocketPair& operator=(const SocketPair&) = delete;

  void CloseCaller() {
    if (caller >= 0) close(caller);
    caller = -1;
  }
};

// Reads what arrives on a descriptor until `count` bytes have come or it stays quiet
// for `quietMillis`.
inline std::string ReadArriving(int descriptor, std::size_t count, int quietMillis = 500) {
  std::string bytes;
  while (bytes.size() < count) {
    struct pollfd watch {
      descriptor, POLLIN, 0
    };
    // The quiet time starts anew for each chunk, so the whole read can outlast quietMillis; a
    // timeout and a poll error both end it with the bytes so far.
    if (poll(&watch, 1, quietMillis) <= 0) break;
    char buffer[65536];
    // Capping the read at what is still wanted leaves later bytes in the descriptor for the next
    // call.
    ssize_t got = read(descriptor, buffer, std::min(sizeof buffer, count - bytes.size()));
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

// Continues after a short write from where it stopped; on false, part of the bytes may already
// have gone out.
inline bool WriteAll(int descriptor, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    ssize_t put = write(descriptor, bytes.data() + at, bytes.size() - at);
    if (put <= 0) return false;
    at += static_cast<std::size_t>(put);
  }
  return true;
}

// Compares field by field, since a bytewise comparison would also take in any padding of the
// struct.
inline bool SameSettings(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b) && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

}  // namespace hestra
