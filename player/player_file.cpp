// SPDX-License-Identifier: MIT
#include "player/player_file.hpp"

#include <algorithm>
#include <string>

#include "hestra/door.hpp"
#include "hestra/fixed_text.hpp"
#include "platform/files.hpp"
#include "player/error_trap.hpp"
#include "player/shared_files.hpp"

namespace hestra {

// A text field is its length without trailing blanks in one byte, then every character
// of the field, blank-padded.
template <std::size_t Width>
static std::string EncodedText(const FixedText<Width>& field) {
  // "Bob" in a 20-wide field gives the byte 3, "Bob" and 17 blanks: 21 bytes, the length of the
  // key.
  std::string bytes(1, static_cast<char>(field.Trimmed().size()));
  return bytes + field.stored;
}

// Visitor for WalkPlayerData that appends each field as it is visited, so the order of the walk is
// the file layout. The fields add up to the 215 bytes of kPlayerDataLength.
struct PlayerEncoder {
  std::string bytes;

  template <std::size_t Width>
  void Text(const char*, FixedText<Width>& field) {
    bytes += EncodedText(field);
  }
  void Int16(const char*, std::int16_t& value) { Little(static_cast<std::uint16_t>(value), 2); }
  void Int32(const char*, std::int32_t& value) { Little(static_cast<std::uint32_t>(value), 4); }
  // Only the low byte is kept: -1 is written as 255 and reads back as 255.
  void Byte(const char*, std::int16_t& value) { Little(static_cast<std::uint8_t>(value), 1); }

  void Little(std::uint32_t value, int size) {
    // Lowest byte first: 300 is written as 0x2C, 0x01.
    for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  }
};

struct PlayerDecoder {
  std::string_view bytes;
  std::size_t at = 0;

  // A stored length above the width gives the whole field.
  template <std::size_t Width>
  void Text(const char*, FixedText<Width>& field) {
    // Unsigned(1) also moves at past the length byte, so it must run before the substr.
    std::size_t length = std::min<std::size_t>(Unsigned(1), Width);
    field = bytes.substr(at, length);
    // Skips the full width even when the text is shorter, since the padding is stored too.
    at += Width;
  }
  void Int16(const char*, std::int16_t& value) {
    value = static_cast<std::int16_t>(static_cast<std::uint16_t>(Unsigned(2)));
  }
  void Int32(const char*, std::int32_t& value) { value = static_cast<std::int32_t>(Unsigned(4)); }
  void Byte(const char*, std::int16_t& value) { value = static_cast<std::int16_t>(Unsigned(1)); }

  std::uint32_t Unsigned(int size) {
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) {
      value |= static_cast<std::uint32_t>(
                   static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]))
               << (8 * i);
    }
    at += static_cast<std::size_t>(size);
    return value;
  }
};

std::string EncodePlayerKey(const PlayerRecord& record) {
  return EncodedText(record.name);
}

std::string EncodePlayerData(PlayerRecord& record) {
  PlayerEncoder recordEncoder;
  WalkPlayerData(recordEncoder, record);
  return recordEncoder.bytes;
}

bool DecodePlayerRecord(std::string_view key, std::string_view data, PlayerRecord& record) {
  // Checked before any field is written, which is what leaves the record unchanged on false. Bytes
  // beyond the two lengths are ignored.
  if (key.size() < static_cast<std::size_t>(kPlayerKeyLength) ||
      data.size() < static_cast<std::size_t>(kPlayerDataLength)) {
    return false;
  }
  PlayerDecoder keyDecoder{key};
  keyDecoder.Text("name", record.name);
  // recordNumber is in neither part, so decoding leaves it as it was.
  PlayerDecoder decoder{data};
  WalkPlayerData(decoder, record);
  return true;
}

// The loaded record's name is the player's key: by the save, the record at its number may be
// another player's, the file rebuilt or replaced meanwhile (LORD's maintenance, a restore).
// Compared as start-up compares it with INFO's name: the characters the length byte counts,
// trailing blanks and case aside.
static bool HoldsPlayer(std::string_view key) {
  FixedText<20> stored;
  PlayerDecoder keyDecoder{key};
  keyDecoder.Text("name", stored);
  return UpperCase(stored.Trimmed()) == UpperCase(loadedPlayerName.Trimmed());
}

// `number` comes back as the player's record: the loaded one while it holds the player, else the
// first that does, else 0.
static RecordStepResult FindOwnRecord(RecordFile& records, std::int16_t& number) {
  std::int16_t count = CountRecords(records);
  if (records.passedFailure != 0) return RecordStepResult::Failed;
  std::int16_t loaded = number;
  number = 0;
  auto look = [&](int at) {
    std::string key;
    std::string data;
    RecordStepResult read = ReadRecordOnce(records, static_cast<std::int16_t>(at), key, data);
    if (read == RecordStepResult::Done && HoldsPlayer(key)) number = static_cast<std::int16_t>(at);
    return read;
  };
  if (loaded >= 1 && loaded <= count) {
    if (RecordStepResult read = look(loaded); read != RecordStepResult::Done || number != 0) {
      return read;
    }
  }
  for (int at = 1; at <= count && number == 0; ++at) {
    if (at == loaded) continue;
    if (RecordStepResult read = look(at); read != RecordStepResult::Done) return read;
  }
  return RecordStepResult::Done;
}

// A player no record holds is not saved over another: the end is error 5, and the sysop hears
// whom it missed.
static std::int16_t RefuseSave(std::string_view fileName) {
  std::string name(fileName.substr(fileName.find_last_of("\\/") + 1));
  NoteHostFailure(kErrorInvalidArgument, name,
                  "no record holds " + loadedPlayerName.Trimmed() + ", loaded from record " +
                      std::to_string(playerRecord.recordNumber));
  return FailureThroughTrap(kErrorInvalidArgument);
}

// A file renamed over PLAYER.DAT after the save's last look at the name takes the record with
// the old one: the save is made again into the one the name holds, this many times at most.
constexpr int kSaveRounds = 3;

// The player's record is looked for in the file the write goes to, after any file renamed over
// it is followed, and looked for again after each wait for another's lock on a record. Once
// written and synced, the name must still hold the file written.
static std::int16_t SavePlayer(const std::string& fileName) {
  std::string key = EncodePlayerKey(playerRecord);
  std::string data = EncodePlayerData(playerRecord);
  if (FileExists(fileName) == 0) return RefuseSave(fileName);
  HostFile file = OpenSharedFile(fileName, 0, kRandomAccessMode, kPlayerRecordLength);
  RecordFile records{file, kPlayerKeyLength, kPlayerDataLength};
  for (int round = 1;; ++round) {
    RecordStepResult step = RecordStepResult::Failed;
    while (RecordStep(records, FollowReplacement(file))) {
      std::int16_t number = playerRecord.recordNumber;
      step = FindOwnRecord(records, number);
      if (step == RecordStepResult::Done && number == 0) {
        CloseSharedFile(file);
        return RefuseSave(fileName);
      }
      if (step == RecordStepResult::Done) {
        playerRecord.recordNumber = number;
        step = WriteRecordOnce(records, number, key, data);
      }
      if (step != RecordStepResult::Waited) break;
    }
    if (step != RecordStepResult::Done || records.passedFailure != 0) break;
    bool named = false;
    if (!RecordStep(records, HostFileStillNamed(file, named)) || named) break;
    if (round == kSaveRounds) {
      NoteHostFailure(
          kErrorDeviceIO, fileName.substr(fileName.find_last_of("\\/") + 1),
          "replaced by another program during each of " + std::to_string(kSaveRounds) + " saves");
      RecordStep(records, kErrorDeviceIO);
      break;
    }
  }
  CloseSharedFile(file);
  return records.passedFailure;
}

std::int16_t PlayerRecordAccess(std::int16_t mode, std::string_view name,
                                std::int16_t& recordNumber) {
  if (mode < kSavePlayer) return 0;
  std::string fileName = doorInfo.playerFilePath.Trimmed();
  if (mode == kSavePlayer) return SavePlayer(fileName);
  std::string key;
  std::string data;
  std::int16_t operation = kRecordReadAt;
  if (mode != kLoadPlayerByNumber) {
    // Only a name passed blank-padded to its 20 characters matches the whole key part.
    std::size_t length = std::min<std::size_t>(TrimBlanks(name).size(), 255);
    key = std::string(1, static_cast<char>(length)) + std::string(name);
    operation = kRecordFindByKey;
  }
  std::int16_t passed = RecordFileAccess(operation, recordNumber, kPlayerKeyLength,
                                         kPlayerDataLength, key, data, fileName);
  // Nothing read (a number past the end, a name not found): there is no record to decode.
  if (!DecodePlayerRecord(key, data, playerRecord))
    return FailureThroughTrap(kErrorInvalidArgument);
  loadedPlayerName = playerRecord.name;
  return passed;
}

}  // namespace hestra
