// SPDX-License-Identifier: MIT
#include "serial/serial.hpp"

#include <cstdlib>
#include <utility>

#include "platform/cp437.hpp"
#include "platform/settings.hpp"
#include "platform/signals.hpp"
#include "serial/line_posix.hpp"
#include "serial/telnet.hpp"

namespace hestra {

bool FossilKnowsRate(std::int32_t baud) {
  switch (baud) {
    case 0:
    case 300:
    case 1200:
    case 2400:
    case 4800:
    case 9600:
    case 19200:
    case 38400:
      return true;
    default:
      return false;
  }
}

static bool ChooseCharset() {
  if (!settings.utf8) {
    serialLine.failure = BadSettingMessage("HESTRA_CHARSET");
    return false;
  }
  serialLine.charset = *settings.utf8 ? Charset::Utf8 : Charset::Cp437;
  return true;
}

// Checked before the line is touched: a setting the sysop mistyped leaves the line as it was.
static bool TelnetSettingKnown() {
  if (settings.telnet) return true;
  serialLine.failure = BadSettingMessage("HESTRA_TELNET");
  return false;
}

bool SerialOpen(std::int16_t port, std::int16_t& irqOrStatus, std::int16_t /*dataBits*/,
                std::int16_t /*parity*/, std::int32_t baud, std::int16_t handshake,
                std::int16_t useFossil) {
  serialLine.failure.clear();
  if (!ChooseCharset() || !TelnetSettingKnown() || !LineOpen(port, baud, handshake)) return false;
  if (useFossil == 1) irqOrStatus = FossilKnowsRate(baud) ? 0x1954 : 0;
  return true;
}

void SetCarrierWatch(std::int16_t mode) {
  serialLine.carrierWatch = mode;
}

void ArmCarrierLoss() {
  serialLine.carrierHandlerArmed = true;
}

void DisarmCarrierLoss() {
  serialLine.carrierHandlerArmed = false;
}

void ArmLocalEndRequests() {
  LineNoteLocalEndSignals();
  serialLine.carrierHandlerArmed = true;
}

void HoldLineSignals() {
  LineHoldSignals();
}

static void WriteUnsent() {
  if (serialLine.carrierLost) {
    serialLine.unsent.clear();
  } else if (!LineFlush()) {
    serialLine.carrierLost = true;
  }
}

std::int16_t CharsWaiting() {
  if (!serialLine.open) return 0;
  if (!serialLine.carrierLost && !LinePoll()) serialLine.carrierLost = true;
  if (serialLine.carrierLost) return 0;
  return serialLine.receivedAt < serialLine.received.size() ? 1 : 0;
}

std::int16_t ReadChar() {
  if (serialLine.receivedAt >= serialLine.received.size()) return 0;
  auto c = static_cast<unsigned char>(serialLine.received[serialLine.receivedAt++]);
  if (serialLine.receivedAt == serialLine.received.size()) {
    serialLine.received.clear();
    serialLine.receivedAt = 0;
  }
  return static_cast<std::int16_t>(c);
}

static void AppendUtf8Text(std::string_view text, std::string& out) {
  for (char c : text) {
    auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      AppendUtf8(Cp437ToUnicode(byte), out);
    }
  }
}

// The door's text as the line carries it: in the caller's character set, then with
// telnet's data byte 255 doubled. Text the line carries as it is is not copied.
static std::string_view EncodedForCaller(std::string_view text, std::string& encoded) {
  if (serialLine.charset == Charset::Utf8) {
    AppendUtf8Text(text, encoded);
    text = encoded;
  }
  if (serialLine.telnet && text.find('\xff') != std::string_view::npos) {
    std::string escaped;
    TelnetEncode(text, escaped);
    encoded = std::move(escaped);
    text = encoded;
  }
  return text;
}

// Out of line, so that text sent as it is saves no registers for the copy.
[[gnu::noinline]] static bool SendEncoded(std::string_view text) {
  std::string encoded;
  return LineSend(EncodedForCaller(text, encoded));
}

void SendText(std::string_view text) {
  SerialLine& line = serialLine;
  if (!line.open || line.carrierLost) return;
  bool asItIs = line.charset == Charset::Cp437 &&
                (!line.telnet || text.find('\xff') == std::string_view::npos);
  if (!(asItIs ? LineSend(text) : SendEncoded(text))) line.carrierLost = true;
}

void FlushOutput() {
  if (!serialLine.open) return;
  WriteUnsent();
}

// The caller gets what was sent before the line goes; a loss seen while writing it
// changes nothing about this end.
void SetDtr(std::int16_t flag) {
  if (!serialLine.open || flag != 0) return;
  WriteUnsent();
  LineHangUp();
  serialLine.carrierLost = true;
}

void SerialClose() {
  if (!serialLine.open) return;
  WriteUnsent();
  LineClose();
  serialLine.open = false;
}

// A line that is gone stays readable (end of file, hang-up): watching it would spin.
int CallerInputDescriptor() {
  return serialLine.open && !serialLine.carrierLost ? serialLine.inDescriptor : -1;
}

void LineStirred() {
  if (serialLine.open) LineMarkStirred();
}

bool CharsReadAhead() {
  return serialLine.receivedAt < serialLine.received.size();
}

// DCD changes raise no event, so a port whose carrier they tell is looked at each second.
std::int64_t LineLookAgainAt() {
  if (!serialLine.open || serialLine.carrierLost) return -1;
  return LineWakeAt();
}

void HandBackOnFatalSignal() {
  if (serialLine.open) LineKeepHandBack(kTerminalHandBack);
}

void ReleaseLine() {
  SerialClose();
  LineRelease();
}

}  // namespace hestra
