// SPDX-License-Identifier: MIT
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <string_view>

namespace hestra {

// What the caller is on. Chosen once when the port is opened.
enum class LineKind : std::uint8_t {
  None,        // no host line: local mode, or the test library's line in front
  Stdio,       // stdin and stdout
  Descriptor,  // an inherited socket or tty descriptor
  Device,      // a serial port through termios
};

// What the caller's terminal shows bytes 128 to 255 as.
enum class Charset : std::uint8_t {
  Cp437,  // the PC's own: the bytes go as stored
  Utf8,   // each becomes the UTF-8 of its CP437 glyph
};

struct SerialLine {
  LineKind kind = LineKind::None;
  bool open = false;
  std::int16_t carrierWatch = 0;
  bool carrierLost = false;          // the line has seen the caller go
  bool stalled = false;              // or took no byte for the stall limit: gone all the same
  bool carrierHandlerArmed = false;  // the door acts on a loss once it is seen
  std::string failure;               // why the last SerialOpen failed

  Charset charset = Charset::Cp437;
  bool telnet = false;  // a socket line that speaks telnet
  // The caller's window as its telnet client last told it; 0 when never told.
  std::int16_t callerColumns = 0;
  std::int16_t callerRows = 0;

  // Posix backends.
  int inDescriptor = -1;
  int outDescriptor = -1;
  // Read ahead from the descriptor, not yet taken by ReadChar; never more than
  // kReadAheadLimit, so a flood waits in the kernel and its flow control.
  std::string received;
  std::size_t receivedAt = 0;
  // Sent but not yet written: a screen goes out in one write at the next wait.
  std::string unsent;
};

extern SerialLine& serialLine;

constexpr std::size_t kReadAheadLimit = 4096;
// A screen file far larger than a screen is written as it fills this, not held whole.
constexpr std::size_t kUnsentLimit = 16384;

// False when the line cannot be opened; serialLine.failure then says why. The line
// never ends the run itself: a failed open, a lost carrier (carrierLost) and a noted
// end request (notedSignals.endRequest) are the caller's to act on.
bool SerialOpen(std::int16_t port, std::int16_t& irqOrStatus, std::int16_t dataBits,
                std::int16_t parity, std::int32_t baud, std::int16_t handshake,
                std::int16_t useFossil);
// The FOSSIL driver answers 1954h to an open at these rates, 0 at any other.
bool FossilKnowsRate(std::int32_t baud);

// kRaiseCarrierLoss: a lost carrier that CharsWaiting or SendText finds raises the loss.
enum CarrierWatch : std::int16_t { kRaiseCarrierLoss = 2 };

void SetCarrierWatch(std::int16_t mode);
std::int16_t CharsWaiting();
std::int16_t ReadChar();
void SendText(std::string_view text);
// Writes what SendText has kept back. Every wait for the caller or the clock
// comes after one, so no caller waits for bytes still in the door.
void FlushOutput();
void SetDtr(std::int16_t flag);
void SerialClose();

// From now on the door's HandleLineEvents ends the visit once the line sees the caller go.
void ArmCarrierLoss();
// The ending's own last bytes start no other ending.
void DisarmCarrierLoss();
// A local visit has no line, yet the sysop's kill (SIGTERM, SIGINT, SIGQUIT) ends it as the
// BBS's does on a line: saved, with the signal's log line, at the next step.
void ArmLocalEndRequests();

// The first thing a run does: ^C and ^\ typed on the caller's terminal before the
// line is open are keys to come, not signals that would end the door unsaved, and the
// terminal echoes nothing the caller types.
void HoldLineSignals();

// The descriptor the key wait watches for the caller's bytes, or -1.
int CallerInputDescriptor();
// The key wait saw the line stir: the next look reads it without asking first.
void LineStirred();
// Bytes read ahead that ReadChar has not taken yet; the line itself is not asked.
bool CharsReadAhead();
// When the key wait must look at the line again though no byte came (monotonic
// milliseconds), or -1 when the line's own events are enough.
std::int64_t LineLookAgainAt();

// Plain colours, the whole screen to scroll, no origin mode: what the start's set-up of the
// caller's terminal is undone with.
constexpr std::string_view kTerminalHandBack = "\x1b[0m\x1b[r\x1b[?6l";
// From now on a signal that ends the door at once still gives the terminal back.
void HandBackOnFatalSignal();

// Leaves the line's settings as they were before the open, on any way out.
void ReleaseLine();

// The backend behind the operations above: the POSIX line in the door; a test build
// puts its recorded line in front of it. LineOpen answers false with serialLine.failure
// set; LinePoll, LineSend and LineFlush answer false when the caller has gone.
bool LineOpen(std::int16_t port, std::int32_t baud, std::int16_t handshake);
bool LinePoll();
bool LineSend(std::string_view text);
bool LineFlush();
void LineHangUp();
void LineClose();
// When the backend must be looked at again without an event, or -1.
std::int64_t LineWakeAt();
// What the signal policy and the way out need of the backend.
void LineNoteLocalEndSignals();
void LineHoldSignals();
void LineKeepHandBack(std::string_view bytes);
void LineRelease();
void LineMarkStirred();

}  // namespace hestra
