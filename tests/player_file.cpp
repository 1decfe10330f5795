// SPDX-License-Identifier: MIT
#include "player/player_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>

using namespace std::string_literals;

#include "hestra/door.hpp"
#include "hestra/player.hpp"
#include "testing/run_state.hpp"
#include "testing/syslog_capture.hpp"
#include "testing/test_process.hpp"
#include "tests/node_fixture.hpp"

using namespace hestra;

// Where each field of the data part lies and how wide it is, from the one field list.
struct LayoutRecorder {
  // A field's place counted from the start of the record; for a text, size includes the length
  // byte.
  struct Field {
    std::size_t offset;
    std::size_t size;
    std::size_t textWidth;  // 0 for a number
  };
  std::map<std::string, Field> fields;
  // The walk covers the data part only, so counting starts behind the key, the player's name.
  // After a full walk this is the record's length.
  std::size_t at = kPlayerKeyLength;

  template <std::size_t Width>
  void Text(const char* name, FixedText<Width>&) {
    // One length byte comes before the characters, so a text of width 50 takes 51 bytes.
    Add(name, Width + 1, Width);
  }
  void Int16(const char* name, std::int16_t&) { Add(name, 2, 0); }
  void Int32(const char* name, std::int32_t&) { Add(name, 4, 0); }
  // Held as 16 bits in memory but stored as one byte.
  void Byte(const char* name, std::int16_t&) { Add(name, 1, 0); }
  // Offsets come from the order of the calls: a field added, dropped or resized moves every field
  // behind it.
  void Add(const char* name, std::size_t size, std::size_t width) {
    fields[name] = Field{at, size, width};
    at += size;
  }
};

// The record is a throwaway; only the order and the types of its fields matter.
static LayoutRecorder Layout() {
  LayoutRecorder layout;
  PlayerRecord record;
  WalkPlayerData(layout, record);
  return layout;
}

class PlayerFile : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    doorInfo.playerFilePath = "C:\\PLAYER.DAT";
  }
};

TEST_F(PlayerFile, TheFieldsLieWhereLordKeepsThem) {
  struct Case {
    const char* field;
    std::size_t offset;
    std::size_t size;
  };
  // These offsets are written out, not computed, so that a change in the field list shows up here.
  // Each follows from the sizes before it: longName starts at 21 and takes 51 bytes, which puts
  // hitPoints at 72.
  const Case cases[] = {
      {"longName", 21, 51},    {"hitPoints", 72, 2},    {"maxHitPoints", 78, 2},
      {"weaponNumber", 80, 2}, {"weaponName", 82, 21},  {"turnsLeft", 105, 2},
      {"gold", 109, 4},        {"bank", 113, 4},        {"defense", 117, 2},
      {"strength", 119, 2},    {"charm", 121, 2},       {"level", 127, 2},
      {"armorName", 131, 21},  {"armorNumber", 152, 2}, {"hostByte1", 154, 1},
      {"gems", 156, 2},        {"experience", 158, 4},  {"hostByte5", 170, 1},
      {"hostText5", 173, 6},   {"horse", 180, 2},       {"hostText25", 182, 26},
      {"hostByte13", 220, 1},  {"hostLong1", 223, 4},   {"hostInt17", 229, 2},
      {"hostByte18", 235, 1},
  };
  LayoutRecorder layout = Layout();
  EXPECT_EQ(layout.at, 236u);
  EXPECT_EQ(layout.fields.size(), 55u);
  for (const Case& c : cases) {
    ASSERT_TRUE(layout.fields.count(c.field)) << c.field;
    EXPECT_EQ(layout.fields[c.field].offset, c.offset) << c.field;
    EXPECT_EQ(layout.fields[c.field].size, c.size) << c.field;
  }
}

TEST_F(PlayerFile, SavedNumbersAreLittleEndianAtTheirOffsets) {
  // One length byte, four letters and 231 fillers make the 236 bytes of one record. Any x the save
  // failed to overwrite would show.
  WriteFile("PLAYER.DAT", "\4Gwen" + std::string(231, 'x'));  // Gwen's record as loaded
  // The save looks for the record of the player who was loaded. No load runs in this test, so the
  // name is set by hand.
  loadedPlayerName = "Gwen";
  playerRecord.name = "Gwen";
  playerRecord.recordNumber = 1;
  playerRecord.gold = 0x01020304;
  playerRecord.hitPoints = -2;
  // 200 is 0xC8, above the range of a signed byte, and lands in the record's last byte, 235.
  playerRecord.hostByte18 = 200;
  playerRecord.experience = 2147483647;
  std::int16_t number = 1;
  PlayerRecordAccess(1, "", number);
  std::string file = ReadFile("PLAYER.DAT");
  ASSERT_EQ(file.size(), 236u);
  EXPECT_EQ(file.substr(0, 21), "\4Gwen" + std::string(16, ' '));
  EXPECT_EQ(file.substr(109, 4), "\4\3\2\1");
  EXPECT_EQ(file.substr(72, 2), "\xfe\xff");
  EXPECT_EQ(file.substr(158, 4), "\xff\xff\xff\x7f");
  EXPECT_EQ(file[235], '\xc8');
  // A blank text is saved as length 0 and blanks, which replace the fillers.
  EXPECT_EQ(file.substr(21, 51), std::string(1, '\0') + std::string(50, ' '));
}

// Random bytes everywhere, but every text as this module writes it back: its length
// without trailing blanks, then blank padding.
static std::string AsSavedRecord(std::mt19937& random, const LayoutRecorder& layout,
                                 std::size_t keyWidth = 20) {
  std::string record(236, '\0');
  // Gives the number fields arbitrary bit patterns, negative ones included.
  for (char& c : record) c = static_cast<char>(random() & 0xFF);
  auto text = [&](std::size_t offset, std::size_t width) {
    // Runs from 0 to the full width, both included.
    std::size_t length = random() % (width + 1);
    record[offset] = static_cast<char>(length);
    for (std::size_t i = 0; i < width; ++i) {
      // Letters only: a blank at the end of the text would be trimmed by the save, and the length
      // byte would no longer match.
      char c = static_cast<char>('A' + random() % 26);
      record[offset + 1 + i] = i < length ? c : ' ';
    }
  };
  // The key is not among the layout's fields, so it is written separately.
  text(0, keyWidth);
  for (const auto& [name, field] : layout.fields) {
    if (field.textWidth > 0) text(field.offset, field.textWidth);
  }
  return record;
}

TEST_F(PlayerFile, ALoadAndASaveWithNoChangeGiveBackEveryByte) {
  LayoutRecorder layout = Layout();
  // The fixed seed gives the same files on each run, so a failing round can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    std::string file;
    for (int record = 0; record < 3; ++record) file += AsSavedRecord(random, layout);
    WriteFile("PLAYER.DAT", file);
    // Takes records 1, 2 and 3 in turn, so the first, middle and last places are all saved to.
    std::int16_t number = static_cast<std::int16_t>(1 + round % 3);
    // Emptied first, so that what is saved can only have come from the load.
    playerRecord = {};
    playerRecord.recordNumber = number;
    PlayerRecordAccess(2, "", number);
    PlayerRecordAccess(1, "", number);
    ASSERT_EQ(ReadFile("PLAYER.DAT"), file) << "round " << round;
  }
}

TEST_F(PlayerFile, TextsFollowTheirLengthBytes) {
  LayoutRecorder layout = Layout();
  std::mt19937 random(11);
  std::string record = AsSavedRecord(random, layout);
  std::size_t weapon = layout.fields["weaponName"].offset;
  std::size_t armor = layout.fields["armorName"].offset;
  std::size_t longName = layout.fields["longName"].offset;
  // Length 255 is held to the width of 20, and the save writes that back as 0x14.
  record.replace(0, 21, "\xffTwentyCharactersName");  // a length above the width
  // Length 0 hides the text behind it. The s suffix keeps the literal from ending at its leading
  // zero byte.
  record.replace(weapon, 21, "\0Hidden Blade        "s);
  // Length 6 takes in "Coat" and two blanks but not the x's. Trailing blanks do not count in the
  // saved length, so it becomes 4.
  record.replace(armor, 21, "\6Coat  " + std::string(14, 'x'));
  // Length 3 stops before the X, and the save puts a blank in its place.
  record.replace(longName, 6, "\3Sir X");
  WriteFile("PLAYER.DAT", record);
  std::int16_t number = 1;
  playerRecord.recordNumber = 1;
  PlayerRecordAccess(2, "", number);
  EXPECT_EQ(playerRecord.name.stored, "TwentyCharactersName");
  EXPECT_EQ(playerRecord.weaponName.stored, std::string(20, ' '));
  EXPECT_EQ(playerRecord.armorName.stored, "Coat" + std::string(16, ' '));
  EXPECT_EQ(playerRecord.longName.Trimmed(), "Sir");

  PlayerRecordAccess(1, "", number);
  std::string saved = ReadFile("PLAYER.DAT");
  EXPECT_EQ(saved.substr(0, 21), "\x14TwentyCharactersName");
  EXPECT_EQ(saved.substr(weapon, 21), std::string(1, '\0') + std::string(20, ' '));
  EXPECT_EQ(saved.substr(armor, 21), "\4Coat" + std::string(16, ' '));
  EXPECT_EQ(saved.substr(longName, 5), "\3Sir ");
}

// The file may have been rebuilt since the load (LORD's maintenance, a restore): the save
// overwrites the player's own record wherever it is now, and no other; a player no record
// holds is not saved at all, and the sysop hears whom the save missed.
TEST_F(PlayerFile, TheSaveOverwritesOnlyThePlayersOwnRecord) {
  struct Case {
    const char* name;
    const char* players;   // PLAYER.DAT by the save, as hestra-mknode options; null: no file
    std::int16_t savedAt;  // 0: refused
  };
  // MakeNode loads Olaf as record 2; these files then replace PLAYER.DAT before the save. The
  // search compares whole names without regard to case, so 'olaf' in third place is still his
  // record.
  const Case cases[] = {
      {"still at its number", "--player Ann --player Olaf --player Bert", 2},
      {"another at its number, the player after it",
       "--player Ann --player Gwendolyn --player 'olaf'", 3},
      {"another at its number, the player before it", "--player Olaf --player Gwendolyn", 1},
      {"its number past the end", "--player Olaf", 1},
      {"the player gone", "--player Ann --player Gwendolyn --player Bert", 0},
      {"the file gone", nullptr, 0},
  };
  SyslogCapture syslog;
  bool heard = StartSyslogCapture(syslog);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetRunState();
    // The cases share one directory, and a log left by one would spoil the next one's check that
    // none was written.
    std::filesystem::remove(Path("VELKAR.ERR"));
    MakeNode("--player Ann --player 'Olaf,gold=5' --player Bert --info-player 2");
    LoadNode();
    // Olaf is the second of the 236-byte records, so his bytes start at 236. They are kept as the
    // expected result of the save.
    std::string olaf = ReadFile("PLAYER.DAT").substr(236, 236);
    playerRecord.gold = 77;
    if (c.players != nullptr) {
      MakeNode(std::string(c.players) + " --info-player 1");
    } else {
      std::filesystem::remove(Path("PLAYER.DAT"));
    }
    std::string before = c.players != nullptr ? ReadFile("PLAYER.DAT") : "";
    syslog.received.clear();
    // Stays -1 if EndDoor returns instead of ending the run, which fails either branch below.
    int status = -1;
    try {
      EndDoor(1);
    } catch (const ProcessExit& exit) {
      status = exit.status;
    }
    if (c.savedAt != 0) {
      EXPECT_EQ(status, 0);
      std::string expected = before;
      // The low byte of the gold at offset 109. The amount goes from 5 to 77, so the other three
      // bytes stay zero.
      olaf[109] = 77;
      // Record numbers start at 1: savedAt 3 gives byte 472.
      expected.replace(static_cast<std::size_t>(c.savedAt - 1) * 236, 236, olaf);
      EXPECT_EQ(ReadFile("PLAYER.DAT"), expected) << "its record, and no other byte";
      // The number follows the record to where it was found, so it no longer has to be 2.
      EXPECT_EQ(playerRecord.recordNumber, c.savedAt);
      EXPECT_FALSE(Exists("VELKAR.ERR"));
      continue;
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(Exists("PLAYER.DAT"), c.players != nullptr);
    EXPECT_EQ(ReadFile("PLAYER.DAT"), before);
    EXPECT_EQ(LastLogLine(), "12-22-2026-12:00:00Program error #5, Terminating...");
    // Where the capture could not start, the log file checks above still hold and only this part
    // is left out.
    if (heard) {
      WaitForSyslogLines(syslog, 2, 5000);
      EXPECT_EQ(syslog.lines,
                (std::vector<std::string>{
                    "node 1: 12-22-2026-12:00:00Program error #5, Terminating...",
                    "node 1: PLAYER.DAT: no record holds Olaf, loaded from record 2"}));
      // Dropped so that the next refused case compares its own two lines only.
      syslog.lines.clear();
    }
  }
  StopSyslogCapture(syslog);
}

TEST_F(PlayerFile, FindLoadsTheRecordWhoseWholeKeyMatches) {
  MakeNode("--player Ann --player 'Bob,gold=7'");
  std::int16_t number = 0;
  // Mode 3 searches by name, ignoring case, and hands back the record number through its last
  // argument. The key has to be padded to the full 20 characters.
  PlayerRecordAccess(3, "BOB" + std::string(17, ' '), number);
  EXPECT_EQ(number, 2);
  EXPECT_EQ(playerRecord.gold, 7);
  EXPECT_EQ(playerRecord.name.stored, "BOB" + std::string(17, ' ')) << "the key given stays";

  std::string before = ReadFile("PLAYER.DAT");
  // Three characters do not equal the padded key, though Bob is in the file; a failed search ends
  // the run like a record that is not there.
  EXPECT_ENDS_RUN(PlayerRecordAccess(3, "Bob", number)) << "only the padded name matches";
  EXPECT_EQ(LastLogLine(), "12-22-2026-12:00:00Program error #5, Terminating...");
  EXPECT_EQ(ReadFile("PLAYER.DAT"), before);
}

TEST_F(PlayerFile, ARecordPastTheEndIsError5AndNothingIsSaved) {
  MakeNode("--player Ann");
  std::string before = ReadFile("PLAYER.DAT");
  // One past the only record, zero, a negative number and the largest the type holds.
  for (std::int16_t number : std::initializer_list<std::int16_t>{2, 0, -3, 32767}) {
    playerRecord.recordNumber = number;
    EXPECT_ENDS_RUN(PlayerRecordAccess(2, "", number)) << number;
    EXPECT_EQ(LastLogLine().substr(19), "Program error #5, Terminating...");
  }
  EXPECT_EQ(ReadFile("PLAYER.DAT"), before);
}

TEST_F(PlayerFile, ModesBelowOneDoNothing) {
  std::int16_t number = 1;
  // There is no player file, so a mode that touched it would either end the run or leave a file
  // behind.
  PlayerRecordAccess(0, "", number);
  PlayerRecordAccess(-4, "", number);
  EXPECT_FALSE(Exists("PLAYER.DAT"));
}
