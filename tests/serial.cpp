// SPDX-License-Identifier: MIT
#include "serial/serial.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <utility>

#include "hestra/terminal.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/settings.hpp"
#include "platform/signals.hpp"
#include "player/error_trap.hpp"
#include "serial/line_posix.hpp"
#include "serial/line_steps.hpp"
#include "serial/telnet.hpp"
#include "term/color_output.hpp"
#include "term/key_input.hpp"
#include "term/termination.hpp"
#include "term/time_limit.hpp"
#include "testing/manual_clock.hpp"
#include "testing/syslog_capture.hpp"
#include "testing/test_line.hpp"
#include "tests/door_process.hpp"
#include "tests/ending_node.hpp"
#include "tests/key_script.hpp"
#include "tests/line_support.hpp"
#include "tests/support.hpp"
#include "visit/startup.hpp"

using namespace hestra;

namespace {

constexpr const char* kCarrierLost = "Carrier Lost!!, Terminating...";

// The run ended with this reason as the last error log line and the record saved.
::testing::AssertionResult EndedSaving(const EndingNode& node, const std::string& reason) {
  std::vector<std::string> log = node.Lines("VELKAR.ERR");
  std::string logged = log.empty() || log.back().size() < 19 ? "" : log.back().substr(19);
  if (logged != reason) return ::testing::AssertionFailure() << "logged \"" << logged << "\"";
  if (!node.SavedWithTimeLeft(doorInfo.timeLeft)) {
    return ::testing::AssertionFailure() << "the record was not saved";
  }
  return ::testing::AssertionSuccess();
}

enum class FarEnd { PtyPort, PtyDescriptor, Socket };

class Line : public ::testing::Test {
 protected:
  void SetUp() override { StartRow(); }
  void TearDown() override {
    SerialClose();
    unsetenv("HESTRA_LINE");
    ReadSettings();
    unsetenv("HESTRA_TELNET");
    ReadSettings();
    unsetenv("HESTRA_CHARSET");
    ReadSettings();
  }

  // The run's start state, on the real backends that HESTRA_LINE chooses.
  static void StartRow() {
    ResetRunState();
    UseRealLine();
  }
  static void UseLine(const std::string& line) {
    setenv("HESTRA_LINE", line.c_str(), 1);
    ReadSettings();
  }
  static void UseSocket(const SocketPair& sockets) {
    UseLine("fd:" + std::to_string(sockets.door));
  }
  // The caller on a pty as a port, on the pty as an inherited descriptor, or on a socket.
  static void UseFarEnd(FarEnd end, const PtyPair& pty, const SocketPair& sockets) {
    if (end == FarEnd::PtyPort) UseLine(pty.slavePath);
    if (end == FarEnd::PtyDescriptor) UseLine("fd:" + std::to_string(pty.slave));
    if (end == FarEnd::Socket) UseSocket(sockets);
  }
  // A socket that carries the bytes as they are, with no telnet offers ahead of them.
  static void UseRawTcp() {
    setenv("HESTRA_TELNET", "off", 1);
    ReadSettings();
  }

  // Opens the line as start-up does, with the carrier watched.
  static std::int16_t Open(std::int32_t baud = 9600, std::int16_t handshake = 0,
                           std::int16_t useFossil = 0, std::int16_t irq = 4) {
    SerialOpen(1, irq, 8, 0, baud, handshake, useFossil);
    SetCarrierWatch(2);
    ArmCarrierLoss();
    return irq;
  }

  // What the caller sent, as the door reads it, waiting briefly on the real line: up to
  // count bytes, or until quietPolls looks of 10 ms find nothing new.
  static std::string DoorReceives(std::size_t count, int quietPolls = 100) {
    std::string bytes;
    for (int quiet = 0; bytes.size() < count && quiet < quietPolls;) {
      if (CharsWaiting() != 0) {
        bytes += static_cast<char>(ReadChar());
        quiet = 0;
        continue;
      }
      struct pollfd watch {
        serialLine.inDescriptor, POLLIN, 0
      };
      if (poll(&watch, 1, 10) == 0) ++quiet;
    }
    return bytes;
  }
};

// A line that was never opened (local mode) carries nothing either way, even with bytes
// kept back and a caller scripted to send and hang up: nothing is read, written or lost.
TEST_F(Line, InLocalModeEveryOperationIsHarmless) {
  for (bool testBackend : {false, true}) {
    SCOPED_TRACE(testBackend ? "the test line" : "the host's line");
    UseRealLine();
    testLine.on = testBackend;
    serialLine.unsent = "kept back";
    testLine.script.push_back(ScriptedInput{"typed", 0, false});
    testLine.script.push_back(ScriptedInput{"", 0, true});
    SetCarrierWatch(2);
    ArmCarrierLoss();
    EXPECT_EQ(CharsWaiting(), 0);
    EXPECT_EQ(ReadChar(), 0);
    SendText("nobody hears this");
    FlushOutput();
    EXPECT_EQ(LineLookAgainAt(), -1);
    SetDtr(0);
    SetDtr(1);
    SerialClose();
    EXPECT_EQ(CharsWaiting(), 0);
    EXPECT_TRUE(testLine.sent.empty());
    EXPECT_FALSE(serialLine.carrierLost);
    EXPECT_EQ(CallerInputDescriptor(), -1);
    ResetTestLine();
  }
}

TEST_F(Line, APortIsRawEightNOneAtTheRateWithItsHandshakeAndComesBackAsItWas) {
  struct Case {
    std::int32_t baud;
    std::int16_t handshake;
    speed_t speed;
    bool xonXoff;
    bool rtsCts;
  };
  const Case cases[] = {
      {9600, 0, B9600, false, false},     {19200, 1, B19200, true, false},
      {38400, 2, B38400, false, true},    {0, 3, B2400, true, true},  // 0 keeps the port's rate
      {14400, 0, B2400, false, false},  // a rate the port does not know keeps its own
      {115200, 0, B115200, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baud);
    PtyPair pty;
    struct termios original = pty.Settings();
    cfsetispeed(&original, B2400);
    cfsetospeed(&original, B2400);
    original.c_cflag |= PARENB;
    ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &original), 0);
    original = pty.Settings();
    UseLine(pty.slavePath);
    UseRealLine();
    Open(c.baud, c.handshake);

    struct termios visit = pty.Settings();
    EXPECT_EQ(cfgetospeed(&visit), c.speed);
    EXPECT_EQ(visit.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(visit.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_EQ(visit.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(visit.c_oflag & OPOST, 0u);
    EXPECT_EQ((visit.c_iflag & IXON) != 0, c.xonXoff);
    EXPECT_EQ((visit.c_iflag & IXOFF) != 0, c.xonXoff);
    EXPECT_EQ((visit.c_cflag & CRTSCTS) != 0, c.rtsCts);

    // Exactly the bytes, both ways: no line-end translation, no echo, NUL and 255 intact.
    const std::string out = std::string("a\nb\r\0\xff\x1b[2J", 10);
    SendText(out);
    FlushOutput();
    EXPECT_EQ(ReadArriving(pty.master, out.size()), out);
    const std::string in = std::string("x\0\xff\r\n\x03", 6);
    ASSERT_TRUE(WriteAll(pty.master, in));
    EXPECT_EQ(DoorReceives(in.size()), in);

    SerialClose();
    EXPECT_TRUE(SameSettings(pty.Settings(), original));
    // Not hung up: the caller and the port still talk after the close.
    ASSERT_TRUE(WriteAll(pty.master, "still here\n"));
    EXPECT_EQ(ReadArriving(pty.slave, 11), "still here\n");
    ASSERT_TRUE(WriteAll(pty.slave, "yes\n"));
    EXPECT_EQ(ReadArriving(pty.master, 17), "still here\r\nyes\r\n");  // echo, then the answer
  }
}

TEST_F(Line, TheFossilAnswerIs1954hForItsRatesOnly) {
  struct Case {
    std::int32_t baud;
    std::int16_t useFossil;
    std::int16_t answer;
  };
  const Case cases[] = {
      {0, 1, 0x1954},    {300, 1, 0x1954},  {1200, 1, 0x1954},  {2400, 1, 0x1954},
      {4800, 1, 0x1954}, {9600, 1, 0x1954}, {19200, 1, 0x1954}, {38400, 1, 0x1954},
      {600, 1, 0},       {14400, 1, 0},     {57600, 1, 0},      {115200, 1, 0},
      {9600, 0, 4},  // no FOSSIL: the interrupt line given stays
  };
  PtyPair pty;
  UseLine(pty.slavePath);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baud);
    UseRealLine();
    EXPECT_EQ(Open(c.baud, 0, c.useFossil, 4), c.answer);
    SerialClose();
  }
}

enum class Step { CharsWaiting, Flush };

TEST_F(Line, TheFarEndClosingEndsTheVisitAtTheNextStep) {
  for (FarEnd end : {FarEnd::PtyPort, FarEnd::PtyDescriptor, FarEnd::Socket}) {
    for (Step step : {Step::CharsWaiting, Step::Flush}) {
      SCOPED_TRACE(static_cast<int>(end) * 10 + static_cast<int>(step));
      StartRow();
      EndingNode node;
      PtyPair pty;
      SocketPair sockets;
      UseFarEnd(end, pty, sockets);
      Open();
      SendText("hello");
      EXPECT_EQ(CharsWaiting(), 0);
      pty.CloseMaster();
      sockets.CloseCaller();
      // Output is kept for the next flush, which is where the loss shows.
      if (step == Step::Flush) {
        EXPECT_FALSE(EndsTheVisit([] { SendToCaller("anyone there?"); }));
      }
      EXPECT_TRUE(EndsTheVisit([&] {
        if (step == Step::CharsWaiting) CallerBytesWaiting();
        if (step == Step::Flush) FlushToCaller();
      }));
      EXPECT_FALSE(serialLine.open);
      EXPECT_TRUE(EndedSaving(node, kCarrierLost));
    }
  }
}

TEST_F(Line, HangUpAndBrokenPipeSignalsBecomeCarrierLoss) {
  for (int signal : {SIGHUP, SIGPIPE}) {
    SCOPED_TRACE(signal);
    StartRow();
    EndingNode node;
    SocketPair sockets;
    UseSocket(sockets);
    Open();
    raise(signal);  // noted only: the door is still here
    EXPECT_TRUE(EndsTheVisit([] { CallerBytesWaiting(); }));
    EXPECT_TRUE(EndedSaving(node, kCarrierLost));
  }
}

TEST_F(Line, SigtermEndsTheVisitOnceTheLineIsArmed) {
  EndingNode node;
  SocketPair sockets;
  UseSocket(sockets);
  std::int16_t irq = 0;
  SerialOpen(1, irq, 8, 0, 9600, 0, 0);
  raise(SIGTERM);
  EXPECT_FALSE(EndsTheVisit([] { CallerBytesWaiting(); }));  // the record is not ready yet
  SetCarrierWatch(2);
  ArmCarrierLoss();
  EXPECT_TRUE(EndsTheVisit([] { CallerBytesWaiting(); }));
  EXPECT_TRUE(EndedSaving(node, "Terminated by the BBS (SIGTERM), Terminating..."));
}

TEST_F(Line, SigtermOnTheTestLineEndsTheVisitAtTheNextSend) {
  ResetRunState();
  EndingNode node;
  ArmCarrierLoss();
  notedSignals.endRequest = SIGTERM;
  EXPECT_TRUE(EndsTheVisit([] { SendToCaller("x"); }));
  EXPECT_TRUE(EndedSaving(node, "Terminated by the BBS (SIGTERM), Terminating..."));
}

// Runs a step in a child whose stdin and stdout are `descriptor` while `callerSide`
// plays the caller here; returns the child's exit status. The child is made before any
// thread: a fork copies only its own thread, and a lock another one held stays held.
int InChildOnStdio(int descriptor, const std::function<int()>& step,
                   const std::function<void(pid_t)>& callerSide = {}, bool parentLetsGo = false) {
  pid_t child = fork();
  if (child == 0) {
    dup2(descriptor, STDIN_FILENO);
    dup2(descriptor, STDOUT_FILENO);
    close_range(3, ~0U, 0);  // the caller's end too: only the caller may close it
    setenv("HESTRA_LINE", "stdio", 1);
    ReadSettings();
    _exit(step());
  }
  if (parentLetsGo) close(descriptor);
  if (callerSide) callerSide(child);
  std::string stuck;
  int status = WaitForChild(child, 30000, stuck);
  EXPECT_NE(status, -1) << "the child did not end: " << stuck;
  return status;
}

// The child's own wait for the caller's bytes.
std::string ChildReceives(std::size_t count) {
  std::string bytes;
  for (int tries = 0; bytes.size() < count && tries < 200; ++tries) {
    while (bytes.size() < count && CharsWaiting() != 0) bytes += static_cast<char>(ReadChar());
    struct pollfd watch {
      STDIN_FILENO, POLLIN, 0
    };
    poll(&watch, 1, 10);
  }
  return bytes;
}

constexpr int kCarrierLostInChild = 7;

// Start-up holds back the terminal's signal keys and its echo; the open makes it raw from there,
// and what goes back at the close, or when the open fails, is the terminal's own setting.
TEST_F(Line, ATerminalHeldAtTheStartGoesBackAsItWas) {
  for (bool opens : {true, false}) {
    SCOPED_TRACE(opens ? "the line opens" : "the open fails");
    StartRow();
    PtyPair pty;
    const struct termios original = pty.Settings();
    ASSERT_NE(original.c_lflag & ISIG, 0u);
    UseLine("fd:" + std::to_string(pty.slave));
    HoldLineSignals();
    EXPECT_EQ(pty.Settings().c_lflag & (ISIG | ECHO | ECHONL), 0u);
    if (!opens) UseLine("fd:999");
    std::int16_t irq = 0;
    EXPECT_EQ(SerialOpen(1, irq, 8, 0, 9600, 0, 0), opens);
    if (opens) {
      EXPECT_EQ(pty.Settings().c_lflag & (ICANON | ECHO | ISIG), 0u);
      SerialClose();
    }
    EXPECT_TRUE(SameSettings(pty.Settings(), original));
    EXPECT_EQ(lineTerminalRestore.changed, 0);
  }
}

TEST_F(Line, StdioOnATerminalIsRawForTheVisitAndRestored) {
  PtyPair pty;
  struct termios original = pty.Settings();
  int caller = pty.master;
  auto callerSide = [&](pid_t) {
    EXPECT_EQ(ReadArriving(caller, 5, 2000), "ready");
    struct termios visit = pty.Settings();
    EXPECT_EQ(visit.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(visit.c_oflag & OPOST, 0u);
    WriteAll(caller, "q");
    EXPECT_EQ(ReadArriving(caller, 3, 2000), "q\n!");  // no CR added to the line feed
    EXPECT_EQ(ReadArriving(caller, 6, 2000), "closed");
    EXPECT_TRUE(SameSettings(pty.Settings(), original));
    WriteAll(caller, "go\n");
    EXPECT_EQ(ReadArriving(caller, 4, 2000), "go\r\n");  // the terminal's own echo is back
    EXPECT_EQ(ReadArriving(caller, 5, 2000), "again");
    pty.CloseMaster();
  };
  int status = InChildOnStdio(
      pty.slave,
      [] {
        Open();
        SendText("ready");
        FlushOutput();
        SendText(ChildReceives(1) + "\n!");
        SerialClose();
        if (write(STDOUT_FILENO, "closed", 6) != 6) return 1;
        char line[8];
        if (read(STDIN_FILENO, line, sizeof line) <= 0) return 2;
        Open();
        SendText("again");
        FlushOutput();
        SerialClose();
        return 0;
      },
      callerSide);
  EXPECT_EQ(status, 0);
}

// The door sees the caller go whether it is waiting for a key or sending.
TEST_F(Line, StdioOnATerminalOrASocketSeesTheCallerGo) {
  UseRawTcp();
  struct Case {
    const char* name;
    bool pty;
    bool sending;
  };
  const Case cases[] = {
      {"pty, waiting for a key", true, false},
      {"pty, sending", true, true},
      {"socket, waiting for a key", false, false},
      {"socket, sending", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EndingNode node;
    PtyPair pty;
    SocketPair sockets;
    int caller = c.pty ? pty.master : sockets.caller;
    auto callerSide = [&](pid_t) {
      EXPECT_EQ(ReadArriving(caller, 5, 2000), "ready");
      pty.CloseMaster();
      sockets.CloseCaller();
    };
    bool sending = c.sending;
    int status = InChildOnStdio(
        c.pty ? pty.slave : sockets.door,
        [sending] {
          Open();
          SendText("ready");
          FlushOutput();
          try {
            for (int tries = 0; tries < 300; ++tries) {
              if (sending) {
                SendToCaller(".");
                FlushToCaller();
              } else {
                CallerBytesWaiting();
              }
              poll(nullptr, 0, 10);
            }
          } catch (const ProcessExit&) {
            return kCarrierLostInChild;
          }
          return 3;
        },
        callerSide);
    EXPECT_EQ(status, kCarrierLostInChild);
    EXPECT_TRUE(EndedSaving(node, kCarrierLost));
  }
}

TEST_F(Line, DroppingDtrHangsUpTheCaller) {
  // On a socket: shut down, so the caller sees the end at once.
  {
    UseRawTcp();
    SocketPair sockets;
    UseSocket(sockets);
    Open();
    SetDtr(0);
    char byte = 0;
    EXPECT_EQ(read(sockets.caller, &byte, 1), 0);
    SerialClose();
  }
  unsetenv("HESTRA_TELNET");
  ReadSettings();
  // On stdio over a terminal: the door lets go of it, so the caller's side sees the end
  // while the door still runs: the door waits for the caller's word that it has.
  PtyPair pty;
  pty.CloseSlave();
  int slave = open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  auto callerSide = [&](pid_t door) {
    EXPECT_EQ(ReadArriving(pty.master, 3, 2000), "bye");
    struct pollfd end {
      pty.master, POLLIN, 0
    };
    if (poll(&end, 1, 10000) == 1 && (end.revents & POLLHUP) != 0) kill(door, SIGUSR1);
  };
  int status = InChildOnStdio(
      slave,
      [] {
        sigset_t word;
        sigemptyset(&word);
        sigaddset(&word, SIGUSR1);
        sigprocmask(SIG_BLOCK, &word, nullptr);
        Open();
        SendText("bye");
        SetDtr(0);
        struct stat in {
        }, null{};
        stat("/dev/null", &null);
        fstat(STDIN_FILENO, &in);
        struct timespec limit {
          10, 0
        };
        if (sigtimedwait(&word, nullptr, &limit) != SIGUSR1) return 2;
        return in.st_rdev == null.st_rdev ? 0 : 1;
      },
      callerSide, true);
  EXPECT_EQ(status, 0) << "2: the caller saw no end while the door ran";
}

TEST_F(Line, AFloodOfAnyBytesArrivesWholeWithABoundedReadAhead) {
  UseRawTcp();
  SocketPair sockets;
  UseSocket(sockets);
  Open();
  std::string flood(1 << 20, '\0');
  std::mt19937 random(5);
  for (std::size_t at = 0; at < flood.size(); ++at) {
    flood[at] = static_cast<char>(at % 3 == 0 ? random() : at % 256);
  }
  std::thread callerSide([&] { WriteAll(sockets.caller, flood); });
  std::string got;
  got.reserve(flood.size());
  std::size_t largest = 0;
  for (int quiet = 0; got.size() < flood.size() && quiet < 200;) {
    if (CharsWaiting() == 0) {
      struct pollfd watch {
        sockets.door, POLLIN, 0
      };
      if (poll(&watch, 1, 10) == 0) ++quiet;
      continue;
    }
    while (CharsWaiting() != 0) got += static_cast<char>(ReadChar());
    largest = std::max(largest, serialLine.received.capacity());
  }
  callerSide.join();
  EXPECT_TRUE(got == flood);
  EXPECT_LE(largest, 2 * kReadAheadLimit);
}

TEST_F(Line, SendingWaitsWhileTheLineIsFullAndGivesUpWhenTheCallerGoes) {
  UseRawTcp();
  for (bool callerStays : {true, false}) {
    SCOPED_TRACE(callerStays);
    StartRow();
    EndingNode node;
    SocketPair sockets;
    UseSocket(sockets);
    Open();
    // A caller who takes it all may be slow to run: the real clock's three minutes wait for it.
    if (callerStays) ResetManualClock();
    const std::string screens(4 << 20, 'x');  // far more than the socket holds
    std::string arrived;
    std::thread callerSide([&] {
      arrived = ReadArriving(sockets.caller, callerStays ? screens.size() : 65536, 2000);
      if (!callerStays) sockets.CloseCaller();
    });
    bool ended = EndsTheVisit([&] { SendToCaller(screens); });
    callerSide.join();
    EXPECT_EQ(ended, !callerStays);
    if (!callerStays) {
      EXPECT_TRUE(EndedSaving(node, kCarrierLost));
    }
    if (callerStays) {
      EXPECT_TRUE(arrived == screens);
    }
  }
}

// A socket peer that takes no byte for three minutes is gone: it cannot hold the node
// for ever.
TEST_F(Line, ACallerWhoTakesNothingForThreeMinutesIsGone) {
  UseRawTcp();
  EndingNode node;
  SocketPair sockets;
  UseSocket(sockets);
  Open();
  SetManualClock(2026, 12, 22, 12, 0, 0);
  doorInfo.timeLeft = 60;
  UpdateTimeLeft(doorInfo.timeLeft);  // as the key wait counts it
  std::int64_t start = MonotonicMillis();
  EXPECT_TRUE(EndsTheVisit([&] { SendToCaller(std::string(4 << 20, 'x')); }));
  EXPECT_GE(MonotonicMillis() - start, 3 * 60 * 1000);
  EXPECT_LT(MonotonicMillis() - start, 3 * 60 * 1000 + 2000);
  EXPECT_EQ(doorInfo.timeLeft, 57) << "the three minutes are charged";
  EXPECT_TRUE(EndedSaving(node, "Caller took nothing for 3 minutes!!, Terminating..."));
}

// Each byte taken starts the three minutes again: a caller who takes what the line holds
// every 80 seconds is slow, not gone, however long the send then takes.
TEST_F(Line, ACallerWhoKeepsTakingSlowlyIsNotGone) {
  UseRawTcp();
  EndingNode node;
  SocketPair sockets;
  UseSocket(sockets);
  Open();
  SetManualClock(2026, 12, 22, 12, 0, 0);
  const std::int64_t start = MonotonicMillis();
  std::int64_t lastTaken = start;
  std::string arrived;
  manualClock.afterFullWait = [&] {
    if (manualClock.millis - lastTaken < 80 * 1000) return;
    lastTaken = manualClock.millis;
    char buffer[65536];
    for (ssize_t got; (got = recv(sockets.caller, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) {
      arrived.append(buffer, static_cast<std::size_t>(got));
    }
  };
  const std::string screens(4 << 20, 'x');  // far more than the socket holds
  EXPECT_FALSE(EndsTheVisit([&] { SendToCaller(screens); }));
  manualClock.afterFullWait = nullptr;
  EXPECT_GT(MonotonicMillis() - start, 3 * 60 * 1000) << "the send was over within the limit";
  arrived += ReadArriving(sockets.caller, screens.size() - arrived.size());
  EXPECT_TRUE(arrived == screens);
}

TEST_F(Line, XoffHoldsTheDoorsOutputUntilXon) {
  PtyPair pty;
  UseLine(pty.slavePath);
  Open(9600, 1);
  ResetManualClock();  // the held send waits on the real clock
  // The byte after ^S reaches the door's input once ^S has stopped its output.
  ASSERT_TRUE(WriteAll(pty.master, "\x13."));
  struct pollfd stopped {
    pty.slave, POLLIN, 0
  };
  ASSERT_EQ(poll(&stopped, 1, 10000), 1);
  auto start = std::chrono::steady_clock::now();  // before the caller's 60 ms begin
  std::thread callerSide([&] {
    poll(nullptr, 0, 60);
    WriteAll(pty.master, "\x11");
  });
  SendText(std::string(8192, 'h'));
  FlushOutput();
  auto held = std::chrono::steady_clock::now() - start;
  callerSide.join();
  EXPECT_GE(held, std::chrono::milliseconds(40));
  EXPECT_EQ(ReadArriving(pty.master, 8192).size(), 8192u);
}

// What the caller has, read without waiting: the door's writes are done when it looks.
std::string ArrivedSoFar(int descriptor) {
  std::string bytes;
  char buffer[65536];
  for (ssize_t got; (got = recv(descriptor, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

enum class Then { Nothing, Flush, LookForInput, Close };

TEST_F(Line, OutputIsKeptForTheNextWaitAndNeverBeyondItsLimit) {
  UseRawTcp();
  const std::string big(kUnsentLimit + 1, 'B');
  const std::string fill(kUnsentLimit - 2, 'f');
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    Then then;
    std::string arrivedBefore;  // once the pieces are sent
    std::string arrivedAfter;   // once `then` is done too
  };
  const Case cases[] = {
      {"kept", {"\x1b[1;36m", "Ask", "\r\n"}, Then::Nothing, "", ""},
      {"flushed", {"\x1b[1;36m", "Ask", "\r\n"}, Then::Flush, "", "\x1b[1;36mAsk\r\n"},
      // The key wait throws away what came before its prompt was seen.
      {"kept past a look", {"Press a key ..."}, Then::LookForInput, "", ""},
      {"before the close", {"bye"}, Then::Close, "", "bye"},
      {"full", {fill, "xyz"}, Then::Flush, fill, "xyz"},
      {"exactly full", {fill, "xy"}, Then::Nothing, "", ""},
      {"larger than the limit", {"a", big, "c"}, Then::Flush, "a" + big, "c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseRealLine();
    SocketPair sockets;
    UseSocket(sockets);
    Open();
    std::size_t mostKept = 0;
    for (const std::string& piece : c.pieces) {
      SendText(piece);
      mostKept = std::max(mostKept, serialLine.unsent.size());
    }
    EXPECT_LE(mostKept, kUnsentLimit);
    EXPECT_EQ(ArrivedSoFar(sockets.caller), c.arrivedBefore);
    if (c.then == Then::Flush) FlushOutput();
    if (c.then == Then::LookForInput) {
      EXPECT_EQ(CharsWaiting(), 0);
    }
    if (c.then == Then::Close) SerialClose();
    EXPECT_EQ(ArrivedSoFar(sockets.caller), c.arrivedAfter);
    SerialClose();
  }
}

TEST_F(Line, AHangUpSignalWhileOutputIsKeptShowsAtTheFlush) {
  UseRawTcp();
  EndingNode node;
  SocketPair sockets;
  UseSocket(sockets);
  Open();
  raise(SIGHUP);
  EXPECT_FALSE(EndsTheVisit([] { SendToCaller("kept"); }));
  EXPECT_TRUE(EndsTheVisit([] { FlushToCaller(); }));
  EXPECT_TRUE(EndedSaving(node, kCarrierLost));
  EXPECT_EQ(ArrivedSoFar(sockets.caller), "");
}

// A pty or a socket raises an event when the caller goes; only a port's modem lines
// would need the key wait to look each second.
TEST_F(Line, APtyOrSocketLineIsLookedAtOnlyWhenItStirs) {
  for (FarEnd end : {FarEnd::PtyPort, FarEnd::PtyDescriptor, FarEnd::Socket}) {
    SCOPED_TRACE(static_cast<int>(end));
    UseRealLine();
    PtyPair pty;
    SocketPair sockets;
    UseFarEnd(end, pty, sockets);
    Open();
    EXPECT_EQ(LineLookAgainAt(), -1);
    SerialClose();
  }
  ResetRunState();
  EXPECT_EQ(LineLookAgainAt(), -1);
  CallerSendsAfter(2500, "a");
  EXPECT_EQ(LineLookAgainAt(), MonotonicMillis() + 2500);
}

// The handlers only take note, so a note taken just before the wait must keep it
// from sleeping to the next minute.
TEST_F(Line, ASignalNotedBeforeTheKeyWaitEndsItAtOnce) {
  for (int signal : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(signal);
    UseRealLine();
    SocketPair sockets;
    UseSocket(sockets);
    std::int16_t irq = 0;
    SerialOpen(1, irq, 8, 0, 9600, 0, 0);  // not armed: the note is all that happens
    manualClock.on = false;
    // Missed, the note would leave the wait to end at the turn of the minute.
    if (MillisToNextMinute() < 1000) SleepMillis(MillisToNextMinute());
    std::int64_t toTheTurn = MillisToNextMinute();
    raise(signal);
    std::int64_t start = MonotonicMillis();
    WaitForInput(CallerInputDescriptor(), -1);
    EXPECT_LT(MonotonicMillis() - start, toTheTurn);
    EXPECT_EQ(wakeSignal.noted, 0);
    EXPECT_TRUE(notedSignals.hangUp != 0 || notedSignals.endRequest != 0);
    SerialClose();
    ResetRunState();
  }
}

// A handler that runs after the wait's last look at the notes, just before it blocks,
// still ends it: its byte waits in the pipe the wait watches.
TEST_F(Line, ASignalNotedAsTheKeyWaitBeginsEndsItAtOnce) {
  manualClock.on = false;
  WaitForInput(-1, MonotonicMillis());  // the pipe is made at a first wait
  if (MillisToNextMinute() < 1000) SleepMillis(MillisToNextMinute());
  std::int64_t toTheTurn = MillisToNextMinute();
  SocketPair sockets;
  UseSocket(sockets);
  std::int16_t irq = 0;
  SerialOpen(1, irq, 8, 0, 9600, 0, 0);
  raise(SIGTERM);
  wakeSignal.noted = 0;  // as if the wait had looked before the handler ran
  std::int64_t start = MonotonicMillis();
  EXPECT_FALSE(WaitForInput(CallerInputDescriptor(), -1));
  EXPECT_LT(MonotonicMillis() - start, toTheTurn);
  EXPECT_EQ(notedSignals.endRequest, SIGTERM);
  start = MonotonicMillis();
  WaitForInput(-1, start + 50);
  EXPECT_GE(MonotonicMillis() - start, 50) << "the byte left in the pipe";
  SerialClose();
}

// A telnet client ends a line with CR LF or CR NUL: one Enter, however the reads split it.
TEST(Telnet, ALineEndIsOneEnter) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::string keys;
  };
  const Case cases[] = {
      {"CR LF", {"a\r\nb"}, "a\rb"},
      {"CR NUL", {std::string("a\r\0b", 4)}, "a\rb"},
      {"CR, then NUL in the next read", {"a\r", std::string("\0b", 2)}, "a\rb"},
      {"two CR NULs", {std::string("\r\0\r\0", 4)}, "\r\r"},
      {"a NUL after no CR", {std::string("a\0", 2)}, std::string("a\0", 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetRunState();
    ASSERT_TRUE(TelnetBegin());
    std::string keys;
    for (const std::string& read : c.reads) EXPECT_TRUE(TelnetDecode(read, keys));
    EXPECT_EQ(keys, c.keys);
  }
  TelnetEnd();
}

// WILL ECHO, WILL SGA, WILL BINARY, DO BINARY.
const std::string kTelnetOffers("\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00", 12);

TEST_F(Line, ASocketSpeaksTelnetAndNoCommandIsAKey) {
  struct Case {
    std::string name;
    std::vector<std::string> writes;  // the caller's writes, one after another
    std::string keys;                 // what the key reading gets
    std::string answered;             // what the door answers beyond its offers
  };
  const std::string naws90x30 = std::string("\xff\xfa\x1f\x00\x5a\x00\x1e\xff\xf0", 9);
  const Case cases[] = {
      {"a window size", {naws90x30 + "y"}, "y", ""},
      {"a window size split", {naws90x30.substr(0, 4), naws90x30.substr(4) + "y"}, "y", ""},
      {"NOPs",
       {"\xff\xf1"
        "x\xff\xf1",
        "\xff\xf1"},
       "x",
       ""},
      {"are you there", {"\xff\xf6q"}, "q", ""},
      {"agreement", {"\xff\xfd\x01\xff\xfd\x03\xff\xfd\x00\xff\xfb\x00"}, "", ""},
      {"the window offered", {"\xff\xfb\x1f"}, "", "\xff\xfd\x1f"},
      {"an option refused", {"\xff\xfd\x18\xff\xfb\x27"}, "", "\xff\xfc\x18\xff\xfe\x27"},
      {"CR LF", {"a\r\nb"}, "a\rb", ""},
      {"CR NUL", {std::string("a\r\0b", 4)}, "a\rb", ""},
      {"CR, then LF in the next write", {"a\r", "\nb"}, "a\rb", ""},
      {"a lone LF", {"\n"}, "\n", ""},
      {"data 255",
       {"Gwen\xff\xff"
        "dolyn"},
       "Gwen\xff"
       "dolyn",
       ""},
      // libtelnet keeps 16 KB of one and would hand on the rest as data.
      {"a long subnegotiation", {"\xff\xfa\x27" + std::string(16390, 'y') + "\xff\xf0k"}, "k", ""},
      {"a long one split",
       {"\xff\xfa\x1f" + std::string(9000, 'y'), std::string(9000, 'y') + "\xff\xf0k"},
       "k",
       ""},
      {"IAC IAC inside one", {"\xff\xfa\x27y\xff\xffy\xff\xf0k"}, "k", ""},
      {"one broken off by another command", {"\xff\xfa\x1f\x01\xff\xf1x"}, "x", ""},
      {"MCCP the door never offered", {"\xff\xfa\x56\xff\xf0k", "\xff\xfb\x56m"}, "km", ""},
      {"a window size after a long one",
       {"\xff\xfa\x27" + std::string(20000, 'y') + "\xff\xf0", naws90x30 + "y"},
       "y",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartRow();
    SocketPair sockets;
    UseSocket(sockets);
    Open();
    ASSERT_TRUE(serialLine.telnet);
    EXPECT_EQ(ReadArriving(sockets.caller, 12, 2000), kTelnetOffers);
    std::string keys;
    for (const std::string& bytes : c.writes) {
      ASSERT_TRUE(WriteAll(sockets.caller, bytes));
      // Telnet commands give fewer keys than bytes, and the bytes are already on the
      // socket: a short quiet means all of them are read.
      keys += DoorReceives(bytes.size(), 10);
    }
    EXPECT_EQ(keys, c.keys);
    if (!c.answered.empty()) {
      EXPECT_EQ(ReadArriving(sockets.caller, c.answered.size(), 2000), c.answered);
    }
    if (c.writes.back().starts_with(naws90x30.substr(0, 4)) ||
        c.writes[0].starts_with(naws90x30.substr(0, 4))) {
      EXPECT_EQ(serialLine.callerColumns, 90);
      EXPECT_EQ(serialLine.callerRows, 30);
    }
    SerialClose();
  }
}

TEST_F(Line, OnATelnetSocketADataByte255GoesOutDoubled) {
  SocketPair sockets;
  UseSocket(sockets);
  Open();
  const std::string name = std::string("Gwen\xff") + "dolyn";
  SendText(name);
  FlushOutput();
  EXPECT_EQ(ReadArriving(sockets.caller, 12 + 11, 2000),
            kTelnetOffers + std::string("Gwen\xff\xff") + "dolyn");
}

// inetd style: the socket on stdin and stdout.
TEST_F(Line, StdioOnASocketSpeaksTelnet) {
  SocketPair sockets;
  const std::string sizeThenKey("\xff\xfa\x1f\x00\x64\x00\x28\xff\xf0y", 10);
  ASSERT_TRUE(WriteAll(sockets.caller, sizeThenKey));
  int status = InChildOnStdio(sockets.door, [] {
    Open();
    if (!serialLine.telnet || ChildReceives(1) != "y") return 1;
    return serialLine.callerColumns == 100 && serialLine.callerRows == 40 ? 0 : 2;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadArriving(sockets.caller, 12, 2000), kTelnetOffers);
}

TEST_F(Line, ARawTcpLineOrAPtySpeaksNoTelnet) {
  {
    SocketPair sockets;
    UseSocket(sockets);
    UseRawTcp();
    Open();
    EXPECT_FALSE(serialLine.telnet);
    SendText("\xff");
    FlushOutput();
    EXPECT_EQ(ReadArriving(sockets.caller, 2, 200), "\xff");
    SerialClose();
  }
  unsetenv("HESTRA_TELNET");
  ReadSettings();
  PtyPair pty;
  UseLine("fd:" + std::to_string(pty.slave));
  Open();
  EXPECT_FALSE(serialLine.telnet);
  SendText("\xff");
  FlushOutput();
  EXPECT_EQ(ReadArriving(pty.master, 2, 200), "\xff");
}

TEST_F(Line, TheCharsetSendsCp437AsStoredOrAsItsUtf8Glyphs) {
  struct Case {
    const char* charset;  // nullptr: unset
    std::string sent;
    std::string carried;
  };
  const Case cases[] = {
      {nullptr,
       "Ren\x82"
       "e \xae"
       "Sword\xaf \xff",
       "Ren\x82"
       "e \xae"
       "Sword\xaf \xff"},
      {"cp437", "\xb3\xc4\xda", "\xb3\xc4\xda"},
      {"utf8",
       "Ren\x82"
       "e \xae"
       "Sword\xaf",
       "Ren\xc3\xa9"
       "e \xc2\xab"
       "Sword\xc2\xbb"},
      {"utf8", "\xb3\xc4\xda\xdb", "\xe2\x94\x82\xe2\x94\x80\xe2\x94\x8c\xe2\x96\x88"},
      {"utf8", "\xff\x80\x1b[0;36m\r\n", "\xc2\xa0\xc3\x87\x1b[0;36m\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset != nullptr ? c.charset : "unset");
    ResetRunState();
    if (c.charset != nullptr) {
      setenv("HESTRA_CHARSET", c.charset, 1);
      ReadSettings();
    } else {
      unsetenv("HESTRA_CHARSET");
      ReadSettings();
    }
    Open();
    SendText(c.sent);
    EXPECT_EQ(SentText(), c.carried);
  }
  // On a telnet socket the UTF-8 goes out whole: it never holds a byte 255.
  setenv("HESTRA_CHARSET", "utf8", 1);
  ReadSettings();
  StartRow();
  SocketPair sockets;
  UseSocket(sockets);
  Open();
  SendText("\xff\x82");
  FlushOutput();
  EXPECT_EQ(ReadArriving(sockets.caller, 12 + 4, 2000), kTelnetOffers + "\xc2\xa0\xc3\xa9");
}

// The start's open of the port ends the run with this one log line.
::testing::AssertionResult TheOpenEndsTheRunWith(const EndingNode& node, std::int16_t port,
                                                 const std::string& logged) {
  doorInfo.comPort = port;
  doorInfo.baud = 9600;
  if (!EndsTheVisit([] { OpenComPort(); })) return ::testing::AssertionFailure() << "it went on";
  std::vector<std::string> log = node.Lines("VELKAR.ERR");
  if (log.size() != 1) return ::testing::AssertionFailure() << log.size() << " log lines";
  if (log[0].substr(19) != logged) return ::testing::AssertionFailure() << "logged " << log[0];
  return ::testing::AssertionSuccess();
}

TEST_F(Line, AnUnknownLineSettingEndsTheRunWithItsName) {
  struct Case {
    const char* variable;
    const char* value;
    std::string logged;
  };
  const Case cases[] = {
      {"HESTRA_CHARSET", "latin1", "HESTRA_CHARSET must be cp437 or utf8, Terminating..."},
      {"HESTRA_CHARSET", "UTF-8", "HESTRA_CHARSET must be cp437 or utf8, Terminating..."},
      {"HESTRA_TELNET", "no", "HESTRA_TELNET must be on or off, Terminating..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    StartRow();
    EndingNode node;
    SocketPair sockets;
    UseSocket(sockets);
    setenv(c.variable, c.value, 1);
    ReadSettings();
    EXPECT_TRUE(TheOpenEndsTheRunWith(node, 1, c.logged));
    unsetenv(c.variable);
    ReadSettings();
  }
}

enum class WaitStep { KeyWait, PressAKey, More, Termination, FileRetry, ReturnToLord };

void TakeWaitStep(WaitStep step) {
  switch (step) {
    case WaitStep::KeyWait:
      GetKey(doorInfo.lastKey);
      break;
    case WaitStep::PressAKey:
      PressAKey();
      break;
    case WaitStep::More:
      MorePrompt();
      break;
    case WaitStep::Termination:
      TerminateDoor("Program error #57, Terminating...", 0);
      break;
    case WaitStep::FileRetry:
      ErrorTrap(70);
      break;
    case WaitStep::ReturnToLord:
      LocalKeyAfter(kSecond, std::string("\0=", 2));
      GetKey(doorInfo.lastKey);
      break;
  }
}

// Whatever the door waits for, a pause or a key, the caller has first been sent all
// that came before it.
TEST_F(Line, NoPauseOrKeyWaitBeginsWithOutputKeptBack) {
  struct Case {
    const char* name;
    WaitStep step;
    bool ends;
  };
  const Case cases[] = {
      {"key wait", WaitStep::KeyWait, true},
      {"press a key", WaitStep::PressAKey, true},
      {"more", WaitStep::More, true},
      {"termination", WaitStep::Termination, true},
      {"file retry", WaitStep::FileRetry, false},
      {"return to LORD", WaitStep::ReturnToLord, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartRow();
    EndingNode node;
    SocketPair sockets;
    UseSocket(sockets);
    Open();
    doorInfo.crlf = "\r\n";
    doorInfo.timeLeft = 60;
    PrintText(3, 0, 0, "The tavern is filled with people.", 1);
    EXPECT_EQ(EndsTheVisit([&] { TakeWaitStep(c.step); }), c.ends);
    EXPECT_EQ(testConsole.waitsWithOutputKept, 0);
    EXPECT_NE(ArrivedSoFar(sockets.caller).find("The tavern is filled with people."),
              std::string::npos);
    SerialClose();
  }
}

TEST_F(Line, ALineThatCannotBeOpenedEndsTheRunWithItsReason) {
  struct Case {
    const char* line;  // nullptr: HESTRA_LINE unset
    std::int16_t port;
    std::string logged;
  };
  const Case cases[] = {
      {"fd:abc", 1, "The caller's line fd:abc is not an open descriptor, Terminating..."},
      {"fd:", 1, "The caller's line fd: is not an open descriptor, Terminating..."},
      {"fd:99999999999", 1,
       "The caller's line fd:99999999999 is not an open descriptor, Terminating..."},
      {"fd:987", 1, "The caller's line fd:987 is not an open descriptor, Terminating..."},
      {"/nonexistent/ttyS9", 1,
       "The caller's line /nonexistent/ttyS9 cannot be opened: No such file or directory, "
       "Terminating..."},
      {nullptr, 7, "The caller's line COM7 has no device; set HESTRA_LINE, Terminating..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line != nullptr ? c.line : "unset");
    StartRow();
    EndingNode node;
    if (c.line != nullptr) {
      UseLine(c.line);
    } else {
      unsetenv("HESTRA_LINE");
      ReadSettings();
    }
    EXPECT_TRUE(TheOpenEndsTheRunWith(node, c.port, c.logged));
    EXPECT_FALSE(serialLine.open);
    EXPECT_EQ(node.Read("PLAYER.DAT"), EndingNode::LoadedRecord());  // nothing saved
  }
}

// Only a terminal, a socket or a pipe is a caller's line: the door's bytes written to a file
// named by mistake would overwrite it (LORD's PLAYER.DAT among them), and its end would read
// as a hang-up.
TEST_F(Line, ALineThatIsNoLineIsRefusedAndNothingIsWrittenToIt) {
  struct Case {
    std::string line;  // {dir} the node's directory, {file} a file there, {fd} one open on it
    std::string refusal;
  };
  const Case cases[] = {
      {"{file}", "{file} is a regular file"},
      {"{dir}", "{dir} cannot be opened: Is a directory"},
      {"/dev/null", "/dev/null is no terminal"},
      {"{fifo}", "{fifo} is no terminal"},
      {"fd:{fd}", "fd:{fd} is a regular file"},
      {"fd:{dirfd}", "fd:{dirfd} is a directory"},
      {"fd:{null}", "fd:{null} is no terminal, socket or pipe"},
      {"fd:{hungup}",
       "fd:{hungup} is a terminal whose settings cannot be read: Input/output error"},
  };
  SyslogCapture syslog;
  bool heard = StartSyslogCapture(syslog);
  std::vector<std::string> refused;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    StartRow();
    EndingNode node;
    const std::string file = node.dir + "/OTHER.DAT";
    node.Write("OTHER.DAT", "Olaf's record");
    mkfifo((node.dir + "/fifo").c_str(), 0600);
    int opened = open(file.c_str(), O_RDWR | O_CLOEXEC);
    int directory = open(node.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    // A pty hung up under its holder: its settings answer EIO. Hanging it up needs root.
    int master = -1;
    int hungUp = -1;
    if (c.line == "fd:{hungup}") {
      if (openpty(&master, &hungUp, nullptr, nullptr, nullptr) != 0 ||
          ioctl(hungUp, TIOCVHANGUP) != 0) {
        close(master);
        close(hungUp);
        continue;
      }
    }
    auto filled = [&](std::string text) {
      for (const auto& [name, value] : {std::pair<std::string, std::string>{"{file}", file},
                                        {"{dir}", node.dir},
                                        {"{fifo}", node.dir + "/fifo"},
                                        {"{fd}", std::to_string(opened)},
                                        {"{dirfd}", std::to_string(directory)},
                                        {"{null}", std::to_string(null)},
                                        {"{hungup}", std::to_string(hungUp)}}) {
        for (std::size_t at; (at = text.find(name)) != std::string::npos;)
          text.replace(at, name.size(), value);
      }
      return text;
    };
    UseLine(filled(c.line));
    EXPECT_TRUE(TheOpenEndsTheRunWith(
        node, 1, "The caller's line " + filled(c.refusal) + ", Terminating..."));
    refused.push_back("The caller's line " + filled(c.refusal));
    // Read as they come: the capture's socket holds only a few datagrams.
    if (heard) WaitForSyslogLines(syslog, 2 * refused.size(), 5000);
    EXPECT_FALSE(serialLine.open);
    EXPECT_EQ(node.Read("OTHER.DAT"), "Olaf's record");
    close(opened);
    close(directory);
    close(null);
    if (hungUp >= 0) {
      close(hungUp);
      close(master);
    }
  }
  // The sysop's syslog has each refusal too, beside the log's line.
  if (!heard) GTEST_SKIP() << "no syslog of the test's own: " << syslog.whyNot;
  StopSyslogCapture(syslog);
  for (const std::string& refusal : refused) {
    EXPECT_TRUE(std::any_of(syslog.lines.begin(), syslog.lines.end(), [&](const std::string& line) {
      return line.ends_with(": " + refusal);
    })) << refusal;
  }
}

}  // namespace
