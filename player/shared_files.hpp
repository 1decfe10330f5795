#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.hpp"

// Modes of OpenSharedFile.
constexpr std::int16_t kBinaryReadMode = 2;
constexpr std::int16_t kTextInputMode = 3;
constexpr std::int16_t kTextOutputMode = 4;
constexpr std::int16_t kTextAppendMode = 5;
constexpr std::int16_t kRandomAccessMode = 6;

// Retries while the file is busy. The result is open, except when the error
// trap let a failure pass without a retry (only while the error log is written).
HostFile OpenSharedFile(std::string_view fileName, std::int16_t fileNumber, std::int16_t mode,
                        std::int16_t recordLength);
std::int16_t FileExists(std::string_view fileName);
void RecordFileAccess(std::int16_t& operation, std::int16_t& recordNumber, std::int16_t keyLength,
                      std::int16_t dataLength, std::string& key, std::string& data,
                      std::string_view fileName);

// Text lines of a shared file; failures go to the error trap (past the end: 62).
std::string ReadTextLine(HostFile& file);
bool EndOfTextFile(HostFile& file);
void WriteTextLine(HostFile& file, std::string_view line);  // the line and CR LF
void CloseSharedFile(HostFile& file);
