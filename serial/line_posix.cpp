#include "serial/line_posix.hpp"

#include "serial/serial.hpp"

void PosixOpen(std::int16_t, std::int16_t&, std::int32_t, std::int16_t, std::int16_t) {}
bool PosixPoll() { return true; }
bool PosixSend(std::string_view) { return true; }
void PosixHangUp() {}
void PosixClose() {}
