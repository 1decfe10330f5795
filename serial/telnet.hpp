// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace hestra {

// Telnet on a socket line, through libtelnet. Only the line's backends call these.

// Starts a session; the door's offers are then waiting in the replies. False when
// libtelnet has no memory for one.
bool TelnetBegin();
void TelnetEnd();

// The caller's bytes as they came off the socket: the keys in them are appended to
// keys, commands are answered into the replies, window sizes are kept on the line.
// A subnegotiation of any length is taken out whole. False once libtelnet has given up on
// the stream (no memory): nothing from there on is a key, and the line is to be taken as gone.
bool TelnetDecode(std::string_view bytes, std::string& keys);

// The door's text as the socket carries it: a data byte 255 doubled.
void TelnetEncode(std::string_view text, std::string& out);

// What the session has to tell the caller (offers, answers), taken to be written.
std::string TakeTelnetReplies();

}  // namespace hestra
