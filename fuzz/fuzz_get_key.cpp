// SPDX-License-Identifier: MIT
// Any bytes from the caller, in bursts at any times, into the key wait, sometimes with the
// sysop's keys among them. Every key returned is one the rules allow and, from the caller
// alone, one the caller sent, in order; the visit always ends (the caller hangs up after
// the last burst, or the time runs out) with its record and INFO file saved.
//
// Input: one byte of settings, then bursts of [delay][length][bytes]; the delay counts
// quarter seconds, a length with its top bit set goes to the local keyboard.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_node.hpp"
#include "hestra/door.hpp"
#include "hestra/player.hpp"
#include "player/player_file.hpp"
#include "serial/serial.hpp"
#include "term/key_input.hpp"

using namespace hestra;

static const std::string kInfo =
    "0\r\n3\r\nunused\r\nFAIRY NO\r\n60\r\nSir Galahad\r\nunused\r\nunused\r\n1\r\n"
    "19200\r\n0\r\nUART\r\nunused\r\nunused\r\n";

constexpr std::int16_t kTimesLeft[] = {30, 0, 2, 3, 4, 999, -5, 32767};

static void UseNode() {
  WriteNodeFile("VELKAR1.DAT", "");
  // The player's record as the load found it: the save writes over the player's own.
  WriteNodeFile("PLAYER.DAT", "\x0bSir Galahad" + std::string(9, ' ') + std::string(215, '\xff'));
  WriteNodeFile("INFO.1", kInfo);
  doorInfo.kitDir = "C:\\";
  doorInfo.lordDir = "C:\\";
  doorInfo.nodeNumber = 1;
  doorInfo.configLoaded = 1;
  doorInfo.playerFilePath = "C:\\PLAYER.DAT";
  doorInfo.crlf = "\r\n";
  playerRecord.name = "Sir Galahad";
  playerRecord.recordNumber = 1;
  loadedPlayerName = "Sir Galahad";
  serialLine.carrierWatch = 2;
  ArmCarrierLoss();
}

static bool AllowedKey(const std::string& key) {
  if (key.empty() || key == "\b") return true;
  return key.size() == 1 && key[0] >= ' ' && key[0] <= 'z';
}

// Local bytes as key presses: 0 and the next byte make one extended key.
static void PressLocalKeys(const std::string& bytes, std::int64_t at) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::string key(1, bytes[i]);
    if (bytes[i] == '\0' && i + 1 < bytes.size()) key += bytes[++i];
    testConsole.keys.push_back(ConsoleKeyPress{key, at});
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  FuzzNodeRun run;
  UseNode();
  doorInfo.ansi = (data[0] & 0x08) != 0 ? 1 : 0;
  doorInfo.timeLeft = kTimesLeft[data[0] & 0x07];
  if ((data[0] & 0x10) != 0) SetManualClock(2026, 12, 22, 23, 58, 30);
  bool hangsUp = (data[0] & 0x20) == 0;

  std::string sent;  // every byte the caller sends, in order
  bool sysopKeys = false;
  std::int64_t at = MonotonicMillis();
  for (std::size_t i = 1; i + 1 < size;) {
    at += data[i] * 250;
    std::size_t length = data[i + 1] & 0x7F;
    bool local = (data[i + 1] & 0x80) != 0;
    std::string bytes(reinterpret_cast<const char*>(data + i + 2), std::min(length, size - i - 2));
    i += 2 + bytes.size();
    if (local) {
      PressLocalKeys(bytes, at);
      sysopKeys = true;
    } else {
      testLine.script.push_back(ScriptedInput{bytes, at, false});
      sent += bytes;
    }
  }
  if (hangsUp) testLine.script.push_back(ScriptedInput{"", at + 1000, true});

  std::vector<std::string> keys;
  try {
    // Every key takes a byte or a key press, so the wait runs out of them.
    for (std::size_t n = 0; n <= size; ++n) {
      std::string key;
      GetKey(key);
      Require(AllowedKey(key), "a key is a character from blank to z, Enter or backspace");
      Require(serialLine.received.size() <= sent.size(), "nothing read grows past what was sent");
      keys.push_back(key);
    }
    Require(false, "the visit ends once the caller has gone or the time is up");
  } catch (const ProcessExit&) {
  }

  if (!sysopKeys) {
    std::size_t from = 0;
    for (const std::string& key : keys) {
      // Enter is a CR; Backspace a BS or a DEL.
      from = key.empty()   ? sent.find('\r', from)
             : key == "\b" ? sent.find_first_of("\b\x7f", from)
                           : sent.find(key[0], from);
      Require(from != std::string::npos, "each key is one the caller sent, in order");
      ++from;
    }
    std::string line = LastNodeLogLine();
    Require(line.size() == 19 || line.substr(19) == "Carrier Lost!!, Terminating...",
            "the visit ends for the time or the lost carrier");
  }
  std::string player = ReadNodeFile("PLAYER.DAT");
  Require(player.size() == 236 && player.find("Sir Galahad") == 1, "the record is saved");
  std::string info = ReadNodeFile("INFO.1");
  Require(info.find("\r\n" + std::to_string(doorInfo.timeLeft) + "\r\nSir Galahad\r\n") !=
              std::string::npos,
          "the INFO file gets the time left");
  return 0;
}
