// SPDX-License-Identifier: MIT
#include "term/status_line.hpp"

#include <algorithm>
#include <string_view>

#include "hestra/door.hpp"
#include "hestra/player.hpp"
#include "platform/console.hpp"
#include "term/local_screen.hpp"

namespace hestra {

constexpr int kStatusRow = kConsoleRows;
constexpr std::uint8_t kStatusAttribute = 15 | (2 << 4);  // white on green
constexpr int kTimeLeftColumn = 67;

// Cell by cell, cut at the last column: a write that ran past it would go on
// to the next row, which on the bottom row scrolls the whole display.
static void WriteOnStatusRow(int column, std::string_view text) {
  for (char c : text) {
    if (column > kConsoleColumns) break;
    ConsolePutCell(kStatusRow, column++, static_cast<std::uint8_t>(c), kStatusAttribute);
  }
}

static void BeginDrawing() {
  if (localScreen.cursorVisible) {
    ConsoleHideCursor();
    statusLineState.cursorWasShown = true;
  }
  ConsoleFill(1, kStatusRow, kConsoleColumns, kStatusRow, kStatusAttribute);
}

static void EndDrawing() {
  if (statusLineState.cursorWasShown) {
    ConsoleShowCursor(localScreen.y, localScreen.x);
    statusLineState.cursorWasShown = false;
  }
}

static void DrawNormalLine() {
  BeginDrawing();
  WriteOnStatusRow(1, " " + doorInfo.statusLineName.Trimmed());
  std::string name = doorInfo.doorName.Trimmed();
  std::string version = doorInfo.doorVersion.Trimmed();
  int n = static_cast<int>(name.size() + version.size());
  WriteOnStatusRow(41 - n / 2, name + " " + version);
  std::string timeText = "TimeLeft:" + std::string(doorInfo.timeLeft >= 0 ? " " : "") +
                         std::to_string(doorInfo.timeLeft);
  // Five digits would run off the row; they end at its last column instead.
  int column = std::min(kTimeLeftColumn, kConsoleColumns + 1 - static_cast<int>(timeText.size()));
  WriteOnStatusRow(column, timeText);
  EndDrawing();
  statusLineState.lastShownTimeLeft = doorInfo.timeLeft;
}

// A value too wide for its field (ten digits of gold) keeps all its digits and
// no trailing blank, so the fields after it move one column on.
static std::string NumberField(std::string_view code, std::int64_t value, int width) {
  std::string digits = std::to_string(value);
  int used = static_cast<int>(digits.size()) + (value >= 0 ? 1 : 0);
  return std::string(code) + digits +
         std::string(static_cast<std::size_t>(std::max(0, width - used)), ' ');
}

static std::string PlayerNumbersText() {
  const PlayerRecord& p = playerRecord;
  std::string text = NumberField("Hp", p.hitPoints, 7) + NumberField("Mh", p.maxHitPoints, 7) +
                     NumberField("Xp", p.experience, 10) + NumberField("Go", p.gold, 10) +
                     NumberField("St", p.strength, 7) + NumberField("De", p.defense, 7) +
                     NumberField("Ch", p.charm, 7) + NumberField("Ge", p.gems, 7);
  // A horse value that is neither flag shows as its number.
  std::string horse = std::to_string(p.horse);
  if ((p.horse == 0 || p.horse == 1) &&
      !doorInfo.boolNames[static_cast<std::size_t>(p.horse)].empty()) {
    horse = doorInfo.boolNames[static_cast<std::size_t>(p.horse)].substr(0, 1);
  }
  return text + "Hs" + horse + "  ";
}

static void DrawPlayerNumbersLine() {
  std::string text = PlayerNumbersText();
  if (text == statusLineState.lastStatusText) return;
  BeginDrawing();
  WriteOnStatusRow(1, text);
  EndDrawing();
  statusLineState.lastStatusText = text;
}

void StatusLine() {
  if (!console.cellsKept) return;
  if (doorInfo.debug == kTrue) {
    DrawPlayerNumbersLine();
  } else if (doorInfo.timeLeft != statusLineState.lastShownTimeLeft) {
    DrawNormalLine();
  }
}

}  // namespace hestra
