// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.hpp"

namespace hestra {

// Modes of OpenSharedFile.
constexpr std::int16_t kBinaryReadMode = 2;
constexpr std::int16_t kTextInputMode = 3;
constexpr std::int16_t kTextOutputMode = 4;
constexpr std::int16_t kTextAppendMode = 5;
constexpr std::int16_t kRandomAccessMode = 6;

// Retries while the file is busy; the result is open (every other failure ends the run).
HostFile OpenSharedFile(std::string_view fileName, std::int16_t fileNumber, std::int16_t mode,
                        std::int16_t recordLength);
// A termination's log, opened for appending with the same waits while it is busy, counted on
// their own. A failure that would end the run gives the log up instead (false): the run is
// ending already, and its save must not lose retries to the log.
bool OpenLogFile(std::string_view fileName, HostFile& file);
std::int16_t FileExists(std::string_view fileName);
// 0, or the number of a failed read or write that the trap let pass: the operation did not all
// happen.
std::int16_t RecordFileAccess(std::int16_t& operation, std::int16_t& recordNumber,
                              std::int16_t keyLength, std::int16_t dataLength, std::string& key,
                              std::string& data, std::string_view fileName);

// Text lines of a shared file; failures go to the error trap (past the end: 62). The number of
// a failure the trap let pass (with an empty line), or 0.
std::int16_t ReadTextLine(HostFile& file, std::string& line);
std::string ReadTextLine(HostFile& file);
bool EndOfTextFile(HostFile& file);
std::int16_t WriteTextLine(HostFile& file, std::string_view line);  // the line and CR LF
// Each line and its CR LF, all in one write.
std::int16_t WriteTextLines(HostFile& file, const std::vector<std::string>& lines);
void CloseSharedFile(HostFile& file);

}  // namespace hestra
