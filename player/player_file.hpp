// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "hestra/player.hpp"

namespace hestra {

constexpr std::int16_t kPlayerKeyLength = 21;
constexpr std::int16_t kPlayerDataLength = 215;
constexpr std::int16_t kPlayerRecordLength = 236;

enum PlayerRecordMode : std::int16_t {
  kSavePlayer = 1,          // PlayerRecord over the record of the name it was loaded under
  kLoadPlayerByNumber = 2,  // the record at recordNumber
  kLoadPlayerByName = 3,    // the record keyed by name, as any mode above 2
};

// A mode below 1 does nothing. The number of a failed step that the trap let pass (the record
// was not saved or loaded whole), or 0. The save writes at recordNumber while that record
// still holds the loaded name, else at the first record that does (recordNumber then names
// it); where none does it ends the run with error 5, writing nothing.
std::int16_t PlayerRecordAccess(std::int16_t mode, std::string_view name,
                                std::int16_t& recordNumber);

// The name of the record last loaded, whatever the game has made of playerRecord.name since.
extern FixedText<20>& loadedPlayerName;

// The key part (the name) and the data part of a PLAYER.DAT record.
std::string EncodePlayerKey(const PlayerRecord& record);
std::string EncodePlayerData(PlayerRecord& record);
// False, with the record unchanged, when the parts are too short to be a record.
bool DecodePlayerRecord(std::string_view key, std::string_view data, PlayerRecord& record);

// The data part's fields in file order, after the 21-byte key. The one list of the
// layout: the encoder, the decoder and the node maker each walk it with a visitor
// that has Text, Int16, Int32 and Byte.
template <typename Visitor>
void WalkPlayerData(Visitor& visit, PlayerRecord& record) {
  visit.Text("longName", record.longName);
  visit.Int16("hitPoints", record.hitPoints);
  visit.Int16("hostInt1", record.hostInt1);
  visit.Int16("hostInt2", record.hostInt2);
  visit.Int16("maxHitPoints", record.maxHitPoints);
  visit.Int16("weaponNumber", record.weaponNumber);
  visit.Text("weaponName", record.weaponName);
  visit.Int16("hostInt3", record.hostInt3);
  visit.Int16("turnsLeft", record.turnsLeft);
  visit.Int16("hostInt4", record.hostInt4);
  visit.Int32("gold", record.gold);
  visit.Int32("bank", record.bank);
  visit.Int16("defense", record.defense);
  visit.Int16("strength", record.strength);
  visit.Int16("charm", record.charm);
  visit.Int16("hostInt5", record.hostInt5);
  visit.Int16("hostInt6", record.hostInt6);
  visit.Int16("level", record.level);
  visit.Int16("hostInt7", record.hostInt7);
  visit.Text("armorName", record.armorName);
  visit.Int16("armorNumber", record.armorNumber);
  visit.Byte("hostByte1", record.hostByte1);
  visit.Byte("hostByte2", record.hostByte2);
  visit.Int16("gems", record.gems);
  visit.Int32("experience", record.experience);
  visit.Byte("hostByte3", record.hostByte3);
  visit.Byte("hostByte4", record.hostByte4);
  visit.Int16("hostInt8", record.hostInt8);
  visit.Int16("hostInt9", record.hostInt9);
  visit.Int16("hostInt10", record.hostInt10);
  visit.Byte("hostByte5", record.hostByte5);
  visit.Int16("hostInt11", record.hostInt11);
  visit.Text("hostText5", record.hostText5);
  visit.Byte("hostByte6", record.hostByte6);
  visit.Int16("horse", record.horse);
  visit.Text("hostText25", record.hostText25);
  visit.Int16("hostInt12", record.hostInt12);
  visit.Int16("hostInt13", record.hostInt13);
  visit.Int16("hostInt14", record.hostInt14);
  visit.Byte("hostByte7", record.hostByte7);
  visit.Byte("hostByte8", record.hostByte8);
  visit.Byte("hostByte9", record.hostByte9);
  visit.Byte("hostByte10", record.hostByte10);
  visit.Byte("hostByte11", record.hostByte11);
  visit.Byte("hostByte12", record.hostByte12);
  visit.Byte("hostByte13", record.hostByte13);
  visit.Int16("hostInt15", record.hostInt15);
  visit.Int32("hostLong1", record.hostLong1);
  visit.Int16("hostInt16", record.hostInt16);
  visit.Int16("hostInt17", record.hostInt17);
  visit.Byte("hostByte14", record.hostByte14);
  visit.Byte("hostByte15", record.hostByte15);
  visit.Byte("hostByte16", record.hostByte16);
  visit.Byte("hostByte17", record.hostByte17);
  visit.Byte("hostByte18", record.hostByte18);
}

}  // namespace hestra
