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

constexpr unsigned char kEscape = 0x1b;
// A caller who sends an introducer and then parameters without end gets keys again.
constexpr std::size_t kSequenceLimit = 32;
// A terminal sends a sequence's introducer with its ESC; a caller's Esc key has nothing
// after it. tmux waits 10 ms for a terminal beside it; a caller's bytes cross a modem or a
// congested network, where one sequence can come in pieces tenths of a second apart, so the
// door waits half a second.
constexpr std::int64_t kEscapeTimeMillis = 500;

// True when the caller's byte belongs to an escape sequence (ESC, "[" or "O", parameter
// and intermediate bytes, a final byte); a sequence may arrive split over many reads.
static bool InCallerSequence(unsigned char c) {
  CallerSequence& sequence = callerSequence;
  switch (sequence.stage) {
    case SequenceStage::None:
      break;
    case SequenceStage::Escape:
      if ((c == '[' || c == 'O') && MonotonicMillis() - sequence.escapeAt < kEscapeTimeMillis) {
        sequence.stage = SequenceStage::Body;
        sequence.length = 0;
        return true;
      }
      sequence.stage = SequenceStage::None;
      break;
    case SequenceStage::Body:
      if (c >= 0x40 && c <= 0x7e) {
        sequence.stage = SequenceStage::None;
        return true;
      }
      if (c >= 0x20 && c <= 0x3f && ++sequence.length <= kSequenceLimit) return true;
      sequence.stage = SequenceStage::None;
      break;
  }
  if (c != kEscape) return false;
  sequence.stage = SequenceStage::Escape;
  sequence.escapeAt = MonotonicMillis();
  return true;
}

// A caller who sends sequences without end must not keep the key wait from its time
// checks: at most this many bytes are looked at a pass.
constexpr std::size_t kSequenceBytesAPass = 4096;

static std::optional<unsigned char> CallerKey() {
  for (std::size_t looked = 0; looked < kSequenceBytesAPass && CallerBytesWaiting(); ++looked) {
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
      if (!CharsReadAhead() && WaitForInput(CallerInputDescriptor(), LineLookAgainAt())) {
        LineStirred();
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
  while (result.size() < kDrainLimit && CallerBytesWaiting()) {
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
