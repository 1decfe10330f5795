// SPDX-License-Identifier: MIT
#include "hestra/terminal.hpp"

#include <string>

#include "hestra/door.hpp"
#include "hestra/fixed_text.hpp"
#include "player/shared_files.hpp"
#include "term/color_output.hpp"

namespace hestra {

constexpr std::int16_t kScreenFileNumber = 99;
constexpr std::int16_t kLinesPerPage = 23;

// The prompt stands at the start of its row (every line before it ended in a line
// end), so both screens lose it the same way and the next line takes its row.
static void RemoveMorePrompt() {
  if (doorInfo.ansi == kTrue) {
    OutputPiece("\r\x1b[K");
  } else {
    OutputPiece("\r      \r");
  }
}

void DisplayFile(std::string_view name, std::int16_t clearFirst, std::int16_t& found) {
  if (clearFirst == kTrue) ClearScreen();
  std::string fileName = TrimBlanks(name);
  if (fileName.find('.') == std::string::npos) {
    fileName += doorInfo.ansi == kTrue ? ".CLR" : ".BBS";
  }
  found = FileExists(fileName) != 0 ? kTrue : kFalse;
  if (found == kTrue) {
    HostFile file = OpenSharedFile(fileName, kScreenFileNumber, kTextInputMode, 0);
    std::int16_t lineCount = 0;
    std::string line;
    while (!EndOfTextFile(file)) {
      if (++lineCount > kLinesPerPage) {
        lineCount = 1;
        MorePrompt();
        RemoveMorePrompt();
      }
      ReadTextLine(file, line);
      if (line.find('`') != std::string::npos) ConvertBacktickCodes(line);
      PrintText(0, 0, 0, line, 1);
    }
    CloseSharedFile(file);
  }
  const CurrentColor& color = doorInfo.currentColor;
  SetColor(color.foreground, color.background, color.blink);
}

}  // namespace hestra
