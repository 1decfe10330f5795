// SPDX-License-Identifier: MIT
#include "term/color_output.hpp"

#include <algorithm>
#include <array>

#include "base/number_text.hpp"
#include "hestra/door.hpp"
#include "serial/line_steps.hpp"
#include "serial/serial.hpp"
#include "term/ansi.hpp"

namespace hestra {

// The ANSI colour number of each PC colour: the second digit of 30-37 and 40-47.
constexpr std::array<char, 8> kAnsiDigits{'0', '4', '2', '6', '1', '5', '3', '7'};
// A colour outside the PC's sixteen and eight is sent as the terminal's ordinary one, so
// every sequence still ends in its final letter.
constexpr std::int16_t kOrdinaryForeground = 7;
constexpr std::int16_t kOrdinaryBackground = 0;

void OutputPiece(std::string_view piece) {
  // With no cells kept most pieces only move the cursor, which takes no call through the
  // interpreter.
  if (console.cellsKept || !FollowTextLine(piece)) LocalWrite(piece);
  SendToCaller(piece);
}

// Empty pieces are not sent at all.
static void PrintPiece(std::string_view piece) {
  if (!piece.empty()) OutputPiece(piece);
}

std::string_view AnsiColorCode(std::int16_t foreground, std::int16_t background, std::int16_t blink,
                               ColorCode& code) {
  if (foreground < 0 || foreground > 15) foreground = kOrdinaryForeground;
  if (background < 0 || background > 7) background = kOrdinaryBackground;
  std::int16_t blinking = blink == kTrue ? 1 : 0;

  // Written a byte at a time: every piece is two to four bytes.
  char* end = code.data();
  *end++ = '\x1b';
  *end++ = '[';
  auto putReset = [&end, blinking] {
    *end++ = '0';
    *end++ = ';';
    if (blinking == 1) {
      *end++ = '5';
      *end++ = ';';
    }
  };
  bool reset = false;
  if (blinking != colorEncoder.lastBlink) {
    putReset();
    colorEncoder.lastBlink = blinking;
    reset = true;
  }
  if (foreground >= 8) {
    *end++ = '1';
    *end++ = ';';
  } else if (!reset) {
    // The reset clears blink too; a blinking colour asks for it again.
    putReset();
    reset = true;
  }
  // DOS's reset meant white on black; a VT terminal's reset means its own colours, which
  // may be black on white. Every reset names the background, black too.
  if (background != colorEncoder.lastBackground || reset) {
    *end++ = '4';
    *end++ = kAnsiDigits[static_cast<std::size_t>(background)];
    *end++ = ';';
    colorEncoder.lastBackground = background;
  }
  *end++ = '3';
  *end++ = kAnsiDigits[static_cast<std::size_t>(foreground % 8)];
  *end++ = 'm';
  return {code.data(), static_cast<std::size_t>(end - code.data())};
}

void SetColor(std::int16_t foreground, std::int16_t background, std::int16_t blink) {
  doorInfo.currentColor = CurrentColor{foreground, background, blink};
  if (doorInfo.ansi != kTrue) return;
  ColorCode code;
  std::string_view sequence = AnsiColorCode(foreground, background, blink, code);
  if (ColorReachesLocalScreen()) {
    OutputPiece(sequence);
  } else {
    SendToCaller(sequence);
  }
}

// What ends a line of text; looks at the last two bytes only, since every line of a
// screen file comes through here. An empty line is a space and the line end.
static std::string_view LineEndFor(std::string_view text) {
  if (text.empty()) return doorInfo.crlf;
  char last = text.back();
  if (last == '\r') return "\n";
  if (last == '\n') return text.size() >= 2 && text[text.size() - 2] == '\r' ? "" : "\r";
  return doorInfo.crlf;
}

static void PrintLongLine(std::string_view before, std::string_view space, std::string_view end) {
  std::string line;
  line.reserve(before.size() + space.size() + end.size());
  line.append(before).append(space).append(end);
  PrintPiece(line);
}

// What comes before a line end (the line's text, or nothing) and the line end for text,
// as one piece; an empty piece is not sent. A line of a screen fits on the stack.
static void PrintLineEnd(std::string_view before, std::string_view text) {
  std::string_view space = text.empty() ? " " : "";
  std::string_view end = LineEndFor(text);
  std::array<char, 256> room;
  if (before.size() + space.size() + end.size() > room.size()) {
    PrintLongLine(before, space, end);
    return;
  }
  char* at = std::copy(before.begin(), before.end(), room.data());
  for (char c : space) *at++ = c;
  if (end.size() == 2) {  // CR LF, as most lines end
    *at++ = end[0];
    *at++ = end[1];
  } else {
    for (char c : end) *at++ = c;
  }
  PrintPiece({room.data(), static_cast<std::size_t>(at - room.data())});
}

void PrintText(std::int16_t foreground, std::int16_t background, std::int16_t blink,
               std::string_view text, std::int16_t lineEnd) {
  CurrentColor wanted{foreground, background, blink};
  if (wanted != CurrentColor{} && wanted != doorInfo.currentColor) {
    SetColor(foreground, background, blink);
  }
  if (text == "\b") {
    OutputPiece("\b \b");
    return;
  }
  if (lineEnd != kTrue) {
    PrintPiece(text);
    return;
  }
  PrintLineEnd(text, text);
}

// Most codes are one or two digits, read here without the general number reading.
static std::int16_t PipeColor(std::string_view code) {
  if (code.size() == 1 && code[0] >= '0' && code[0] <= '9') return code[0] - '0';
  if (code.size() == 2 && code[0] >= '0' && code[0] <= '9' && code[1] >= '0' && code[1] <= '9') {
    return static_cast<std::int16_t>((code[0] - '0') * 10 + (code[1] - '0'));
  }
  return Int16InText(code);
}

// A bar opens a code only when another bar closes it within three positions.
static bool ClosingBar(std::string_view text, std::size_t bar, std::size_t& closing) {
  for (closing = bar + 1; closing < text.size() && closing - bar <= 3; ++closing) {
    if (text[closing] == '|') return true;
  }
  return false;
}

void PrintPipeText(std::string_view text, std::int16_t lineEnd) {
  CurrentColor remembered = doorInfo.currentColor;
  std::size_t bar = text.find('|');
  PrintPiece(text.substr(0, bar));
  while (bar != std::string_view::npos) {
    std::size_t segmentStart = bar;  // a stray bar is printed as it stands
    std::size_t closing = 0;
    if (ClosingBar(text, bar, closing)) {
      SetColor(PipeColor(text.substr(bar + 1, closing - bar - 1)), 0, 0);
      segmentStart = closing + 1;
    }
    bar = text.find('|', segmentStart == bar ? bar + 1 : segmentStart);
    PrintPiece(text.substr(segmentStart, bar == std::string_view::npos ? bar : bar - segmentStart));
  }
  if (lineEnd == kTrue) PrintLineEnd({}, text);
  if (doorInfo.currentColor != remembered) {
    SetColor(remembered.foreground, remembered.background, remembered.blink);
  }
}

static bool BacktickColor(char code, std::int16_t& color) {
  constexpr std::string_view kCodes = "1234567890!@#$%";
  std::size_t at = kCodes.find(code);
  if (at == std::string_view::npos) return false;
  color = static_cast<std::int16_t>(at + 1);
  return true;
}

// A backtick with no table character after it is not a code and stays in the
// text as written, so nothing the text says is lost.
void ConvertBacktickCodes(std::string& text) {
  std::size_t backtick = text.find('`');
  if (backtick == std::string::npos) return;
  CurrentColor remembered = doorInfo.currentColor;
  bool ansi = doorInfo.ansi == kTrue;
  bool converted = false;
  ColorCode code;
  std::string result;
  result.reserve(text.size() + 16);
  std::size_t plainStart = 0;
  for (; backtick != std::string::npos; backtick = text.find('`', backtick + 1)) {
    std::int16_t color = 0;
    if (backtick + 1 >= text.size() || !BacktickColor(text[backtick + 1], color)) continue;
    result.append(text, plainStart, backtick - plainStart);
    if (ansi) result += AnsiColorCode(color, 0, 0, code);
    plainStart = backtick + 2;
    converted = true;
  }
  if (!converted) return;
  result.append(text, plainStart);
  if (ansi) {
    result += AnsiColorCode(remembered.foreground, remembered.background, remembered.blink, code);
  }
  text = std::move(result);
}

}  // namespace hestra
