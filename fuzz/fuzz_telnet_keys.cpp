// SPDX-License-Identifier: MIT
// Any bytes from a telnet peer, split at any points and arriving at any times, through the
// telnet decoding and the key reading. The keys are exactly those a plain model of the two
// gives: no byte from inside a telnet command, a subnegotiation (of any length) or an
// escape sequence is ever a key, and no data byte outside them is lost.
//
// Input: pieces of [header][delay][bytes]; the header's low six bits are the length, its
// top bit sends the bytes 300 times over (so a subnegotiation outgrows libtelnet's 16 KB);
// the delay counts 25 ms, around the 50 ms a lone ESC waits. A run stops past 20 KB,
// which is room enough for that and keeps a run short.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/run_state.hpp"
#include "platform/clock.hpp"
#include "serial/serial.hpp"
#include "serial/telnet.hpp"
#include "term/key_input.hpp"
#include "testing/manual_clock.hpp"
#include "testing/test_line.hpp"

using namespace hestra;

namespace {

constexpr unsigned char kIac = 255;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;
constexpr unsigned char kWill = 251;
constexpr unsigned char kDont = 254;
constexpr unsigned char kEscape = 0x1b;

// Telnet's framing as RFC 854 and 855 give it; an IAC inside a subnegotiation that is
// neither IAC SE nor IAC IAC ends it and begins the command it names.
enum class Telnet : std::uint8_t { Data, Command, Option, SubOption, Sub, SubCommand };

// An escape sequence as ECMA-48 gives it: ESC and its intermediates to a final byte, CSI to
// its final byte (the Linux console's "[[" and a letter too), SS2 and SS3 with their
// character, a control string to BEL or ST; the C1 bytes begin them as ESC does, and CAN
// and SUB break any. Once the line is looked at and found quiet 50 ms after a sequence's
// last byte, the sequence is over.
enum class Sequence : std::uint8_t {
  None,
  Escape,
  EscapeIntermediate,
  ControlEntry,
  Control,
  LinuxFunction,
  SingleShift,
  String
};

constexpr std::int64_t kEscapeTime = 50;

struct Model {
  Telnet telnet = Telnet::Data;
  bool afterCarriageReturn = false;
  Sequence sequence = Sequence::None;
  std::int64_t lastByteAt = 0;
  std::string keys;
};

bool Within(unsigned char c, unsigned char low, unsigned char high) {
  return c >= low && c <= high;
}

// True when the byte is a sequence's, which it may end.
bool SequenceByte(Model& m, unsigned char c) {
  using enum Sequence;
  Sequence now = m.sequence;
  auto to = [&m](Sequence next) {
    m.sequence = next;
    return true;
  };
  auto own = [&m] {
    m.sequence = None;
    return false;
  };
  if (c == kEscape) return to(Escape);
  if (Within(c, 0x80, 0x9f)) {
    if (c == 0x9b) return to(ControlEntry);
    if (c == 0x8e || c == 0x8f) return to(SingleShift);
    if (c == 0x90 || c == 0x98 || c == 0x9d || c == 0x9e || c == 0x9f) return to(String);
    return c == 0x9c && now == String ? to(None) : own();
  }
  if (c == 0x18 || c == 0x1a) return own();
  switch (now) {
    case None:
      return false;
    case Escape:
      if (c == '[') return to(ControlEntry);
      if (c == 'N' || c == 'O') return to(SingleShift);
      if (c == 'P' || c == 'X' || c == ']' || c == '^' || c == '_') return to(String);
      if (Within(c, 0x20, 0x2f)) return to(EscapeIntermediate);
      return Within(c, 0x30, 0x7e) ? to(None) : own();
    case EscapeIntermediate:
      if (Within(c, 0x20, 0x2f)) return to(EscapeIntermediate);
      return Within(c, 0x30, 0x7e) ? to(None) : own();
    case ControlEntry:
    case Control:
      if (now == ControlEntry && c == '[') return to(LinuxFunction);
      if (Within(c, 0x20, 0x3f)) return to(Control);
      return Within(c, 0x40, 0x7e) ? to(None) : own();
    case LinuxFunction:
      return Within(c, 0x20, 0x7e) ? to(None) : own();
    case SingleShift:
      if (Within(c, 0x30, 0x3f)) return to(SingleShift);
      return Within(c, 0x20, 0x7e) ? to(None) : own();
    case String:
      return c == 0x07 ? to(None) : to(String);
  }
  return own();
}

void KeyByte(Model& m, unsigned char c, std::int64_t now) {
  if (SequenceByte(m, c)) {
    m.lastByteAt = now;
  } else {
    m.keys += static_cast<char>(c);
  }
}

// The key reading looks at a line with nothing to read.
void LineFoundQuiet(Model& m, std::int64_t now) {
  if (now - m.lastByteAt >= kEscapeTime) m.sequence = Sequence::None;
}

// CR LF and CR NUL from a telnet client are one Enter.
void DataByte(Model& m, unsigned char c, std::int64_t now) {
  if (m.afterCarriageReturn && (c == '\n' || c == '\0')) {
    m.afterCarriageReturn = false;
    return;
  }
  m.afterCarriageReturn = c == '\r';
  KeyByte(m, c, now);
}

void PeerByte(Model& m, unsigned char c, std::int64_t now) {
  switch (m.telnet) {
    case Telnet::Data:
      if (c == kIac) {
        m.telnet = Telnet::Command;
      } else {
        DataByte(m, c, now);
      }
      return;
    case Telnet::Command:
      if (c == kIac) {
        m.telnet = Telnet::Data;
        DataByte(m, c, now);
      } else if (c == kSb) {
        m.telnet = Telnet::SubOption;
      } else {
        m.telnet = c >= kWill && c <= kDont ? Telnet::Option : Telnet::Data;
      }
      return;
    case Telnet::Option:
      m.telnet = Telnet::Data;
      return;
    case Telnet::SubOption:
      m.telnet = Telnet::Sub;
      return;
    case Telnet::Sub:
      if (c == kIac) m.telnet = Telnet::SubCommand;
      return;
    case Telnet::SubCommand:
      if (c == kIac) {
        m.telnet = Telnet::Sub;
      } else if (c == kSe) {
        m.telnet = Telnet::Data;
      } else {
        m.telnet = Telnet::Command;
        PeerByte(m, c, now);
      }
      return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ResetRunState();
  Require(TelnetBegin(), "a telnet session");
  serialLine.telnet = true;
  Model model;
  std::string keys;
  std::size_t total = 0;
  for (std::size_t i = 0; i + 1 < size && total < 20000;) {
    std::size_t length = data[i] & 0x3F;
    std::size_t repeats = (data[i] & 0x80) != 0 ? 300 : 1;
    AdvanceManualClock(data[i + 1] * 25);
    std::string piece(reinterpret_cast<const char*>(data + i + 2), std::min(length, size - i - 2));
    i += 2 + piece.size();
    std::string bytes;
    for (std::size_t n = 0; n < repeats; ++n) bytes += piece;
    total += bytes.size();

    std::int64_t now = MonotonicMillis();
    // As the line reads a socket: decoded as it comes off, then taken by the key reading.
    std::string decoded;
    Require(TelnetDecode(bytes, decoded), "the telnet stream never breaks");
    // With nothing to read, the first look finds the line quiet; else the bytes came now.
    if (decoded.empty()) LineFoundQuiet(model, now);
    for (char c : bytes) PeerByte(model, static_cast<unsigned char>(c), now);
    TakeTelnetReplies();
    testLine.script.push_back(ScriptedInput{decoded, now, false});
    for (;;) {
      std::string key;
      ReadRemoteChar(key);
      if (!key.empty()) {
        keys += key;
      } else if (CharsWaiting() == 0) {
        break;
      }
    }
  }
  Require(keys == model.keys, "the keys are the data outside commands and sequences");
  TelnetEnd();
  return 0;
}
