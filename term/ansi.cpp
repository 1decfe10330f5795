#include "term/ansi.hpp"

AnsiInterpreter interpreter;

void LocalWrite(std::string_view) {}
void LocalPutChar(unsigned char) {}
void ReportCursorPosition(std::int16_t, std::int16_t) {}
