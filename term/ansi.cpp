// SPDX-License-Identifier: MIT
// The local ANSI interpreter: what LocalWrite draws on the sysop's screen.
//
// The model is DOS's ANSI.SYS as BBS door kits used it, not a VT100: one attribute byte
// (PC colours, bright, blink), a cursor kept inside the local window (rows 1 to 24; row
// 25 is the status line and is never written), no modes, no scroll region, no character
// sets and no pending wrap: a character in the last column moves the cursor to the next
// row at once. Rows and columns in a sequence count from the window's corner.
//
// Honoured:
//   BEL         a beep of 3140 Hz for 1.25 ticks
//   BS          one column left, not past the window's left edge
//   TAB         to the next multiple of 8, at most the right edge
//   LF          the next row; at the bottom the window scrolls up
//   CR          the window's left edge
//   FF          attribute 7, then the window cleared
//   ESC [ ...   a sequence: decimal parameters separated by ";", then a final byte
//     H f       cursor to row;column (1 when absent or 0), kept inside the window
//     A         up at least one row; B down, C right, D left by the number given
//               (1 when absent), each stopping at the window's edge
//     s u       save and restore the cursor
//     J         clear the window, whatever the parameter
//     K         erase from the cursor to the end of its row
//     m         0 attribute 7, 1 bright, 5 blink, 7 reverse, 30-37 foreground,
//               40-47 background (colours left alone on a monochrome screen)
//     n         report the cursor to the caller as ESC [ row ; column R
//   every other byte is drawn as its CP437 glyph.
//
// Ignored: "?" inside a sequence, the final "h" (VT modes), SGR numbers other than those
// above. ESC followed by anything but "[" drops the ESC and handles that byte as usual;
// any other final byte ends the sequence and is then handled as an ordinary byte.
//
// With no cells kept (no console: no one sees them) only what is read back is kept: the cursor
// and the write position, for the reports and for the end, which puts the caller's cursor back
// where the door's was. Nothing is drawn and no colour kept; the bytes move the cursor exactly
// as they would on a drawn screen, and beep and report as ever.
//
// Limits, so that no input can overflow the state: ten parameters are kept and later
// ones dropped; an empty parameter is not stored, so those after it move down a slot;
// once a parameter has reached 199, a further digit ends the sequence and is drawn (no
// parameter passes 1999). The state survives between calls, so a sequence split across
// two pieces reads as one.
#include "term/ansi.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "platform/console.hpp"
#include "serial/serial.hpp"
#include "term/local_screen.hpp"

namespace hestra {

constexpr int kMaxParameters = 10;
// Beyond this a parameter means nothing to a screen of 80x25; the limit keeps a
// run of digits from overflowing.
constexpr int kParameterLimit = 199;
constexpr int kBellFrequency = 3140;
constexpr double kBellTicks = 1.25;
// ANSI colour 0-7 (red, green, blue bits) to the PC's (blue, green, red bits).
constexpr std::array<std::uint8_t, 8> kPcColor{0, 4, 2, 6, 1, 5, 3, 7};

static std::uint8_t Attribute() {
  return static_cast<std::uint8_t>(localScreen.attribute);
}

static std::int16_t Clamp(int value, int low, int high) {
  return static_cast<std::int16_t>(std::max(low, std::min(value, high)));
}

// SetCursorPos may leave the cursor anywhere; every move below starts from inside the window.
static void KeepCursorInWindow() {
  LocalScreen& s = localScreen;
  s.x = Clamp(s.x, s.left, s.right);
  s.y = Clamp(s.y, s.top, s.bottom);
  s.placedAnywhere = false;
}

// The write position runs ahead of the cursor after SetCursorPos; once it has
// left the window it would reach the status row, so it goes back to the cursor.
static void KeepWritePositionInWindow() {
  LocalScreen& s = localScreen;
  if (s.writeX < s.left || s.writeX > s.right || s.writeY < s.top || s.writeY > s.bottom) {
    s.writeX = s.x;
    s.writeY = s.y;
  }
}

static void NextRow() {
  if (++localScreen.y > localScreen.bottom) {
    localScreen.y = localScreen.bottom;
    ScrollWindowUp();
  }
}

static void PrintCharacter(unsigned char c) {
  LocalScreen& s = localScreen;
  KeepWritePositionInWindow();
  ConsolePutCell(s.writeY, s.writeX, c, Attribute());
  if (++s.writeX > kConsoleColumns) {
    s.writeX = 1;
    ++s.writeY;
  }
  if (++s.x > s.right) {
    s.x = s.left;
    NextRow();
    UpdateCursor();
  } else if (s.cursorVisible) {
    ConsoleShowCursor(s.writeY, s.writeX);
  } else {
    ConsoleHideCursor();
  }
}

static void Tab() {
  localScreen.x = Clamp(localScreen.x / 8 * 8 + 8, localScreen.left, localScreen.right);
  UpdateCursor();
}

static void NormalByte(unsigned char c) {
  switch (c) {
    case 12:
      localScreen.attribute = 7;
      ClearWindow();
      break;
    case 27:
      interpreter.mode = InterpreterMode::AfterEscape;
      break;
    case 13:
      localScreen.x = localScreen.left;
      UpdateCursor();
      break;
    case 10:
      NextRow();
      UpdateCursor();
      break;
    case 8:
      if (localScreen.x > localScreen.left) {
        --localScreen.x;
        UpdateCursor();
      }
      break;
    case 9:
      Tab();
      break;
    case 7:
      ConsoleBeepTone(kBellFrequency, kBellTicks);
      break;
    default:
      PrintCharacter(c);
      break;
  }
}

static void StartSequence() {
  interpreter.mode = InterpreterMode::InSequence;
  interpreter.number = 0;
  interpreter.digitSeen = false;
  interpreter.count = 0;
  interpreter.parameters.fill(1);
}

static void AfterEscapeByte(unsigned char c) {
  if (c == '[') {
    StartSequence();
  } else {
    interpreter.mode = InterpreterMode::Normal;
    NormalByte(c);
  }
}

// An empty parameter is not stored, so the ones after it move down a slot.
static void StoreParameter() {
  if (interpreter.count < kMaxParameters && interpreter.digitSeen) {
    interpreter.parameters[static_cast<std::size_t>(interpreter.count++)] = interpreter.number;
    interpreter.number = 0;
    interpreter.digitSeen = false;
  }
}

static void ReadDigit(unsigned char c) {
  if (interpreter.number < kParameterLimit) {
    interpreter.number = static_cast<std::int16_t>(interpreter.number * 10 + (c - '0'));
    interpreter.digitSeen = true;
  } else {
    interpreter.mode = InterpreterMode::Normal;
    NormalByte(c);
  }
}

static int FirstParameterAtLeastOne() {
  return std::max<int>(interpreter.parameters[0], 1);
}

static void MoveCursorTo() {
  LocalScreen& s = localScreen;
  int row = FirstParameterAtLeastOne() + s.top - 1;
  int column = std::max<int>(interpreter.parameters[1], 1) + s.left - 1;
  s.y = static_cast<std::int16_t>(std::min(row, static_cast<int>(s.bottom)));
  s.x = static_cast<std::int16_t>(std::min(column, static_cast<int>(s.right)));
  UpdateCursor();
}

static void MoveCursorBy(int columns, int rows) {
  LocalScreen& s = localScreen;
  s.x = Clamp(s.x + columns, s.left, s.right);
  s.y = Clamp(s.y + rows, s.top, s.bottom);
  UpdateCursor();
}

static void RestoreCursor() {
  localScreen.x = Clamp(localScreen.savedX, localScreen.left, localScreen.right);
  localScreen.y = Clamp(localScreen.savedY, localScreen.top, localScreen.bottom);
  UpdateCursor();
}

// As many cells as lie from the cursor to the right edge, from the write
// position on, but never past the window's edge on the write position's row.
static void EraseToLineEnd() {
  LocalScreen& s = localScreen;
  KeepWritePositionInWindow();
  int count = s.right - s.x + 1;
  int last = std::min(s.writeX + count - 1, static_cast<int>(s.right));
  ConsoleFill(s.writeX, s.writeY, last, s.writeY, Attribute());
}

static int Rendition(int a, int parameter, bool colour) {
  if (parameter >= 30 && parameter <= 37) {
    if (colour) a = (a & ~0x07) | kPcColor[static_cast<std::size_t>(parameter - 30)];
  } else if (parameter >= 40 && parameter <= 47) {
    if (colour) a = (a & ~0x70) | (kPcColor[static_cast<std::size_t>(parameter - 40)] << 4);
  } else if (parameter == 0) {
    a = 7;
  } else if (parameter == 1) {
    a |= 0x08;
  } else if (parameter == 5) {
    a |= 0x80;
  } else if (parameter == 7) {
    a = (a & 0x88) | ((a & 0x07) << 4) | ((a >> 4) & 0x07);
  }
  return a;
}

// The colour is drawn with the cells alone; nothing reads it back.
static void ApplyRenditions(const std::int16_t* parameter, int count) {
  if (!console.cellsKept) return;
  bool colour = localScreen.monochrome != 1;
  int a = Attribute();
  const std::int16_t* end = parameter + count;
  if (parameter == end) a = Rendition(a, 0, colour);
  for (; parameter != end; ++parameter) a = Rendition(a, *parameter, colour);
  localScreen.attribute = static_cast<std::int16_t>(a & 0xFF);
}

static void SelectGraphicRendition() {
  StoreParameter();
  ApplyRenditions(interpreter.parameters.data(), interpreter.count);
}

// The final byte of a sequence whose parameters the interpreter holds.
static void EndSequence(unsigned char c) {
  interpreter.mode = InterpreterMode::Normal;
  switch (c) {
    case 'h':
      break;
    case 'H':
    case 'f':
      StoreParameter();
      MoveCursorTo();
      break;
    case 'A':
      StoreParameter();
      MoveCursorBy(0, -FirstParameterAtLeastOne());
      break;
    case 'B':
      StoreParameter();
      MoveCursorBy(0, interpreter.parameters[0]);
      break;
    case 'C':
      StoreParameter();
      MoveCursorBy(interpreter.parameters[0], 0);
      break;
    case 'D':
      StoreParameter();
      MoveCursorBy(-interpreter.parameters[0], 0);
      break;
    case 's':
      localScreen.savedX = localScreen.x;
      localScreen.savedY = localScreen.y;
      break;
    case 'u':
      RestoreCursor();
      break;
    case 'J':
      ClearWindow();
      break;
    case 'K':
      EraseToLineEnd();
      break;
    case 'm':
      SelectGraphicRendition();
      break;
    case 'n':
      ReportCursorPosition(localScreen.x, localScreen.y);
      break;
    default:
      NormalByte(c);
      break;
  }
}

static void SequenceByte(unsigned char c) {
  if (c >= '0' && c <= '9') {
    ReadDigit(c);
    return;
  }
  if (c == ';') {
    StoreParameter();
    return;
  }
  if (c == '?') return;
  EndSequence(c);
}

static void Step(unsigned char c) {
  switch (interpreter.mode) {
    case InterpreterMode::Normal:
      NormalByte(c);
      break;
    case InterpreterMode::AfterEscape:
      AfterEscapeByte(c);
      break;
    case InterpreterMode::InSequence:
      SequenceByte(c);
      break;
  }
}

// The bytes below 32 that NormalByte acts on, one bit each.
constexpr std::uint32_t kActedOnBytes =
    (1U << 7) | (1U << 8) | (1U << 9) | (1U << 10) | (1U << 12) | (1U << 13) | (1U << 27);

static bool IsPlainCharacter(unsigned char c) {
  return c >= 32 || ((kActedOnBytes >> c) & 1U) == 0;
}

// How many of the first end bytes of text are plain characters. Every byte acted on is
// below 32, so eight at a time go by while none of them is, and on a little-endian machine
// the first below 32 is found in the word.
static std::size_t PlainRunLength(std::string_view text, std::size_t end) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  std::size_t at = 0;
  while (at + 8 <= end) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, sizeof word);
    // The lowest byte flagged is the first below 32; bytes after it may be flagged falsely.
    std::uint64_t below32 = (word - kOnes * 32) & ~word & kHighBits;
    if (below32 == 0) {
      at += 8;
      continue;
    }
    if constexpr (std::endian::native != std::endian::little) break;
    at += static_cast<std::size_t>(std::countr_zero(below32) / 8);
    if (!IsPlainCharacter(static_cast<unsigned char>(text[at]))) return at;
    ++at;
  }
  while (at < end && IsPlainCharacter(static_cast<unsigned char>(text[at]))) ++at;
  return at;
}

// Plain text is most of what the door prints: a run of it that starts at the cursor
// is drawn cell after cell up to the window's edge, with the effects of printing the
// characters one by one. Returns how many bytes it took.
static std::size_t PrintRun(std::string_view text) {
  LocalScreen& s = localScreen;
  bool drawn = console.cellsKept;
  if (s.writeX != s.x || s.writeY != s.y || (s.cursorVisible && drawn) || s.right < s.left ||
      s.right > kConsoleColumns) {
    return 0;
  }
  std::size_t length =
      PlainRunLength(text, std::min(text.size(), static_cast<std::size_t>(s.right - s.x + 1)));
  if (length == 0) return 0;
  if (drawn) {
    ConsoleCell* cell = &CellAt(s.y, s.x);
    std::uint8_t attribute = Attribute();
    for (std::size_t at = 0; at < length; ++at) {
      cell[at] = ConsoleCell{static_cast<std::uint8_t>(text[at]), attribute};
    }
    console.dirty = true;
  }
  s.x = static_cast<std::int16_t>(static_cast<std::size_t>(s.x) + length);
  s.writeX = s.x;
  if (s.x > s.right) {
    s.x = s.left;
    NextRow();
    UpdateCursor();
  } else {
    ConsoleHideCursor();
  }
  return length;
}

static bool IsCommonFinal(unsigned char c) {
  switch (c) {
    case 'm':
    case 'H':
    case 'f':
    case 'J':
    case 'K':
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 's':
    case 'u':
    case 'n':
    case 'h':
      return true;
    default:
      return false;
  }
}

// A sequence that lies whole in the piece, of digits and semicolons only, is read in one
// go, to the state the byte-by-byte reading leaves; the door's colours are most of them.
// Returns the bytes taken, or 0 when the sequence is cut off or holds anything else, which
// is the state machine's: it reads the sequence again from its ESC, and the parameters
// left here are set afresh when it starts the sequence. The mode stays Normal throughout.
static std::size_t WholeSequence(std::string_view text) {
  if (text.size() < 3 || text[1] != '[') return 0;
  std::array<std::int16_t, 11>& parameters = interpreter.parameters;
  parameters.fill(1);
  int number = 0;
  bool digitSeen = false;
  int count = 0;
  for (std::size_t at = 2; at < text.size(); ++at) {
    auto c = static_cast<unsigned char>(text[at]);
    if (c >= '0' && c <= '9') {
      if (number >= kParameterLimit) return 0;
      number = number * 10 + (c - '0');
      digitSeen = true;
    } else if (c == ';') {
      if (count < kMaxParameters && digitSeen) {
        parameters[static_cast<std::size_t>(count++)] = static_cast<std::int16_t>(number);
        number = 0;
        digitSeen = false;
      }
    } else if (c == 'm') {
      // As the final byte's reading: the last parameter stored, then applied.
      if (count < kMaxParameters && digitSeen) {
        parameters[static_cast<std::size_t>(count++)] = static_cast<std::int16_t>(number);
        number = 0;
        digitSeen = false;
      }
      interpreter.number = static_cast<std::int16_t>(number);
      interpreter.digitSeen = digitSeen;
      interpreter.count = static_cast<std::int16_t>(count);
      ApplyRenditions(parameters.data(), count);
      return at + 1;
    } else if (IsCommonFinal(c)) {
      interpreter.number = static_cast<std::int16_t>(number);
      interpreter.digitSeen = digitSeen;
      interpreter.count = static_cast<std::int16_t>(count);
      EndSequence(c);
      return at + 1;
    } else {
      return 0;
    }
  }
  return 0;
}

static void Interpret(std::string_view text) {
  KeepCursorInWindow();
  std::size_t at = 0;
  while (at < text.size()) {
    if (interpreter.mode == InterpreterMode::Normal) {
      auto c = static_cast<unsigned char>(text[at]);
      if (IsPlainCharacter(c)) {
        if (std::size_t printed = PrintRun(text.substr(at)); printed > 0) {
          at += printed;
          continue;
        }
      } else if (c == 27) {
        if (std::size_t taken = WholeSequence(text.substr(at)); taken > 0) {
          at += taken;
          continue;
        }
      } else if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
        // A line end moves the cursor once, to where the two bytes one by one leave it.
        localScreen.x = localScreen.left;
        NextRow();
        UpdateCursor();
        at += 2;
        continue;
      }
      NormalByte(c);
      ++at;
      continue;
    }
    Step(static_cast<unsigned char>(text[at++]));
  }
}

// Whether a byte below 32 lies in the first n of the readable bytes from at: sixteen at a time
// in a longer run, then eight (a byte flagged falsely follows one below 32 in its word), the
// last few in the group that ends with them; a short run in the word that begins it, where
// the text holds one.
static bool AnyBelow32(const char* at, std::size_t n, std::size_t readable) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  auto flagged = [](const char* from) {
    std::uint64_t word = 0;
    std::memcpy(&word, from, sizeof word);
    return (word - kOnes * 32) & ~word & kHighBits;
  };
  if (n > 16) {
    // In the machine's vector registers where it has them.
    using Bytes = unsigned char __attribute__((vector_size(16)));
    auto below = [](const char* from) {
      Bytes bytes;
      std::memcpy(&bytes, from, sizeof bytes);
      return Bytes(bytes < 32);
    };
    auto any = [](Bytes flags) {
      std::uint64_t halves[2];
      std::memcpy(halves, &flags, sizeof halves);
      return (halves[0] | halves[1]) != 0;
    };
    const char* last = at + n - 16;
    for (at += 16; at < last; at += 16) {
      if (any(below(at - 16))) return true;
    }
    return any(below(at - 16) | below(last));
  }
  if (n >= 8) return (flagged(at) | flagged(at + n - 8)) != 0;
  if (n == 0) return false;
  if constexpr (std::endian::native == std::endian::little) {
    if (readable >= 8) return (flagged(at) & (kHighBits >> (8 * (8 - n)))) != 0;
  }
  for (const char* end = at + n; at != end; ++at) {
    if (static_cast<unsigned char>(*at) < 32) return true;
  }
  return false;
}

bool CursorFoundInWindow() {
  LocalScreen& s = localScreen;
  if (s.x < s.left || s.x > s.right || s.y < s.top || s.y > s.bottom) return false;
  s.placedAnywhere = false;
  return true;
}

// The cursor and the write position, each a column and its row side by side, are read and
// written whole.
static_assert(offsetof(LocalScreen, y) == offsetof(LocalScreen, x) + 2 &&
              offsetof(LocalScreen, writeY) == offsetof(LocalScreen, writeX) + 2);

static std::uint32_t Cursor(const LocalScreen& s) {
  std::uint32_t cursor = 0;
  std::memcpy(&cursor, &s.x, sizeof cursor);
  return cursor;
}

static std::uint32_t WritePosition(const LocalScreen& s) {
  std::uint32_t write = 0;
  std::memcpy(&write, &s.writeX, sizeof write);
  return write;
}

// Most pieces are a line of text, with its line end or without, that fits the rest of its
// row, and move the cursor by their length; true when text was one and the cursor is moved.
// The cursor must be at the write position within the window, and no sequence under way. The
// bytes are looked at first: until they pass, nothing of the screen is needed.
bool FollowTextLine(std::string_view text) {
  std::size_t n = text.size();
  bool lineEnd = n >= 2 && text[n - 2] == '\r' && text[n - 1] == '\n';
  if (lineEnd) n -= 2;
  if (AnyBelow32(text.data(), n, text.size())) return false;
  LocalScreen& s = localScreen;
  if (Cursor(s) != WritePosition(s) || interpreter.mode != InterpreterMode::Normal ||
      (s.placedAnywhere && !CursorFoundInWindow())) {
    return false;
  }
  int x = s.x;
  int y = s.y;
  if (static_cast<int>(n) > s.right - x + 1) return false;
  x += static_cast<int>(n);
  // Text that reaches the last column moves the cursor on to the next row, and a line end
  // after it to the one after.
  int rows = (x > s.right ? 1 : 0) + (lineEnd ? 1 : 0);
  if (rows > 0) {
    x = s.left;
    y = std::min(y + rows, static_cast<int>(s.bottom));
  }
  s.x = static_cast<std::int16_t>(x);
  s.y = static_cast<std::int16_t>(y);
  std::uint32_t cursor = Cursor(s);
  std::memcpy(&s.writeX, &cursor, sizeof cursor);
  return true;
}

// The length of a whole colour sequence at the start of text, or 0: its parameters read as
// WholeSequence reads them, none reaching the limit at which the interpreter's reading would end
// it.
static std::size_t ColorLength(std::string_view text) {
  if (text.size() < 3 || text[1] != '[') return 0;
  int number = 0;
  bool digitSeen = false;
  int count = 0;
  for (std::size_t at = 2; at < text.size(); ++at) {
    char c = text[at];
    if (c >= '0' && c <= '9') {
      if (number >= kParameterLimit) return 0;
      number = number * 10 + (c - '0');
      digitSeen = true;
    } else if (c == ';') {
      // Past the last kept parameter the digits run on into one number.
      if (count < kMaxParameters && digitSeen) {
        ++count;
        number = 0;
        digitSeen = false;
      }
    } else {
      return c == 'm' ? at + 1 : 0;
    }
  }
  return 0;
}

// Any other piece with no cells kept: text, line ends and colours move the cursor by a count,
// read here with nothing drawn, to where the interpreter leaves it. From a byte of any other
// kind on (or with the write position apart from the cursor) the rest is the interpreter's.
static void FollowCursor(std::string_view text) {
  LocalScreen& s = localScreen;
  if (interpreter.mode != InterpreterMode::Normal || Cursor(s) != WritePosition(s) ||
      !CursorFoundInWindow()) {
    Interpret(text);
    return;
  }
  int x = s.x;
  int y = s.y;
  std::size_t at = 0;
  while (at < text.size()) {
    auto c = static_cast<unsigned char>(text[at]);
    if (IsPlainCharacter(c)) {
      // To the first byte acted on or the window's edge, whichever comes first.
      auto room = static_cast<std::size_t>(s.right - x + 1);
      std::size_t run = PlainRunLength(text.substr(at), std::min(text.size() - at, room));
      at += run;
      x += static_cast<int>(run);
      if (x > s.right) {
        x = s.left;
        if (y < s.bottom) ++y;
      }
    } else if (c == '\r') {
      x = s.left;
      ++at;
    } else if (c == '\n') {
      // At the bottom the window would scroll, which moves no cursor.
      if (y < s.bottom) ++y;
      ++at;
    } else if (std::size_t length = c == 27 ? ColorLength(text.substr(at)) : 0; length > 0) {
      at += length;
    } else {
      break;
    }
  }
  s.x = static_cast<std::int16_t>(x);
  s.y = static_cast<std::int16_t>(y);
  s.writeX = s.x;
  s.writeY = s.y;
  if (at < text.size()) Interpret(text.substr(at));
}

void InterpretLocally(std::string_view text) {
  if (console.cellsKept) {
    Interpret(text);
  } else if (!FollowTextLine(text)) {
    FollowCursor(text);
  }
}

void LocalPutChar(unsigned char c) {
  KeepCursorInWindow();
  Step(c);
}

// The last two digits of the number written with a leading zero.
static void AppendTwoDigits(std::string& report, int number) {
  std::string digits = "0" + std::to_string(number);
  report.append(digits, digits.size() - 2, 2);
}

void ReportCursorPosition(std::int16_t column, std::int16_t row) {
  std::string report = "\x1b[";
  AppendTwoDigits(report, row);
  report += ';';
  AppendTwoDigits(report, column);
  report += 'R';
  SendText(report);
}

}  // namespace hestra
