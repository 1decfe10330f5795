// SPDX-License-Identifier: MIT
#include "term/key_input.hpp"

#include <algorithm>
#include <optional>

#include "hestra/door.hpp"
#include "hestra/terminal.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "serial/line_steps.hpp"
#include "serial/serial.hpp"
#include "term/color_output.hpp"
#include "term/local_screen.hpp"
#include "term/status_line.hpp"
#include "term/termination.hpp"
#include "term/time_limit.hpp"

namespace hestra {

constexpr char kCarriageReturn = '\r';
constexpr char kBackspace = '\b';
// What PuTTY, xterm and most VT terminals send for the Backspace key.
constexpr unsigned char kDelete = 0x7f;

constexpr unsigned char kF1 = 59;
constexpr unsigned char kF2 = 60;
constexpr unsigned char kF3 = 61;
constexpr unsigned char kF4 = 62;

static void MoreTime() {
  // Never less: a caller who came with more than 999 minutes keeps them.
  if (doorInfo.timeLeft < 999) {
    doorInfo.timeLeft = static_cast<std::int16_t>(std::min(doorInfo.timeLeft + 5, 999));
  }
}

static void LessTime() {
  doorInfo.timeLeft = static_cast<std::int16_t>(std::max(doorInfo.timeLeft - 5, 1));
}

[[noreturn]] static void ReturnToLord() {
  ClearScreen();
  PrintText(15, 0, 0, "The SysOp is Returning you to LORD!!", 1);
  PauseForCaller(2000);
  EndDoor(1);
}

[[noreturn]] static void HangUp() {
  SetDtr(0);
  EndDoor(1);
}

// Only the local keyboard's extended keys get here: the caller's ";" to ">" are keys.
static void SysopKey(unsigned char scanCode) {
  switch (scanCode) {
    case kF1:
      MoreTime();
      break;
    case kF2:
      LessTime();
      break;
    case kF3:
      ReturnToLord();
    case kF4:
      HangUp();
    default:
      break;
  }
}

constexpr unsigned char kBell = 0x07;
constexpr unsigned char kCancel = 0x18;
constexpr unsigned char kSubstitute = 0x1a;
constexpr unsigned char kEscape = 0x1b;
constexpr unsigned char kSs2 = 0x8e;
constexpr unsigned char kSs3 = 0x8f;
constexpr unsigned char kDcs = 0x90;
constexpr unsigned char kSos = 0x98;
constexpr unsigned char kCsi = 0x9b;
constexpr unsigned char kSt = 0x9c;
constexpr unsigned char kOsc = 0x9d;
constexpr unsigned char kPm = 0x9e;
constexpr unsigned char kApc = 0x9f;

// The C1 control a byte is, or 0. No byte above z is a key, so a byte 0x80-0x9F can only be
// a terminal's control in its 8-bit form; but on a UTF-8 line a byte that continues a
// character is text, and a C1 control there comes as C2 and the control.
static unsigned char C1Control(unsigned char c) {
  CallerSequence& sequence = callerSequence;
  bool text = false;
  if (serialLine.charset == Charset::Utf8) {
    bool continues = sequence.utf8Left > 0 && c >= 0x80 && c <= 0xbf;
    text = continues && !sequence.afterC2;
    sequence.afterC2 = false;
    if (continues) {
      --sequence.utf8Left;
    } else if (c >= 0xc2 && c <= 0xf4) {
      sequence.utf8Left = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : 1;
      sequence.afterC2 = c == 0xc2;
    } else {
      sequence.utf8Left = 0;
    }
  }
  return c >= 0x80 && c <= 0x9f && !text ? c : 0;
}

// A sequence's last byte ends it: the byte is its own, and no sequence is under way.
static std::optional<SequenceStage> EndsIf(bool final) {
  if (final) return SequenceStage::None;
  return std::nullopt;
}

// The stage after the byte when the byte belongs to a sequence (None when it ends one), or
// nothing when it is a byte of its own: outside any sequence, or one that cannot be in the
// sequence under way, which it ends. Nothing of a sequence is kept, so one of any length
// costs nothing.
static std::optional<SequenceStage> StageAfter(SequenceStage stage, unsigned char c,
                                               unsigned char c1) {
  using enum SequenceStage;
  // Wherever they come, ESC and the C1 introducers begin a sequence, as in a terminal.
  if (c == kEscape) return Escape;
  switch (c1) {
    case 0:
      break;
    case kCsi:
      return ControlEntry;
    case kSs2:
    case kSs3:
      return SingleShift;
    case kDcs:
    case kSos:
    case kOsc:
    case kPm:
    case kApc:
      return String;
    default:
      return EndsIf(c1 == kSt && stage == String);
  }
  if (c == kCancel || c == kSubstitute) return std::nullopt;
  switch (stage) {
    case None:
      return std::nullopt;
    case Escape:
      switch (c) {
        case '[':
          return ControlEntry;
        case 'N':
        case 'O':
          return SingleShift;
        case 'P':
        case 'X':
        case ']':
        case '^':
        case '_':
          return String;
        default:
          if (c >= 0x20 && c <= 0x2f) return EscapeIntermediate;
          return EndsIf(c >= 0x30 && c <= 0x7e);
      }
    case EscapeIntermediate:
      if (c >= 0x20 && c <= 0x2f) return EscapeIntermediate;
      return EndsIf(c >= 0x30 && c <= 0x7e);
    case ControlEntry:
      if (c == '[') return LinuxFunction;
      [[fallthrough]];
    case Control:
      if (c >= 0x20 && c <= 0x3f) return Control;
      return EndsIf(c >= 0x40 && c <= 0x7e);
    case LinuxFunction:
      return EndsIf(c >= 0x20 && c <= 0x7e);
    case SingleShift:
      // Older terminals put a modifier between SS3 and its letter (ESC O 2 P).
      if (c >= 0x30 && c <= 0x3f) return SingleShift;
      return EndsIf(c >= 0x20 && c <= 0x7e);
    case String:
      // Control characters, DEL and text of any charset are the string's own.
      if (c == kBell) return None;
      return String;
  }
  return std::nullopt;
}

// True when the caller's byte belongs to an escape sequence: ESC and what follows it, CSI to
// its final byte, SS2 and SS3 with their character, a string to BEL or ST, each begun with
// ESC or with its C1 byte. A sequence may arrive split over many reads.
static bool InCallerSequence(unsigned char c) {
  CallerSequence& sequence = callerSequence;
  std::optional<SequenceStage> next = StageAfter(sequence.stage, c, C1Control(c));
  if (!next) {
    sequence.stage = SequenceStage::None;
    return false;
  }
  sequence.stage = *next;
  sequence.lastByteAt = MonotonicMillis();
  return true;
}

// The line was found with nothing to read. A terminal sends a sequence's bytes together, so
// one the line has gone quiet after for the escape time is over, and the next byte is read
// afresh, as a key typed after an Esc key is. Only a look that finds the line quiet ends one:
// bytes that waited while the door was busy elsewhere may have come together.
static void CallerLineQuiet() {
  CallerSequence& sequence = callerSequence;
  if (MonotonicMillis() - sequence.lastByteAt >= kEscapeTimeMillis) {
    sequence.stage = SequenceStage::None;
  }
}

// A caller who sends sequences without end must not keep the key wait from its time
// checks: at most this many bytes are looked at a pass.
constexpr std::size_t kSequenceBytesAPass = 4096;

static std::optional<unsigned char> CallerKey() {
  for (std::size_t looked = 0; looked < kSequenceBytesAPass; ++looked) {
    if (!CallerBytesWaiting()) {
      CallerLineQuiet();
      return std::nullopt;
    }
    auto c = static_cast<unsigned char>(ReadChar());
    if (!InCallerSequence(c)) return c;
  }
  return std::nullopt;
}

// The next key of either side, or nothing when neither has one. Unless lookAtLine, only the
// caller's bytes read ahead are taken: the line was looked at a moment ago.
static std::optional<std::string> PollKey(bool lookAtLine) {
  std::optional<std::string> key = ConsolePollKey();
  if (key) return key;
  if (!lookAtLine && !CharsReadAhead()) return std::nullopt;
  if (std::optional<unsigned char> c = CallerKey()) return std::string(1, static_cast<char>(*c));
  return std::nullopt;
}

void GetKey(std::string& key) {
  SetColor(doorInfo.currentColor.foreground, doorInfo.currentColor.background, 0);
  UpdateCursor();
  ConsolePollKey();
  std::string typedAhead;
  DrainRemoteInput(typedAhead);
  // Only now may the caller see the prompt: an answer to it is never thrown away.
  FlushToCaller();
  std::int16_t start = doorInfo.timeLeft;
  // The drain has just found the line empty: what comes now, the wait sees.
  bool lookAtLine = false;
  for (;;) {
    // The line shows the minute just counted, not the one before it, through the wait.
    UpdateTimeLeft(doorInfo.timeLeft);
    StatusLine();
    if (doorInfo.timeLeft < 3) TimeOut(kTimeUsedUp);
    if (start - doorInfo.timeLeft >= 3) TimeOut(kInactive);
    std::optional<std::string> pressed = PollKey(lookAtLine);
    if (!pressed) {
      // Bytes already read ahead raise no event on the line.
      if (!CharsReadAhead()) {
        bool stirred = WaitForInput(CallerInputDescriptor(), LineLookAgainAt());
        // The wait watched the line: whatever it brings came just now.
        CallerLineQuiet();
        if (stirred) LineStirred();
      }
      lookAtLine = true;
      continue;
    }
    if (pressed->size() == 1) {
      auto c = static_cast<unsigned char>((*pressed)[0]);
      if (c >= ' ' && c <= 'z') {
        key = *pressed;
        return;
      }
      if (c == kCarriageReturn) {
        key.clear();
        return;
      }
      if (c == kBackspace || c == kDelete) {
        key = std::string(1, kBackspace);
        return;
      }
    }
    if (!pressed->empty()) SysopKey(static_cast<unsigned char>(pressed->back()));
  }
}

void LineInput(std::string_view prompt, std::string& result) {
  result.clear();
  DrainRemoteInput(result);
  result.clear();
  localScreen.cursorVisible = true;
  ConsolePollKey();
  const CurrentColor& color = doorInfo.currentColor;
  PrintText(color.foreground, color.background, color.blink, prompt, 0);
  for (;;) {
    GetKey(doorInfo.lastKey);
    if (doorInfo.lastKey == "\b") {
      if (!result.empty()) {
        result.pop_back();
        OutputPiece("\b \b");
      }
    } else if (doorInfo.lastKey.empty()) {
      OutputPiece(doorInfo.crlf);
      break;
    } else {
      OutputPiece(doorInfo.lastKey);
      result += doorInfo.lastKey;
    }
  }
  localScreen.cursorVisible = false;
}

// A caller who never stops sending must not keep the wait from starting or grow
// the door without bound: what lies beyond this is left for the next pass.
constexpr std::size_t kDrainLimit = 64 * 1024;

void DrainRemoteInput(std::string& result) {
  result.clear();
  while (result.size() < kDrainLimit) {
    if (!CallerBytesWaiting()) {
      CallerLineQuiet();
      return;
    }
    auto c = static_cast<unsigned char>(ReadChar());
    InCallerSequence(c);  // what is thrown away may begin a sequence that ends later
    result += static_cast<char>(c);
  }
}

void ReadRemoteChar(std::string& result) {
  result.clear();
  if (std::optional<unsigned char> c = CallerKey()) result = static_cast<char>(*c);
}

}  // namespace hestra
