// Any 236 bytes as a PLAYER.DAT record: decoding never reads outside the record, and
// what the module writes back is stable: decoding and encoding it again changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "player/player_file.hpp"
#include "player/player_record.hpp"

static void Require(bool holds, const char* rule) {
  if (!holds) {
    std::fprintf(stderr, "broken: %s\n", rule);
    std::abort();
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  bool whole = bytes.size() >= static_cast<std::size_t>(kPlayerRecordLength);
  std::string key = bytes.substr(0, kPlayerKeyLength);
  std::string part = bytes.size() > 21 ? bytes.substr(21, kPlayerDataLength) : std::string();

  PlayerRecord record;
  Require(DecodePlayerRecord(key, part, record) == whole, "only a whole record decodes");
  if (!whole) return 0;

  std::string savedKey = EncodePlayerKey(record);
  std::string savedData = EncodePlayerData(record);
  Require(savedKey.size() == 21 && savedData.size() == 215, "a record is 236 bytes");
  PlayerRecord again;
  Require(DecodePlayerRecord(savedKey, savedData, again), "a saved record decodes");
  Require(EncodePlayerKey(again) == savedKey && EncodePlayerData(again) == savedData,
          "a saved record comes back byte for byte");
  // Numbers are carried whole; only texts follow the text rules.
  Require(savedData.substr(51, 10) == part.substr(51, 10), "hit points to weapon number");
  Require(savedData.substr(207, 8) == part.substr(207, 8), "the last host fields");
  return 0;
}
