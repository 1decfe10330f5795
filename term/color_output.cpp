#include "term/color_output.hpp"

#include "serial/serial.hpp"
#include "term/ansi.hpp"

ColorEncoder encoder;

void OutputPiece(std::string_view piece) {
  LocalWrite(piece);
  SendText(piece);
}
std::string AnsiColorCode(std::int16_t, std::int16_t, std::int16_t) { return {}; }
void SetColor(std::int16_t, std::int16_t, std::int16_t) {}
void PrintText(std::int16_t, std::int16_t, std::int16_t, std::string_view text, std::int16_t) {
  OutputPiece(text);
}
void PrintPipeText(std::string_view text, std::int16_t) { OutputPiece(text); }
void ConvertBacktickCodes(std::string&) {}
