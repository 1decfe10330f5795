// SPDX-License-Identifier: MIT
#include "serial/line_posix.hpp"

#include <errno.h>
#include <fcntl.h>
#include <linux/major.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "platform/caller_line.hpp"
#include "platform/clock.hpp"
#include "platform/settings.hpp"
#include "platform/signals.hpp"
#include "serial/serial.hpp"
#include "serial/telnet.hpp"

namespace hestra {

constexpr std::size_t kWriteChunk = 4096;
constexpr int kSendWaitMillis = 1000;  // the carrier is looked at again this often while full
constexpr int kDrainMillis = 2000;     // the most the close waits for queued output
constexpr int kStoppedRetryMillis = 10;
// A caller who takes no byte for as long as the inactivity limit allows is gone: a peer
// that no longer reads, or a terminal left at XOFF, would otherwise hold the node for ever.
constexpr std::int64_t kStalledLimitMillis = 3 * 60 * 1000;

static bool LineFailure(const std::string& what) {
  serialLine.failure = "The caller's line " + what;
  return false;
}

static std::optional<speed_t> SpeedOfRate(std::int32_t baud) {
  switch (baud) {
    case 300:
      return B300;
    case 600:
      return B600;
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    case 230400:
      return B230400;
    default:
      return std::nullopt;
  }
}

// What a fatal signal must put back, kept where the signal policy finds it.
static void KeepForFatalSignal(int descriptor) {
  // The fences keep the compiler from moving the fields past the flag a handler reads.
  lineTerminalRestore.changed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  lineTerminalRestore.descriptor = descriptor;
  lineTerminalRestore.settings = posixLine.restoreSettings;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  lineTerminalRestore.changed = 1;
}

static bool HasModemLines(int descriptor) {
  int lines = 0;
  return ioctl(descriptor, TIOCMGET, &lines) == 0;
}

// The terminal's own settings, kept while start-up holds back its signal keys.
struct HeldTerminal {
  bool present = false;
  int descriptor = -1;
  struct termios settings {};
};

// What a descriptor offered as the line is: a socket, or a terminal with its settings now.
struct LineDescriptor {
  bool socket = false;
  bool terminal = false;
  bool ptySlave = false;  // no modem lines to ask for
  struct termios settings {};
};

// Raw 8N1 with the handshake asked for; the rate only on a port of our own. A terminal that
// start-up held is taken from its own settings, which are the ones to put back. A socket or
// pipe has none to set. False, with the line's failure noted, when a terminal's cannot be set:
// a line left cooked would hold every key until Enter.
static bool TakeTerminal(int descriptor, const LineDescriptor& found, const std::string& name,
                         std::int32_t baud, std::int16_t handshake, bool setRate,
                         const HeldTerminal& held) {
  if (!found.terminal) return true;
  struct termios terminal = found.settings;
  if (held.present && held.descriptor == descriptor) terminal = held.settings;
  posixLine.ttyDescriptor = descriptor;
  posixLine.restoreSettings = terminal;
  posixLine.modemLines = !found.ptySlave && HasModemLines(descriptor);
  // On the last close a port with HUPCL drops DTR, which would hang up the caller
  // that the door hands back to the BBS.
  if (posixLine.modemLines) posixLine.restoreSettings.c_cflag &= ~static_cast<tcflag_t>(HUPCL);

  cfmakeraw(&terminal);
  terminal.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  terminal.c_cflag |= CS8 | CREAD;
  terminal.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  if (handshake == 1 || handshake == 3) terminal.c_iflag |= IXON | IXOFF;
  if (handshake == 2 || handshake == 3) terminal.c_cflag |= CRTSCTS;
  terminal.c_cc[VMIN] = 1;
  terminal.c_cc[VTIME] = 0;
  if (setRate && baud != 0) {
    // A rate the port does not know (a modem's 14400, say) leaves the port's own.
    if (std::optional<speed_t> speed = SpeedOfRate(baud)) {
      cfsetispeed(&terminal, *speed);
      cfsetospeed(&terminal, *speed);
    }
  }
  int set;
  do {
    set = tcsetattr(descriptor, TCSANOW, &terminal);
  } while (set != 0 && errno == EINTR);
  if (set != 0) {
    return LineFailure(name +
                       " is a terminal whose settings cannot be set: " + std::strerror(errno));
  }
  posixLine.settingsChanged = true;
  KeepForFatalSignal(descriptor);
  posixLine.watchCarrier = posixLine.modemLines && (terminal.c_cflag & CLOCAL) == 0;
  return true;
}

static bool IsSocket(int descriptor) {
  struct stat status {};
  return fstat(descriptor, &status) == 0 && S_ISSOCK(status.st_mode);
}

static bool WriteTelnetReplies();

void PosixKeepHandBack(std::string_view bytes) {
  int descriptor = serialLine.outDescriptor;
  bool socket = posixLine.outSocket;
  if (!socket && !posixLine.outTerminal) return;
  lineHandBack.armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  lineHandBack.descriptor = descriptor;
  lineHandBack.socket = socket;
  lineHandBack.bytes = bytes.data();
  lineHandBack.size = bytes.size();
  std::atomic_signal_fence(std::memory_order_seq_cst);
  lineHandBack.armed = 1;
}

// A socket line speaks telnet unless the sysop says it is raw TCP. The door's offers go
// out at once: a client the BBS left in line mode needs them, one already in those modes
// lets them pass.
static bool ChooseTelnet() {
  serialLine.telnet = false;
  if (settings.telnet == false || serialLine.kind == LineKind::Device) {
    return true;
  }
  if (!posixLine.inSocket) return true;
  serialLine.telnet = TelnetBegin();
  return serialLine.telnet || LineFailure("has no memory for its telnet session");
}

// A caller is on a terminal, a socket, or a pipe that a BBS hands over. Anything else (a file,
// LORD's own among them, a directory, /dev/null, a descriptor not open) would take the door's
// bytes for a caller's and its end for a hang-up: why it is no line, or nothing, with what it is.
static std::optional<std::string> NoCallersLine(int descriptor, bool pipeAllowed,
                                                LineDescriptor& found) {
  found = {};
  struct stat status {};
  if (fstat(descriptor, &status) != 0) return std::string("is not open");
  found.socket = S_ISSOCK(status.st_mode);
  if (found.socket || (pipeAllowed && S_ISFIFO(status.st_mode))) return std::nullopt;
  found.terminal = S_ISCHR(status.st_mode) && tcgetattr(descriptor, &found.settings) == 0;
  found.ptySlave = found.terminal && major(status.st_rdev) >= UNIX98_PTY_SLAVE_MAJOR &&
                   major(status.st_rdev) < UNIX98_PTY_SLAVE_MAJOR + UNIX98_PTY_MAJOR_COUNT;
  if (found.terminal) return std::nullopt;
  // A terminal whose settings cannot be had (hung up: EIO) would stay cooked for the visit.
  if (S_ISCHR(status.st_mode) && errno != ENOTTY && errno != EINVAL) {
    return std::string("is a terminal whose settings cannot be read: ") + std::strerror(errno);
  }
  if (S_ISREG(status.st_mode)) return std::string("is a regular file");
  if (S_ISDIR(status.st_mode)) return std::string("is a directory");
  return std::string(pipeAllowed ? "is no terminal, socket or pipe" : "is no terminal");
}

static bool OpenDevice(const std::string& path, std::int32_t baud, std::int16_t handshake) {
  int descriptor = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return LineFailure(path + " cannot be opened: " + std::strerror(errno));
  LineDescriptor found;
  if (std::optional<std::string> reason = NoCallersLine(descriptor, false, found)) {
    close(descriptor);
    return LineFailure(path.substr(0, 60) + " " + *reason);
  }
  serialLine.kind = LineKind::Device;
  serialLine.inDescriptor = descriptor;
  serialLine.outDescriptor = descriptor;
  posixLine.ownsDescriptor = true;
  posixLine.outTerminal = true;
  return TakeTerminal(descriptor, found, path.substr(0, 60), baud, handshake, true, HeldTerminal{});
}

// The descriptor HESTRA_LINE names when it is a terminal the door inherits, with its current
// settings, or -1. (A descriptor is a terminal when tcgetattr answers, as isatty asks.)
static int InheritedTerminal(struct termios& current) {
  CallerLine line = ChosenCallerLine();
  if (line.kind == CallerLineKind::Stdio) {
    if (tcgetattr(STDIN_FILENO, &current) == 0) return STDIN_FILENO;
    return tcgetattr(STDOUT_FILENO, &current) == 0 ? STDOUT_FILENO : -1;
  }
  if (line.kind != CallerLineKind::Descriptor) return -1;
  return line.descriptor && tcgetattr(*line.descriptor, &current) == 0 ? *line.descriptor : -1;
}

static void RestoreSettings() {
  if (!posixLine.settingsChanged) return;
  tcsetattr(posixLine.ttyDescriptor, TCSANOW, &posixLine.restoreSettings);
  posixLine.settingsChanged = false;
  ResetLineTerminalRestore();
}

void PosixHoldSignals() {
  if (posixLine.settingsChanged) return;
  struct termios held {};
  int descriptor = InheritedTerminal(held);
  if (descriptor < 0) return;
  posixLine.ttyDescriptor = descriptor;
  posixLine.restoreSettings = held;
  // In the same call: a key typed between the two would be echoed above the first screen.
  held.c_lflag &= ~static_cast<tcflag_t>(ISIG | ECHO | ECHONL);
  tcsetattr(descriptor, TCSANOW, &held);
  posixLine.settingsChanged = true;
  KeepForFatalSignal(descriptor);
}

void PosixRelease() {
  RestoreSettings();
}

static bool OpenChosenLine(std::int16_t port, std::int32_t baud, std::int16_t handshake,
                           const HeldTerminal& held) {
  CallerLine line = ChosenCallerLine();
  switch (line.kind) {
    case CallerLineKind::Stdio: {
      LineDescriptor found[2];
      for (int descriptor : {STDIN_FILENO, STDOUT_FILENO}) {
        if (std::optional<std::string> reason =
                NoCallersLine(descriptor, true, found[descriptor])) {
          return LineFailure(std::string("stdio (standard ") +
                             (descriptor == STDIN_FILENO ? "input" : "output") + ") " + *reason);
        }
      }
      serialLine.kind = LineKind::Stdio;
      serialLine.inDescriptor = STDIN_FILENO;
      serialLine.outDescriptor = STDOUT_FILENO;
      posixLine.inSocket = found[STDIN_FILENO].socket;
      posixLine.outSocket = found[STDOUT_FILENO].socket;
      posixLine.outTerminal = found[STDOUT_FILENO].terminal;
      if (!TakeTerminal(STDIN_FILENO, found[STDIN_FILENO], "stdio (standard input)", baud,
                        handshake, false, held)) {
        return false;
      }
      return posixLine.ttyDescriptor >= 0 ||
             TakeTerminal(STDOUT_FILENO, found[STDOUT_FILENO], "stdio (standard output)", baud,
                          handshake, false, held);
    }
    case CallerLineKind::Descriptor: {
      if (!line.descriptor || fcntl(*line.descriptor, F_GETFD) < 0) {
        return LineFailure(line.text.substr(0, 40) + " is not an open descriptor");
      }
      LineDescriptor found;
      if (std::optional<std::string> reason = NoCallersLine(*line.descriptor, true, found)) {
        return LineFailure(line.text + " " + *reason);
      }
      serialLine.kind = LineKind::Descriptor;
      serialLine.inDescriptor = *line.descriptor;
      serialLine.outDescriptor = *line.descriptor;
      posixLine.inSocket = posixLine.outSocket = found.socket;
      posixLine.outTerminal = found.terminal;
      return TakeTerminal(*line.descriptor, found, line.text, baud, handshake, false, held);
    }
    case CallerLineKind::Device:
      return OpenDevice(line.text, baud, handshake);
    case CallerLineKind::ComPort:
      if (std::optional<std::string> device = ComPortDevice(port)) {
        return OpenDevice(*device, baud, handshake);
      }
      return LineFailure("COM" + std::to_string(port) + " has no device; set HESTRA_LINE");
  }
  return false;
}

bool PosixOpen(std::int16_t port, std::int32_t baud, std::int16_t handshake) {
  // A terminal that start-up held goes raw from there: put back first, it would take a ^C
  // for a signal again for a moment.
  HeldTerminal held{posixLine.settingsChanged, posixLine.ttyDescriptor, posixLine.restoreSettings};
  ResetLineHandBack();
  posixLine = {};
  serialLine.carrierLost = false;
  notedSignals.hangUp = 0;
  serialLine.received.clear();
  serialLine.receivedAt = 0;
  serialLine.unsent.clear();
  bool opened = OpenChosenLine(port, baud, handshake, held);
  if (held.present && posixLine.ttyDescriptor != held.descriptor) {
    tcsetattr(held.descriptor, TCSANOW, &held.settings);
    if (!posixLine.settingsChanged) ResetLineTerminalRestore();
  }
  if (!opened) return false;
  NoteLineSignals();
  if (!ChooseTelnet()) return false;
  serialLine.open = true;
  if (serialLine.telnet && !WriteTelnetReplies()) serialLine.carrierLost = true;
  return true;
}

static bool CarrierPresent() {
  if (notedSignals.hangUp != 0) return false;
  if (!posixLine.watchCarrier) return true;
  int lines = 0;
  if (ioctl(posixLine.ttyDescriptor, TIOCMGET, &lines) != 0) return errno != EIO;
  return (lines & TIOCM_CD) != 0;
}

static bool LineGoneError(int error) {
  return error != EAGAIN && error != EWOULDBLOCK && error != EINTR;
}

// Bytes already read ahead are served first: a caller's burst costs one read, not a
// system call per byte; a lost carrier is seen once they are taken.
bool PosixPoll() {
  std::string& received = serialLine.received;
  bool readable = std::exchange(posixLine.readable, false);
  if (serialLine.receivedAt < received.size()) return notedSignals.hangUp == 0;
  if (!CarrierPresent()) return false;
  if (!readable) {
    struct pollfd watch[2] = {{serialLine.inDescriptor, POLLIN, 0},
                              {serialLine.outDescriptor, POLLOUT, 0}};
    int ready = poll(watch, 2, 0);
    posixLine.writable = ready > 0 && watch[1].revents == POLLOUT;
    if (ready <= 0 || watch[0].revents == 0) return true;
    if ((watch[0].revents & POLLNVAL) != 0) return false;
  }
  received.clear();
  serialLine.receivedAt = 0;
  char bytes[kReadAheadLimit];
  ssize_t count = read(serialLine.inDescriptor, bytes, sizeof bytes);
  if (count > 0) {
    if (!serialLine.telnet) {
      received.append(bytes, static_cast<std::size_t>(count));
      return true;
    }
    return TelnetDecode(std::string_view(bytes, static_cast<std::size_t>(count)), received) &&
           WriteTelnetReplies();
  }
  return count < 0 && !LineGoneError(errno);
}

static bool WriteAll(std::string_view text) {
  std::size_t at = 0;
  std::int64_t lastTaken = MonotonicMillis();
  bool roomSeen = std::exchange(posixLine.writable, false);
  while (at < text.size()) {
    if (notedSignals.endRequest != 0) return true;
    if (!CarrierPresent()) return false;
    if (MonotonicMillis() - lastTaken >= kStalledLimitMillis) {
      serialLine.stalled = true;
      return false;
    }
    // Flow control holds the line full; the wait gives up when the carrier goes.
    int events = roomSeen ? POLLOUT : WaitToWrite(serialLine.outDescriptor, kSendWaitMillis);
    roomSeen = false;
    if (events < 0) return false;
    if (events == 0) continue;
    if ((events & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
    std::size_t piece = std::min(text.size() - at, kWriteChunk);
    ssize_t count = write(serialLine.outDescriptor, text.data() + at, piece);
    if (count > 0) {
      at += static_cast<std::size_t>(count);
      lastTaken = MonotonicMillis();
    } else if (count < 0 && LineGoneError(errno)) {
      return false;
    } else {
      // A pty held by XOFF still polls as writable; a short real wait keeps this from spinning.
      poll(nullptr, 0, kStoppedRetryMillis);
    }
  }
  return true;
}

// Offers and answers to the caller's negotiation go out at once, ahead of kept-back
// text: the caller may be waiting for them.
static bool WriteTelnetReplies() {
  std::string replies = TakeTelnetReplies();
  return replies.empty() || WriteAll(replies);
}

bool PosixFlush() {
  std::string& unsent = serialLine.unsent;
  if (unsent.empty()) return true;
  bool present = WriteAll(unsent);
  unsent.clear();
  return present;
}

// Out of line, so that a piece that fits saves no registers for the flush.
[[gnu::noinline]] static bool SendPastTheLimit(std::string_view text) {
  if (serialLine.unsent.size() + text.size() > kUnsentLimit && !PosixFlush()) return false;
  if (text.size() >= kUnsentLimit) return WriteAll(text);
  serialLine.unsent.append(text);
  return true;
}

bool PosixSend(std::string_view text) {
  std::string& unsent = serialLine.unsent;
  if (text.size() >= kUnsentLimit || unsent.size() + text.size() > kUnsentLimit) {
    return SendPastTheLimit(text);
  }
  unsent.append(text);
  return true;
}

// Closing a descriptor the door shares with the BBS would free its number for reuse;
// /dev/null in its place keeps it taken and the line no longer ours.
static void LetGoOf(int descriptor) {
  int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nothing < 0) {
    close(descriptor);
    return;
  }
  if (nothing != descriptor) {
    dup2(nothing, descriptor);
    close(nothing);
  }
}

void PosixHangUp() {
  if (posixLine.hungUp) return;
  posixLine.hungUp = true;
  ResetLineHandBack();
  if (serialLine.kind == LineKind::Device && posixLine.modemLines) {
    int dtr = TIOCM_DTR;
    if (ioctl(serialLine.outDescriptor, TIOCMBIC, &dtr) == 0) return;
  }
  for (int descriptor : {serialLine.inDescriptor, serialLine.outDescriptor}) {
    if (IsSocket(descriptor)) shutdown(descriptor, SHUT_RDWR);
  }
  RestoreSettings();
  if (serialLine.kind == LineKind::Device) return;  // closed with the rest at the end
  LetGoOf(serialLine.inDescriptor);
  if (serialLine.outDescriptor != serialLine.inDescriptor) LetGoOf(serialLine.outDescriptor);
}

// Queued output goes out at the visit's rate before the port's own settings return;
// a caller who holds the line stopped does not keep the door.
static void DrainOutputBriefly() {
  if (!posixLine.settingsChanged || serialLine.carrierLost || posixLine.hungUp) return;
  for (int waited = 0; waited < kDrainMillis; waited += 10) {
    int queued = 0;
    if (ioctl(posixLine.ttyDescriptor, TIOCOUTQ, &queued) != 0 || queued <= 0) return;
    SleepMillis(10);
  }
}

void PosixClose() {
  ResetLineHandBack();
  DrainOutputBriefly();
  TelnetEnd();
  serialLine.telnet = false;
  RestoreSettings();
  if (posixLine.ownsDescriptor) close(serialLine.inDescriptor);
  RestoreLineSignals();
  posixLine.ownsDescriptor = false;
  serialLine.inDescriptor = -1;
  serialLine.outDescriptor = -1;
}

void PosixLineStirred() {
  posixLine.readable = true;
}

std::int64_t PosixWakeAt() {
  return posixLine.watchCarrier ? MonotonicMillis() + 1000 : -1;
}

}  // namespace hestra
