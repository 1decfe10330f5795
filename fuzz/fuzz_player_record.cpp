// SPDX-License-Identifier: MIT
// Any bytes as PLAYER.DAT (after a first byte that picks the record): the record is loaded
// and saved through the door's own file access. A record that loads comes back byte for
// byte but for the text rules, no other byte of the file changes, and a second load and
// save changes nothing; a record that does not load ends the run with the file untouched.
// The find by name lands on the first record with that key.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_node.hpp"
#include "hestra/door.hpp"
#include "hestra/fixed_text.hpp"
#include "hestra/player.hpp"
#include "player/player_file.hpp"

using namespace hestra;

constexpr std::size_t kRecordLength = 236;

// The text fields of a record, offset and width, as LORD lays them out.
struct TextField {
  std::size_t offset;
  std::size_t width;
};
constexpr TextField kTextFields[] = {{0, 20}, {21, 50}, {82, 20}, {131, 20}, {173, 5}, {182, 25}};

// The text rules: the characters the length byte counts (the whole field for a length
// above the width), blank-padded, and a length that leaves out trailing blanks.
static std::string AsSaved(std::string record) {
  for (const TextField& field : kTextFields) {
    std::size_t length =
        std::min<std::size_t>(static_cast<unsigned char>(record[field.offset]), field.width);
    std::string text = record.substr(field.offset + 1, length);
    text.resize(field.width, ' ');
    std::size_t kept = text.find_last_not_of(' ');
    record[field.offset] = static_cast<char>(kept == std::string::npos ? 0 : kept + 1);
    record.replace(field.offset + 1, field.width, text);
  }
  return record;
}

static std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Counted as the door counts: halves go to the even neighbour.
static std::size_t RecordCount(std::size_t length) {
  std::size_t whole = length / kRecordLength;
  std::size_t rest = length % kRecordLength;
  if (rest * 2 > kRecordLength || (rest * 2 == kRecordLength && whole % 2 == 1)) ++whole;
  return whole;
}

static bool Loads(std::int16_t mode, const std::string& name, std::int16_t& number) {
  try {
    PlayerRecordAccess(mode, name, number);
  } catch (const ProcessExit&) {
    return false;
  }
  return true;
}

static void Save() {
  try {
    PlayerRecordAccess(1, playerRecord.name.stored, playerRecord.recordNumber);
  } catch (const ProcessExit&) {
    Require(false, "a record that loaded saves");
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  FuzzNodeRun run;
  std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
  WriteNodeFile("PLAYER.DAT", file);
  doorInfo.playerFilePath = "C:\\PLAYER.DAT";
  std::size_t count = RecordCount(file.size());
  // From -1 to two past the last record.
  std::int16_t number = static_cast<std::int16_t>(data[0] % (count + 4)) - 1;
  bool find = (data[0] & 0x80) != 0;

  if (!Loads(2, "", number)) {
    Require(number < 1 || static_cast<std::size_t>(number) > count, "a record in the file loads");
    Require(ReadNodeFile("PLAYER.DAT") == file, "a refused load leaves the file alone");
    return 0;
  }
  Require(number >= 1 && static_cast<std::size_t>(number) <= count, "only a record there loads");
  playerRecord.recordNumber = number;
  std::size_t start = static_cast<std::size_t>(number - 1) * kRecordLength;
  std::string before = file.substr(start, kRecordLength);
  before.resize(kRecordLength, '\0');  // a partial last record reads as zeros

  Save();
  std::string expected = file;
  if (expected.size() < start + kRecordLength) expected.resize(start + kRecordLength, '\0');
  expected.replace(start, kRecordLength, AsSaved(before));
  std::string saved = ReadNodeFile("PLAYER.DAT");
  Require(saved == expected, "a record comes back byte for byte but for the text rules");

  playerRecord = {};
  Require(Loads(2, "", number), "a saved record loads");
  playerRecord.recordNumber = number;
  Save();
  Require(ReadNodeFile("PLAYER.DAT") == saved, "a second load and save changes nothing");

  if (find) {
    // The find's key counts the name without leading blanks too, so a name that starts
    // with a blank does not find its own record.
    std::string name = playerRecord.name.stored;
    std::string key = std::string(1, static_cast<char>(TrimBlanks(name).size())) + name;
    std::int16_t foundAt = 0;
    for (std::size_t n = 1; n <= RecordCount(saved.size()) && foundAt == 0; ++n) {
      std::string stored = saved.substr((n - 1) * kRecordLength, 21);
      stored.resize(21, '\0');
      if (Upper(stored) == Upper(key)) foundAt = static_cast<std::int16_t>(n);
    }
    std::int16_t found = 0;
    playerRecord = {};
    bool loaded = Loads(3, name, found);
    Require(loaded == (foundAt != 0), "the find finds a record exactly when one has the key");
    Require(!loaded || found == foundAt, "the find stops at the first record with the key");
    Require(ReadNodeFile("PLAYER.DAT") == saved, "a find writes nothing");
  }
  return 0;
}
