// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.hpp"

namespace hestra {

// A termination's log, opened for appending with the same waits while it is busy, counted on
// their own. A failure that would end the run gives the log up instead (false): the run is
// ending already, and its save must not lose retries to the log.
bool OpenLogFile(std::string_view fileName, HostFile& file);
// A new text file under a name the door gives itself, as OpenSharedFile's text output mode
// makes one, its name taken as written.
HostFile OpenOwnOutputFile(std::string_view fileName);

// The steps of the record operations, for an operation of the kit's own on one open file.
struct RecordFile {
  HostFile& file;
  std::int64_t keyLength;
  std::int64_t dataLength;
  std::int16_t passedFailure = 0;  // the trap let a failed read or write pass
  std::int64_t RecordLength() const { return keyLength + dataLength; }
};

// A step's result handed to the trap: true when it happened; a failure the trap let pass is
// kept in passedFailure.
bool RecordStep(RecordFile& records, std::int16_t error);
std::int16_t CountRecords(RecordFile& records);

// Waited: another held the record's bytes locked, and after the trap's wait nothing was read
// or written; the record may hold something else by now.
enum class RecordStepResult : std::uint8_t { Done, Waited, Failed };

RecordStepResult ReadRecordOnce(RecordFile& records, std::int16_t number, std::string& key,
                                std::string& data);
// The record and then fdatasync.
RecordStepResult WriteRecordOnce(RecordFile& records, std::int16_t number, const std::string& key,
                                 const std::string& data);

}  // namespace hestra
