// SPDX-License-Identifier: MIT
#pragma once
// Files shared with LORD and the other nodes. Names are DOS paths or Linux paths, found
// whatever their case. Every open is shared, lasts one operation and locks nothing; a file
// another program holds is waited for, and a failure that is no wait ends the run
// (TerminateDoor) with the file's name and error number in VELKAR.ERR.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hestra {

// An open file. Opened, used and closed within one operation of the IGM's; its fields are the
// kit's.
struct HostFile {
  int descriptor = -1;
  std::int16_t mode = 0;  // the shared-open mode it was opened with
  std::string path;       // the Linux path
  int flags = 0;          // the open's flags, to open it again by path
  std::string pending;    // text read ahead and not yet handed out as lines
  std::size_t pendingAt = 0;
  bool endOfText = false;  // nothing more to read ahead: end of file or byte 26
  bool dropsCachedPages =
      true;  // its file system's cached pages may be another machine's old bytes
};

// Modes of OpenSharedFile; any mode not named here is kRandomAccessMode.
enum SharedFileMode : std::int16_t {
  kBinaryReadMode = 2,
  kTextInputMode = 3,   // the file must exist: test FileExists first
  kTextOutputMode = 4,  // created, or emptied
  kTextAppendMode = 5,
  kRandomAccessMode = 6,
};

// What RecordFileAccess is asked to do, and what it answers, in its operation argument.
enum RecordOperation : std::int16_t {
  kRecordOpenClose = 0,
  kRecordAppend = 1,
  kRecordWriteAt = 2,
  kRecordReplaceByKey = 3,
  kRecordReadAt = 4,
  kRecordFindByKey = 5,
  kRecordNext = 6,
  kRecordFindThenNext = 7,
  kRecordPrevious = 8,
  kRecordFindThenPrevious = 9,
  kRecordFirst = 10,
  kRecordLast = 11,
};

enum RecordStatus : std::int16_t {
  kRecordDone = 30,
  kRecordNoSuchKey = 31,
  kRecordOutOfRange = 32,
  kRecordNoRecords = 33,
  kRecordNoFile = 34,  // for the operations above kRecordReplaceByKey
};

// Retries while the file is busy; the result is open (every other failure ends the run).
// The file number is the caller's name for it and changes nothing.
HostFile OpenSharedFile(std::string_view fileName, std::int16_t fileNumber, std::int16_t mode,
                        std::int16_t recordLength);
// 1 when an entry of that name exists, else 0; blanks around the name are ignored.
std::int16_t FileExists(std::string_view fileName);
// One RecordOperation on a file of records of a key and a data part, record numbers from 1;
// any other operation does nothing and comes back as it went in. Keys match whole, padding
// included (case aside): pad a key to keyLength. operation comes back as a RecordStatus.
// Returns 0, or the number of a failed read or write that the trap let pass.
std::int16_t RecordFileAccess(std::int16_t& operation, std::int16_t& recordNumber,
                              std::int16_t keyLength, std::int16_t dataLength, std::string& key,
                              std::string& data, std::string_view fileName);
// Text lines of a shared file, without their CR LF, CR or LF; byte 26 ends the file. Past the
// last line the run ends with error 62: ask EndOfTextFile first. Returns 0, or the number of a
// failure the trap let pass (with an empty line).
std::int16_t ReadTextLine(HostFile& file, std::string& line);
std::string ReadTextLine(HostFile& file);
bool EndOfTextFile(HostFile& file);
std::int16_t WriteTextLine(HostFile& file, std::string_view line);  // the line and CR LF
// Each line and its CR LF, all in one write.
std::int16_t WriteTextLines(HostFile& file, const std::vector<std::string>& lines);
void CloseSharedFile(HostFile& file);

}  // namespace hestra
