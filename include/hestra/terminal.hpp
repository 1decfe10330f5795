// SPDX-License-Identifier: MIT
#pragma once
// The terminal: what the caller and the sysop see, and the keys they press. Every operation
// writes to both screens; a key wait may end the visit (EndDoor or TerminateDoor) from inside.

#include <cstdint>
#include <string>
#include <string_view>

namespace hestra {

// Colours 0-15 (8-15 the bright ones), backgrounds 0-7, blink 1 or 0: the current colour.
// Sends its sequence at every call when the caller has ANSI.
void SetColor(std::int16_t foreground, std::int16_t background, std::int16_t blink);
// The text in that colour (0, 0, 0: the current one; a sequence only for a change). lineEnd 1
// ends the line: CR LF, or only what completes a CR or LF the text ends with; an empty text
// with a line end sends one blank first.
void PrintText(std::int16_t foreground, std::int16_t background, std::int16_t blink,
               std::string_view text, std::int16_t lineEnd);
// The text with its pipe codes ("|3|", "|11|") as colour changes.
void PrintPipeText(std::string_view text, std::int16_t lineEnd);
// LORD's backtick codes ("`2", "`%") in place as colour sequences, or removed without ANSI.
void ConvertBacktickCodes(std::string& text);

// Clears both screens.
void ClearScreen();
// An empty line, "Press a key ..." and a wait for one key.
void PressAKey();
// "<More>" and a wait for one key.
void MorePrompt();
// Shows the screen file name.CLR (with ANSI) or name.BBS, or name itself when it holds a dot,
// pausing every 23 lines; found is 1 when there was one. clearFirst 1 clears first.
void DisplayFile(std::string_view name, std::int16_t clearFirst, std::int16_t& found);

// The one way a key is read: waits for one key from the caller or the sysop, without echo.
void GetKey(std::string& key);
// Shows the prompt and reads a line with echo and Backspace, without its line end. Each key is
// a key wait: what the caller sends ahead of the echo is thrown away.
void LineInput(std::string_view prompt, std::string& result);
// Everything the caller has sent and nothing has read, without waiting.
void DrainRemoteInput(std::string& result);
// At most one character from the caller, without waiting.
void ReadRemoteChar(std::string& result);

}  // namespace hestra
