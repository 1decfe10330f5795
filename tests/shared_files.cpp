// SPDX-License-Identifier: MIT
#include "player/shared_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "hestra/door.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "testing/fault_seam.hpp"
#include "tests/node_fixture.hpp"
#include "tests/support.hpp"

using namespace hestra;

using SharedFiles = NodeTest;

// The lock lapses three seconds after the start, so the tries at 0, 1000 and 2000 ms find the file
// busy and the fourth, at 3000 ms, gets it.
TEST_F(SharedFiles, ABusyFileIsWaitedForAndOpenedOnTheFourthTry) {
  WriteFile("PLAYER.DAT", "");
  std::int64_t start = MonotonicMillis();
  ASSERT_TRUE(HoldTestLock(Path("PLAYER.DAT"), TestLockKind::FlockExclusive, start + 3000));
  HostFile file = OpenSharedFile("C:\\PLAYER.DAT", 1, kRandomAccessMode, 236);
  EXPECT_GE(file.descriptor, 0);
  CloseSharedFile(file);
  EXPECT_EQ(MonotonicMillis() - start, 3000) << "three one-second waits";
  // The waiting notice stays on row 25 after the open succeeds, holding the number of the last
  // wait and the error code, 70 for a busy file.
  EXPECT_EQ(ScreenRow(25).substr(0, 32), "Waiting for file access # 3 (70)");
  // A successful open leaves the retry count and flag at zero, even though three waits went before
  // it.
  EXPECT_EQ(doorInfo.retryCount, 0);
  EXPECT_EQ(doorInfo.retryFlag, 0);
}

TEST_F(SharedFiles, AFileBusyForGoodEndsTheRunAfterSixWaits) {
  WriteFile("INFO.1", "keep");
  // This is a POSIX record lock, where the test above uses flock: a file held by either kind
  // counts as busy.
  ASSERT_TRUE(HoldTestLock(Path("INFO.1"), TestLockKind::PosixWrite, kHeldForGood));
  std::int64_t start = MonotonicMillis();
  EXPECT_ENDS_RUN(OpenSharedFile("C:\\INFO.1", 1, kTextInputMode, 0));
  EXPECT_EQ(MonotonicMillis() - start, 6000 + 1000) << "six waits and the termination's pause";
  EXPECT_NE(SentText().find("Program ERROR, please notify the SysOp ..."), std::string::npos);
  // The stamp is six seconds past the 12:00:00 start, so the line is logged after the last wait
  // but before the termination's one-second pause.
  EXPECT_EQ(LastLogLine(), "12-22-2026-12:00:06File access error #70");
  EXPECT_EQ(ReadFile("INFO.1"), "keep");
}

// Text input does not create the file, so a missing one goes through the same six seconds of
// retries as a busy one and differs only in its code, 53 instead of 70.
TEST_F(SharedFiles, AMissingFileInTextInputModeIsRetriedUntilTheRunEnds) {
  EXPECT_ENDS_RUN(OpenSharedFile("C:\\MISSING.TXT", 1, kTextInputMode, 0));
  EXPECT_EQ(LastLogLine(), "12-22-2026-12:00:06File access error #53");
}

TEST_F(SharedFiles, TheOtherModesCreateAMissingFile) {
  for (std::int16_t mode : std::initializer_list<std::int16_t>{
           kBinaryReadMode, kTextOutputMode, kTextAppendMode, kRandomAccessMode}) {
    // The mode is part of the name, so every pass asks for a file that no earlier pass has
    // created.
    std::string name = "NEW" + std::to_string(mode) + ".DAT";
    HostFile file = OpenSharedFile("C:\\" + name, 1, mode, 10);
    EXPECT_GE(file.descriptor, 0) << mode;
    EXPECT_EQ(file.mode, mode);
    CloseSharedFile(file);
    EXPECT_TRUE(Exists(name)) << mode;
  }
}

TEST_F(SharedFiles, FileExists) {
  WriteFile("player.dat", "");
  std::filesystem::create_directories(Path("IGM"));
  struct Case {
    std::string name;
    std::int16_t expected;
  };
  // Case and surrounding blanks do not matter, a directory counts as existing, and a host path is
  // accepted beside the DOS form. Blank names and an unmapped drive give 0 without ending the run.
  const Case cases[] = {
      {"C:\\PLAYER.DAT", 1},
      {"  C:\\player.dat  ", 1},
      {"C:\\IGM", 1},
      {"C:\\NONE.DAT", 0},
      {"", 0},
      {"     ", 0},
      {"Q:\\X", 0},
      {dir + "/player.dat", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(FileExists(c.name), c.expected) << "[" << c.name << "]";
}

TEST_F(SharedFiles, TextLinesAndTheirFailures) {
  HostFile out = OpenSharedFile("C:\\LINES.TXT", 1, kTextOutputMode, 0);
  WriteTextLine(out, "first");
  WriteTextLine(out, "");
  CloseSharedFile(out);
  EXPECT_EQ(ReadFile("LINES.TXT"), "first\r\n\r\n");

  HostFile in = OpenSharedFile("C:\\LINES.TXT", 1, kTextInputMode, 0);
  EXPECT_EQ(ReadTextLine(in), "first");
  // The empty second line is still unread here. End of file turns true only once that line has
  // been taken, so an empty string from a read does not mean the end.
  EXPECT_FALSE(EndOfTextFile(in));
  EXPECT_EQ(ReadTextLine(in), "");
  EXPECT_TRUE(EndOfTextFile(in));
  EXPECT_ENDS_RUN(ReadTextLine(in));
  // Reading past the end is not retried: the stamp is still 12:00:00, unlike the busy and missing
  // files above.
  EXPECT_EQ(LastLogLine(), "12-22-2026-12:00:00Program error #62, Terminating...");
}

TEST_F(SharedFiles, AWriteErrorEndsTheRun) {
  HostFile full = OpenSharedFile("C:\\NEWS.TXT", 1, kTextAppendMode, 0);
  // Planned after the open, so the failing write is the first one that the text line makes.
  PlanFault(HostStep::Write, 1, ENOSPC);
  EXPECT_ENDS_RUN(WriteTextLine(full, "news"));
  EXPECT_EQ(LastLogLine(), "12-22-2026-12:00:00Program error #61, Terminating...");
}

// Records of 3 + 4 bytes: a key of a length byte and two letters, four bytes of data.
class RecordFiles : public NodeTest {
 protected:
  void SetUp() override {
    NodeTest::SetUp();
    // "\2" is an octal escape that stops at the first letter, giving the length byte 2. Three
    // records of 7 bytes make 21 bytes.
    WriteFile("REC.DAT", "\2AAaaaa\2BBbbbb\2CCcccc");
  }
  std::int16_t Run(std::int16_t operation, std::int16_t& number, std::string& key,
                   std::string& data, const char* file = "C:\\REC.DAT") {
    // The call overwrites the operation with its status. Run takes the operation by value, so
    // callers can pass literals and get the status back, while number, key and data change in
    // place.
    RecordFileAccess(operation, number, 3, 4, key, data, file);
    return operation;
  }
};

TEST_F(RecordFiles, EveryOperationAndItsStatus) {
  struct Case {
    std::int16_t operation;
    std::int16_t numberIn;
    std::string keyIn;
    std::int16_t status;
    std::int16_t numberOut;
    std::string keyOut;
    std::string dataOut;
  };
  // Status 30 is success, 31 a key not found, which leaves the number one past the last record (4
  // of 3), and 32 a record outside the file. Operations 7 and 9 find the key first and then step:
  // from "AA", 7 reaches record 2, while 9 has nowhere to go and keeps record 1, already read.
  // Unknown operations come back unchanged.
  const Case cases[] = {
      {0, 2, "", 0, 2, "", ""},
      {4, 2, "", 30, 2, "\2BB", "bbbb"},
      {4, 4, "", 32, 4, "", ""},
      {4, 0, "", 32, 0, "", ""},
      {5, 0, "\2bb", 30, 2, "\2bb", "bbbb"},  // the key is not copied out
      {5, 0, "\2BX", 31, 4, "\2BX", ""},
      {5, 0, "\2B", 31, 4, "\2B", ""},  // the whole key part is compared
      {6, 1, "", 30, 2, "\2BB", "bbbb"},
      {6, 3, "", 32, 3, "", ""},
      {7, 0, "\2AA", 30, 2, "\2BB", "bbbb"},
      {7, 0, "\2ZZ", 31, 4, "\2ZZ", ""},
      {8, 3, "", 30, 2, "\2BB", "bbbb"},
      {8, 1, "", 32, 1, "", ""},
      {9, 0, "\2CC", 30, 2, "\2BB", "bbbb"},
      {9, 0, "\2AA", 32, 1, "\2AA", "aaaa"},
      {10, 9, "", 30, 1, "\2AA", "aaaa"},
      {11, 9, "", 30, 3, "\2CC", "cccc"},
      {12, 2, "", 12, 2, "", ""},
      {-1, 2, "", -1, 2, "", ""},
  };
  for (const Case& c : cases) {
    std::int16_t number = c.numberIn;
    std::string key = c.keyIn;
    std::string data;
    EXPECT_EQ(Run(c.operation, number, key, data), c.status) << c.operation << "/" << c.numberIn;
    EXPECT_EQ(number, c.numberOut) << c.operation << "/" << c.numberIn;
    EXPECT_EQ(key, c.keyOut) << c.operation << "/" << c.numberIn;
    EXPECT_EQ(data, c.dataOut) << c.operation << "/" << c.numberIn;
  }
  EXPECT_EQ(ReadFile("REC.DAT"), "\2AAaaaa\2BBbbbb\2CCcccc") << "reads change nothing";
}

TEST_F(RecordFiles, WritesAppendsAndReplacements) {
  std::int16_t number = 0;
  std::string key = "\2DD";
  std::string data = "dddd";
  EXPECT_EQ(Run(1, number, key, data), 30);
  EXPECT_EQ(number, 4);
  // The key matches record 2 whatever its case, and the replacement stores the key as given, so
  // "BB" becomes "bb" in the file.
  key = "\2bb";
  data = "BBBB";
  EXPECT_EQ(Run(3, number, key, data), 30);
  key = "\2QQ";
  EXPECT_EQ(Run(3, number, key, data), 30) << "30 whether or not a key matched";
  // The file has four records, so writing the sixth leaves a gap at record 5, which reads as seven
  // zero bytes.
  number = 6;
  key = "\2FF";
  data = "ff";  // blank-padded to its length
  EXPECT_EQ(Run(2, number, key, data), 30);
  EXPECT_EQ(ReadFile("REC.DAT"),
            std::string("\2AAaaaa\2bbBBBB\2CCcccc\2DDdddd") + std::string(7, '\0') + "\2FFff  ");
  // Record numbers start at 1; writing record 0 ends the run with error 5 instead of returning a
  // status.
  number = 0;
  EXPECT_ENDS_RUN(Run(2, number, key, data));
  EXPECT_EQ(LastLogLine(), "12-22-2026-12:00:00Program error #5, Terminating...");
}

TEST_F(RecordFiles, AMissingFile) {
  std::int16_t number = 1;
  std::string key;
  std::string data;
  // The missing file is reported before the operation is looked at: even 12, which comes back
  // unchanged when the file exists, gives 34 here.
  for (std::int16_t operation : std::initializer_list<std::int16_t>{4, 5, 6, 11, 12}) {
    EXPECT_EQ(Run(operation, number, key, data, "C:\\NONE.DAT"), 34) << operation;
  }
  EXPECT_FALSE(Exists("NONE.DAT"));
  key = "\2NN";
  data = "nnnn";
  // A write does create the file, and starting at record 2 leaves record 1 as seven zeros.
  number = 2;
  EXPECT_EQ(Run(2, number, key, data, "C:\\NONE.DAT"), 30);
  EXPECT_EQ(ReadFile("NONE.DAT"), std::string(7, '\0') + "\2NNnnnn");
}

TEST_F(RecordFiles, AnEmptyFileHoldsNoRecords) {
  WriteFile("EMPTY.DAT", "");
  // An empty file has its own status, 33, even for stepping operations that give 32 when they run
  // off a file with records.
  for (std::int16_t operation : std::initializer_list<std::int16_t>{6, 8, 10, 11}) {
    std::int16_t number = 1;
    std::string key;
    std::string data;
    EXPECT_EQ(Run(operation, number, key, data, "C:\\EMPTY.DAT"), 33) << operation;
  }
}

TEST_F(RecordFiles, ThePartialLastRecordCountsHalvesToEvenAndIsPaddedWithZeros) {
  struct Case {
    std::size_t length;
    std::int16_t count;
  };
  // Records are 21 + 215 = 236 bytes. 2478 / 236 is 10.5 and goes to the even 10, 2714 / 236 is
  // 11.5 and goes to 12, while one byte over a whole record (2361, 2597) adds nothing.
  const Case cases[] = {{2478, 10}, {2714, 12}, {2360, 10}, {2361, 10}, {2597, 11}};
  for (const Case& c : cases) {
    WriteFile("PLAYER.DAT", std::string(c.length, 'x'));
    // Operation 11 reads the last record, so the number it hands back is the record count. It is
    // set anew on each pass because the status replaces it.
    std::int16_t last = 11;
    std::int16_t number = 0;
    std::string key;
    std::string data;
    RecordFileAccess(last, number, 21, 215, key, data, "C:\\PLAYER.DAT");
    EXPECT_EQ(number, c.count) << c.length;
  }
  // 2,714 bytes: record 12 holds 118 of its 236 bytes.
  WriteFile("PLAYER.DAT", std::string(2714, 'x'));
  std::int16_t operation = 4;
  std::int16_t number = 12;
  std::string key;
  std::string data;
  RecordFileAccess(operation, number, 21, 215, key, data, "C:\\PLAYER.DAT");
  EXPECT_EQ(operation, 30);
  EXPECT_EQ(key, std::string(21, 'x'));
  // The key takes 21 of the 118 bytes present, leaving 97 for the data; the other 118 of its 215
  // bytes are zeros, not the blanks that pad a short string on writing.
  EXPECT_EQ(data, std::string(97, 'x') + std::string(118, '\0'));
}
