#pragma once

#include <cstdint>
#include <string_view>

// The real backends of the line; only serial.cpp calls these.
void PosixOpen(std::int16_t port, std::int16_t& irqOrStatus, std::int32_t baud,
               std::int16_t handshake, std::int16_t useFossil);
// Reads what has arrived into serialLine.received; false when the caller has gone.
bool PosixPoll();
// Writes all of text; false when the caller has gone.
bool PosixSend(std::string_view text);
void PosixHangUp();
void PosixClose();
