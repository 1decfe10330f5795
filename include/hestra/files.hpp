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

// Modes of OpenSharedFile.
constexpr std::int16_t kBinaryReadMode = 2;
constexpr std::int16_t kTextInputMode = 3;   // the file must exist: test FileExists first
constexpr std::int16_t kTextOutputMode = 4;  // created, or emptied
constexpr std::int16_t kTextAppendMode = 5;
constexpr std::int16_t kRandomAccessMode = 6;

// Retries while the file is busy; the result is open (every other failure ends the run).
// The file number is the caller's name for it and changes nothing.
HostFile OpenSharedFile(std::string_view fileName, std::int16_t fileNumber, std::int16_t mode,
                        std::int16_t recordLength);
// 1 when an entry of that name exists, else 0; blanks around the name are ignored.
std::int16_t FileExists(std::string_view fileName);
// One operation on a file of records of a key and a data part, record numbers from 1: 0 open
// and close, 1 append, 2 write at recordNumber, 3 replace by key, 4 read by number, 5 find by
// key, 6 next, 7 find then next, 8 previous, 9 find then previous, 10 first, 11 last; any
// other does nothing. Keys match whole, padding included (case aside): pad a key to keyLength.
// operation comes back as the status: 30 done, 31 no such key, 32 out of range, 33 no records,
// 34 no file (above 3). Returns 0, or the number of a failed read or write that the trap let
// pass.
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
