// SPDX-License-Identifier: MIT
#include "serial/telnet.hpp"

#include <libtelnet.h>

#include <cstdint>
#include <string_view>

#include "serial/serial.hpp"

namespace hestra {

namespace {

// Where the caller's stream stands in telnet's framing, as the guard in front of libtelnet
// sees it (the byte after IAC, after IAC WILL/WONT/DO/DONT, after IAC SB, inside a
// subnegotiation, after an IAC inside one).
enum class Framing : std::uint8_t { Data, Command, Option, SubOption, Sub, SubCommand };

// What the session keeps between calls; libtelnet's own state hangs off session.
struct TelnetSession {
  telnet_t* session = nullptr;
  std::string* output = nullptr;  // where libtelnet's bytes for the caller go just now
  std::string* keys = nullptr;    // where the caller's data goes just now
  std::string replies;
  bool afterCarriageReturn = false;
  Framing framing = Framing::Data;
  std::size_t subnegotiationSize = 0;   // the bytes of this one handed to libtelnet
  bool subnegotiationWithheld = false;  // none of this one goes to libtelnet
  // libtelnet gave up on the caller's stream; nothing it hands on after is a key.
  bool broken = false;
};

TelnetSession telnetSession;

// The door echoes and wants keys one at a time and all eight bits; it takes a window
// size when the caller offers one and refuses everything else.
constexpr telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

constexpr char kCarriageReturn = '\r';

// A telnet client ends a line with CR LF or CR NUL; either is the one Enter.
void TakeKeys(const char* bytes, std::size_t size) {
  for (std::size_t at = 0; at < size; ++at) {
    char c = bytes[at];
    if (telnetSession.afterCarriageReturn && (c == '\n' || c == '\0')) {
      telnetSession.afterCarriageReturn = false;
      continue;
    }
    telnetSession.afterCarriageReturn = c == kCarriageReturn;
    *telnetSession.keys += c;
  }
}

void TakeWindowSize(const char* bytes, std::size_t size) {
  if (size != 4) return;
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  serialLine.callerColumns = static_cast<std::int16_t>(at(0) << 8 | at(1));
  serialLine.callerRows = static_cast<std::int16_t>(at(2) << 8 | at(3));
}

// libtelnet keeps 16 KB of a subnegotiation and hands on the rest as data, and it starts
// inflating the caller's bytes when the caller asks for MCCP, which the door never offers.
// So a guard that follows telnet's framing byte by byte hands libtelnet at most 1 KB of
// each subnegotiation (a window size is four bytes), nothing of an MCCP one, and ends
// itself one that an IAC other than IAC SE breaks off (libtelnet and BSD telnetd read that
// IAC as the command it begins). Everything else passes as it came.
constexpr std::size_t kSubnegotiationLimit = 1024;
constexpr char kIac = static_cast<char>(TELNET_IAC);
constexpr std::string_view kSubnegotiationEnd = "\xff\xf0";

// Appends to passed what libtelnet is to see of the caller's byte c.
void Frame(unsigned char c, std::string& passed) {
  TelnetSession& t = telnetSession;
  bool kept = !t.subnegotiationWithheld && t.subnegotiationSize < kSubnegotiationLimit;
  switch (t.framing) {
    case Framing::Data:
      if (c == TELNET_IAC) {
        t.framing = Framing::Command;
      } else {
        passed += static_cast<char>(c);
      }
      return;
    case Framing::Command:
      if (c == TELNET_SB) {
        t.framing = Framing::SubOption;
        return;
      }
      t.framing = c >= TELNET_WILL && c <= TELNET_DONT ? Framing::Option : Framing::Data;
      passed += kIac;
      passed += static_cast<char>(c);
      return;
    case Framing::Option:
      t.framing = Framing::Data;
      passed += static_cast<char>(c);
      return;
    case Framing::SubOption:
      t.framing = Framing::Sub;
      t.subnegotiationSize = 0;
      t.subnegotiationWithheld = c == TELNET_TELOPT_COMPRESS2;
      if (!t.subnegotiationWithheld) {
        passed += "\xff\xfa";
        passed += static_cast<char>(c);
      }
      return;
    case Framing::Sub:
      if (c == TELNET_IAC) {
        t.framing = Framing::SubCommand;
      } else if (kept) {
        passed += static_cast<char>(c);
        ++t.subnegotiationSize;
      }
      return;
    case Framing::SubCommand:
      if (c == TELNET_IAC) {
        t.framing = Framing::Sub;
        if (kept) {
          passed += "\xff\xff";
          ++t.subnegotiationSize;
        }
        return;
      }
      if (!t.subnegotiationWithheld) passed += kSubnegotiationEnd;
      t.subnegotiationWithheld = false;
      t.framing = Framing::Data;
      if (c != TELNET_SE) {
        t.framing = Framing::Command;
        Frame(c, passed);
      }
      return;
  }
}

void OnTelnetEvent(telnet_t* /*session*/, telnet_event_t* event, void* /*user*/) {
  switch (event->type) {
    case TELNET_EV_DATA:
      if (telnetSession.keys != nullptr && !telnetSession.broken) {
        TakeKeys(event->data.buffer, event->data.size);
      }
      break;
    case TELNET_EV_ERROR:
    case TELNET_EV_COMPRESS:
      // Out of memory for a subnegotiation, or inflating after all: what follows is no key.
      telnetSession.broken = true;
      break;
    case TELNET_EV_SEND: {
      std::string& out =
          telnetSession.output != nullptr ? *telnetSession.output : telnetSession.replies;
      out.append(event->data.buffer, event->data.size);
      break;
    }
    case TELNET_EV_SUBNEGOTIATION:
      if (event->sub.telopt == TELNET_TELOPT_NAWS) {
        TakeWindowSize(event->sub.buffer, event->sub.size);
      }
      break;
    default:
      // Negotiation is answered inside libtelnet; NOP, AYT and the rest are no keys.
      break;
  }
}

}  // namespace

bool TelnetBegin() {
  TelnetEnd();
  telnetSession.session = telnet_init(kOptions, OnTelnetEvent, 0, nullptr);
  if (telnetSession.session == nullptr) return false;
  telnet_negotiate(telnetSession.session, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnetSession.session, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnetSession.session, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnetSession.session, TELNET_DO, TELNET_TELOPT_BINARY);
  return true;
}

void TelnetEnd() {
  if (telnetSession.session != nullptr) telnet_free(telnetSession.session);
  telnetSession = {};
}

bool TelnetDecode(std::string_view bytes, std::string& keys) {
  if (telnetSession.session == nullptr) {
    keys += bytes;
    return true;
  }
  if (telnetSession.broken) return false;
  std::string passed;
  passed.reserve(bytes.size());
  for (char c : bytes) Frame(static_cast<unsigned char>(c), passed);
  telnetSession.keys = &keys;
  telnet_recv(telnetSession.session, passed.data(), passed.size());
  telnetSession.keys = nullptr;
  return !telnetSession.broken;
}

void TelnetEncode(std::string_view text, std::string& out) {
  if (telnetSession.session == nullptr) {
    out += text;
    return;
  }
  telnetSession.output = &out;
  telnet_send(telnetSession.session, text.data(), text.size());
  telnetSession.output = nullptr;
}

std::string TakeTelnetReplies() {
  std::string replies;
  replies.swap(telnetSession.replies);
  return replies;
}

}  // namespace hestra
