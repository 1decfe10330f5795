// SPDX-License-Identifier: MIT
#include "serial/telnet.hpp"

#include <libtelnet.h>

#include "serial/serial.hpp"

namespace {

// What the session keeps between calls; libtelnet's own state hangs off session.
struct TelnetSession {
  telnet_t* session = nullptr;
  std::string* output = nullptr;  // where libtelnet's bytes for the caller go just now
  std::string* keys = nullptr;    // where the caller's data goes just now
  std::string replies;
  bool afterCarriageReturn = false;
  // libtelnet gave up on the caller's stream and hands on what follows as data.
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

void OnTelnetEvent(telnet_t* /*session*/, telnet_event_t* event, void* /*user*/) {
  switch (event->type) {
    case TELNET_EV_DATA:
      if (telnetSession.keys != nullptr && !telnetSession.broken) {
        TakeKeys(event->data.buffer, event->data.size);
      }
      break;
    case TELNET_EV_WARNING:
      // An IAC inside a subnegotiation that is no IAC SE ends it, and libtelnet reads on
      // from the command that byte begins, as BSD telnetd does: the stream is still whole.
      if (event->error.errcode != TELNET_EPROTOCOL) telnetSession.broken = true;
      break;
    case TELNET_EV_ERROR:
    case TELNET_EV_COMPRESS:
      // A subnegotiation past libtelnet's buffer (16 KB) goes on as data from the byte that
      // did not fit; so does a stream the caller compresses though the door never offered
      // it. Neither is keys: no telnet client sends them, and the line is ended.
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
  telnetSession.keys = &keys;
  telnet_recv(telnetSession.session, bytes.data(), bytes.size());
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
