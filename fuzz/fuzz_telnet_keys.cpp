// SPDX-License-Identifier: MIT
// Any bytes from a telnet peer, split at any points and arriving at any times, through the
// telnet decoding and the key reading. The keys are exactly those a plain model of the two
// gives: no byte from inside a telnet command, a subnegotiation (of any length) or an
// escape sequence is ever a key, and no data byte outside them is lost.
//
// Input: pieces of [header][delay][bytes]; the header's low six bits are the length, its
// top bit sends the bytes 300 times over (so a subnegotiation outgrows libtelnet's 16 KB);
// the delay counts 25 ms, around the half second a lone ESC waits. A run stops past 20 KB,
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

// An escape sequence: ESC, then "[" or "O" within half a second, parameters and
// intermediates (at most 32), a final byte.
enum class Sequence : std::uint8_t { None, Escape, Body };

struct Model {
  Telnet telnet = Telnet::Data;
  bool afterCarriageReturn = false;
  Sequence sequence = Sequence::None;
  std::int64_t escapeAt = 0;
  std::size_t length = 0;
  std::string keys;
};

void KeyByte(Model& m, unsigned char c, std::int64_t now) {
  if (m.sequence == Sequence::Escape) {
    m.sequence = Sequence::None;
    if ((c == '[' || c == 'O') && now - m.escapeAt < 500) {
      m.sequence = Sequence::Body;
      m.length = 0;
      return;
    }
  } else if (m.sequence == Sequence::Body) {
    m.sequence = Sequence::None;
    if (c >= 0x40 && c <= 0x7e) return;
    if (c >= 0x20 && c <= 0x3f && ++m.length <= 32) {
      m.sequence = Sequence::Body;
      return;
    }
  }
  if (c == kEscape) {
    m.sequence = Sequence::Escape;
    m.escapeAt = now;
    return;
  }
  m.keys += static_cast<char>(c);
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
    for (char c : bytes) PeerByte(model, static_cast<unsigned char>(c), now);
    // As the line reads a socket: decoded as it comes off, then taken by the key reading.
    std::string decoded;
    Require(TelnetDecode(bytes, decoded), "the telnet stream never breaks");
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
