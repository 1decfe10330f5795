// SPDX-License-Identifier: MIT
#include "player/shared_files.hpp"

#include <algorithm>
#include <limits>

#include "base/number_text.hpp"
#include "hestra/door.hpp"
#include "hestra/fixed_text.hpp"
#include "player/error_trap.hpp"

namespace hestra {

// Opens files with retries, reads and writes text lines, and works on files of fixed-length
// records, each a key part followed by a data part. Host errors are handed to the trap, which may
// ask for another open through doorInfo.retryFlag. A record call opens the file,
// RunRecordOperation picks the operation, and its reads and writes go through ReadRecordOnce and
// WriteRecordOnce before the file is closed. Failures the trap lets pass collect in
// RecordFile::passedFailure, apart from the operation's own status, so a caller needs both.
static HostAccess AccessOfMode(std::int16_t mode) {
  switch (mode) {
    case kBinaryReadMode:
      return HostAccess::ReadOrCreate;
    case kTextInputMode:
      return HostAccess::Read;
    case kTextOutputMode:
      return HostAccess::Write;
    case kTextAppendMode:
      return HostAccess::Append;
    // Any mode not listed, kRandomAccessMode among them, opens for both reading and writing.
    default:
      return HostAccess::ReadWrite;
  }
}

static HostFile OpenThroughTrap(std::string_view fileName, std::int16_t mode, NameLookup lookup) {
  HostFile file;
  do {
    // Cleared before each attempt, so that only a request made by the trap during this attempt
    // repeats the open. If the trap returns without one, the loop ends and the file is returned
    // although its open failed.
    doorInfo.retryFlag = 0;
    if (std::int16_t error = OpenHostFile(fileName, AccessOfMode(mode), file, lookup); error != 0) {
      ErrorTrap(error);
    }
  } while (doorInfo.retryFlag == 1);
  file.mode = mode;
  doorInfo.retryCount = 0;
  return file;
}

// The file number and record length are not used here; the record layout travels in RecordFile
// instead.
HostFile OpenSharedFile(std::string_view fileName, std::int16_t /*fileNumber*/, std::int16_t mode,
                        std::int16_t /*recordLength*/) {
  return OpenThroughTrap(fileName, mode, NameLookup::AnyCase);
}

HostFile OpenOwnOutputFile(std::string_view fileName) {
  return OpenThroughTrap(fileName, kTextOutputMode, NameLookup::AsWritten);
}

bool OpenLogFile(std::string_view fileName, HostFile& file) {
  // The waits are counted in a copy that starts at the door's count. doorInfo.retryCount is set
  // here only after a successful open, so giving up the log leaves it alone.
  std::int16_t retries = doorInfo.retryCount;
  for (;;) {
    std::int16_t error = OpenHostFile(fileName, HostAccess::Append, file);
    if (error == 0) break;
    if (!WaitForFileAccess(error, retries)) return false;
  }
  file.mode = kTextAppendMode;
  doorInfo.retryCount = 0;
  return true;
}

std::int16_t FileExists(std::string_view fileName) {
  std::string name = TrimBlanks(fileName);
  // A blank name counts as no file, without asking the host.
  if (name.empty()) return 0;
  // A disk that cannot say is its own failure, never a file that is not there.
  bool exists = false;
  if (std::int16_t error = LookUpHostFile(name, exists); error != 0) ErrorTrap(error);
  return exists ? 1 : 0;
}

// Text lines

std::int16_t ReadTextLine(HostFile& file, std::string& line) {
  std::int16_t error = ReadHostLine(file, line);
  // A failed read leaves an empty line, not part of one or the text from an earlier call.
  if (error != 0) line.clear();
  return FailureThroughTrap(error);
}

// The error number is dropped here: a blank line and a failed read the trap let pass both come
// back empty. Use the other overload to tell them apart.
std::string ReadTextLine(HostFile& file) {
  std::string line;
  ReadTextLine(file, line);
  return line;
}

bool EndOfTextFile(HostFile& file) {
  return HostEndOfText(file);
}

std::int16_t WriteTextLine(HostFile& file, std::string_view line) {
  // The line and its ending go to the host in one call, so the trap sees one result for both.
  std::string bytes(line);
  bytes += "\r\n";
  return FailureThroughTrap(WriteHostBytes(file, bytes));
}

std::int16_t WriteTextLines(HostFile& file, const std::vector<std::string>& lines) {
  // All lines are joined first, so a failure is reported once for the whole list and does not say
  // which line it reached.
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += line;
    bytes += "\r\n";
  }
  return FailureThroughTrap(WriteHostBytes(file, bytes));
}

void CloseSharedFile(HostFile& file) {
  CloseHostFile(file);
}

// Record files

bool RecordStep(RecordFile& records, std::int16_t error) {
  if (StepThroughTrap(error)) return true;
  // The first failure is kept; a later one still returns false but does not replace its number.
  if (records.passedFailure == 0) records.passedFailure = error;
  return false;
}

// Record numbers are int16, so a longer file is counted as the most they reach.
std::int16_t CountRecords(RecordFile& records) {
  std::int64_t length = 0;
  if (!RecordStep(records, HostFileLength(records.file, length))) return 0;
  // A partial record at the end counts only when rounding takes it up. With 236-byte records, 600
  // bytes give 2.54 and so 3 records, while 590 give exactly 2.5 and so 2. The record length must
  // not be 0.
  std::int64_t count =
      RoundHalfEven(static_cast<double>(length) / static_cast<double>(records.RecordLength()));
  return static_cast<std::int16_t>(std::min<std::int64_t>(count, 32767));
}

static std::int64_t RecordOffset(const RecordFile& records, std::int16_t number) {
  // Record numbers start at 1: with 236-byte records, number 3 begins at byte 472.
  return (static_cast<std::int64_t>(number) - 1) * records.RecordLength();
}

// A record another holds locked is waited for as a busy open is: skipping its read or write
// would lose the save without a word.
static RecordStepResult LockWaited(RecordFile& records, std::int16_t error) {
  if (error == kErrorPermissionDenied) {
    // A lock is not entered in passedFailure, because the caller is expected to try the step
    // again.
    ErrorTrap(error);
    return RecordStepResult::Waited;
  }
  return RecordStep(records, error) ? RecordStepResult::Done : RecordStepResult::Failed;
}

// A partial last record is padded with zeros: a zero length byte and zero numbers
// are what an empty record decodes to.
RecordStepResult ReadRecordOnce(RecordFile& records, std::int16_t number, std::string& key,
                                std::string& data) {
  std::string bytes;
  auto length = static_cast<std::size_t>(records.RecordLength());
  RecordStepResult result =
      LockWaited(records, ReadHostAt(records.file, RecordOffset(records, number), length, bytes));
  // Key and data are assigned only after a completed read, so on Waited or Failed the caller's
  // strings are unchanged.
  if (result != RecordStepResult::Done) return result;
  bytes.resize(length, '\0');
  key = bytes.substr(0, static_cast<std::size_t>(records.keyLength));
  data = bytes.substr(static_cast<std::size_t>(records.keyLength));
  return result;
}

// Key and data are cut or blank-padded to their lengths, as a record field holds them. The
// record is on the disk before anything that claims it is written (the INFO file).
RecordStepResult WriteRecordOnce(RecordFile& records, std::int16_t number, const std::string& key,
                                 const std::string& data) {
  // A lower number would give an offset before the start of the file. There is no upper check: an
  // append writes one past the last record.
  if (number < 1) {
    RecordStep(records, kErrorInvalidArgument);
    return RecordStepResult::Failed;
  }
  std::string bytes = key.substr(0, static_cast<std::size_t>(records.keyLength));
  // The key is padded before the data is added; a short key would otherwise shift the data out of
  // its place.
  bytes.resize(static_cast<std::size_t>(records.keyLength), ' ');
  bytes += data.substr(0, static_cast<std::size_t>(records.dataLength));
  bytes.resize(static_cast<std::size_t>(records.RecordLength()), ' ');
  RecordStepResult result =
      LockWaited(records, WriteHostAt(records.file, RecordOffset(records, number), bytes));
  // A failed sync makes the whole write Failed, even though the bytes were already written.
  if (result == RecordStepResult::Done && !RecordStep(records, SyncHostData(records.file))) {
    return RecordStepResult::Failed;
  }
  return result;
}

static bool ReadRecord(RecordFile& records, std::int16_t number, std::string& key,
                       std::string& data) {
  RecordStepResult result;
  do {
    result = ReadRecordOnce(records, number, key, data);
  } while (result == RecordStepResult::Waited);
  return result == RecordStepResult::Done;
}

static void WriteRecord(RecordFile& records, std::int16_t number, const std::string& key,
                        const std::string& data) {
  // The result is dropped: a failed write ends the loop too and shows only in passedFailure.
  while (WriteRecordOnce(records, number, key, data) == RecordStepResult::Waited) {
  }
}

static bool KeysMatch(std::string_view stored, std::string_view key) {
  // Nothing is trimmed, so a search key must already have the full key length, padding included,
  // to match.
  return UpperCase(stored) == UpperCase(key);
}

// Reads the record and copies both parts out, or gives the status of why not.
static std::int16_t ReadNumbered(RecordFile& records, std::int16_t number, std::int16_t count,
                                 std::string& key, std::string& data) {
  if (number < 1 || number > count) return kRecordOutOfRange;
  std::string readKey;
  std::string readData;
  // A failed read gives the same status as a number outside the file; only passedFailure tells the
  // two apart.
  if (!ReadRecord(records, number, readKey, readData)) return kRecordOutOfRange;
  key = readKey;
  data = readData;
  return kRecordDone;
}

static std::int16_t FindByKey(RecordFile& records, std::int16_t count, std::int16_t& recordNumber,
                              const std::string& key, std::string& data) {
  for (std::int16_t number = 1; number <= count; ++number) {
    std::string readKey;
    std::string readData;
    // A record that cannot be read is passed over and the search goes on. Among duplicate keys the
    // lowest number wins.
    if (!ReadRecord(records, number, readKey, readData)) continue;
    if (KeysMatch(readKey, key)) {
      recordNumber = number;
      data = readData;
      return kRecordDone;
    }
  }
  // Without a match the number points one past the last record, 6 in a file of 5, held to the
  // int16 limit.
  recordNumber = static_cast<std::int16_t>(std::min(count + 1, 32767));
  return kRecordNoSuchKey;
}

static std::int16_t Next(RecordFile& records, std::int16_t count, std::int16_t& recordNumber,
                         std::string& key, std::string& data) {
  // The step is taken before the checks, so 0 leads to record 1. From 5 in a file of 5 it reaches
  // 6, is set back to 5 and reports out of range without reading.
  if (recordNumber < 32767) ++recordNumber;
  if (count == 0) return kRecordNoRecords;
  if (recordNumber > count) {
    recordNumber = count;
    return kRecordOutOfRange;
  }
  return ReadNumbered(records, recordNumber, count, key, data);
}

static std::int16_t Previous(RecordFile& records, std::int16_t count, std::int16_t& recordNumber,
                             std::string& key, std::string& data) {
  if (recordNumber > -32768) --recordNumber;
  if (count == 0) return kRecordNoRecords;
  if (recordNumber < 1) {
    recordNumber = 1;
    return kRecordOutOfRange;
  }
  // In a file of 5, starting from 6 reads record 5, but starting from 9 steps to 8, is set to 5
  // and reads nothing.
  if (recordNumber > count) {
    recordNumber = count;
    return kRecordOutOfRange;
  }
  return ReadNumbered(records, recordNumber, count, key, data);
}

static std::int16_t RunRecordOperation(RecordFile& records, std::int16_t operation,
                                       std::int16_t& recordNumber, std::string& key,
                                       std::string& data) {
  // Operations that need no count skip the length query, so its failure cannot be charged to them.
  // The comparison relies on kRecordLast being the highest operation number.
  std::int16_t count =
      operation == kRecordOpenClose || operation == kRecordWriteAt || operation > kRecordLast
          ? 0
          : CountRecords(records);
  switch (operation) {
    case kRecordOpenClose:
      return 0;
    case kRecordAppend:
      // This is also the count given for longer files, and one more would not fit the record
      // number. The operation comes back unchanged as the status.
      if (count == 32767) {
        RecordStep(records, kErrorInvalidArgument);
        return operation;
      }
      recordNumber = static_cast<std::int16_t>(count + 1);
      WriteRecord(records, recordNumber, key, data);
      // Done is returned even when the write failed, so the caller has to check the returned
      // failure number as well.
      return kRecordDone;
    case kRecordWriteAt:
      WriteRecord(records, recordNumber, key, data);
      return kRecordDone;
    case kRecordReplaceByKey:
      // Only the first matching record is replaced. With no match nothing is written, and the
      // status is still kRecordDone.
      for (std::int16_t number = 1; number <= count; ++number) {
        std::string readKey;
        std::string readData;
        if (ReadRecord(records, number, readKey, readData) && KeysMatch(readKey, key)) {
          WriteRecord(records, number, key, data);
          break;
        }
      }
      return kRecordDone;
    case kRecordReadAt:
      return ReadNumbered(records, recordNumber, count, key, data);
    case kRecordFindByKey:
      return FindByKey(records, count, recordNumber, key, data);
    case kRecordNext:
      return Next(records, count, recordNumber, key, data);
    case kRecordFindThenNext: {
      std::int16_t status = FindByKey(records, count, recordNumber, key, data);
      // The search leaves the match's number for the step to start from. If the match is the last
      // record, the status is out of range while data still holds the match.
      return status == kRecordDone ? Next(records, count, recordNumber, key, data) : status;
    }
    case kRecordPrevious:
      return Previous(records, count, recordNumber, key, data);
    case kRecordFindThenPrevious: {
      std::int16_t status = FindByKey(records, count, recordNumber, key, data);
      return status == kRecordDone ? Previous(records, count, recordNumber, key, data) : status;
    }
    case kRecordFirst:
      recordNumber = 1;
      if (count == 0) return kRecordNoRecords;
      return ReadNumbered(records, recordNumber, count, key, data);
    case kRecordLast:
      // An empty file leaves the number at 0 here, where kRecordFirst leaves it at 1.
      recordNumber = count;
      if (count == 0) return kRecordNoRecords;
      return ReadNumbered(records, recordNumber, count, key, data);
    default:
      return operation;
  }
}

std::int16_t RecordFileAccess(std::int16_t& operation, std::int16_t& recordNumber,
                              std::int16_t keyLength, std::int16_t dataLength, std::string& key,
                              std::string& data, std::string_view fileName) {
  // Operations above kRecordReplaceByKey are opened in a mode that creates an absent file, so
  // existence is checked first. The status goes out through operation, and the return value stays
  // 0.
  if (operation > kRecordReplaceByKey && FileExists(fileName) == 0) {
    operation = kRecordNoFile;
    return 0;
  }
  if (keyLength < 0 || dataLength < 0 || keyLength + dataLength == 0) {
    return FailureThroughTrap(kErrorInvalidArgument);
  }
  // The cap affects only the length passed to the open; RecordFile measures records by the
  // uncapped sum.
  auto recordLength = static_cast<std::int16_t>(
      std::min(keyLength + dataLength, static_cast<int>(std::numeric_limits<std::int16_t>::max())));
  // Only the writes open it for writing: a read-only directory still loads the player, and
  // another's read lock, a DOS deny-write, holds back only the save.
  std::int16_t mode = operation > kRecordReplaceByKey ? kBinaryReadMode : kRandomAccessMode;
  HostFile file = OpenSharedFile(fileName, 0, mode, recordLength);
  RecordFile records{file, keyLength, dataLength};
  operation = RunRecordOperation(records, operation, recordNumber, key, data);
  CloseSharedFile(file);
  return records.passedFailure;
}

}  // namespace hestra
