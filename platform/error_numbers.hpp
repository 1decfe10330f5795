// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace hestra {

// The error numbers of the kit's failures (the error trap's numbers).
// Every failure without a number of its own (EIO, ESTALE, EROFS, a link where a file is written,
// a FIFO or device where a file is read) is a device I/O error, which is never retried.
constexpr std::int16_t kErrorInvalidArgument = 5;
constexpr std::int16_t kErrorBadFileNumber = 52;  // a file that is not open
constexpr std::int16_t kErrorFileNotFound = 53;
constexpr std::int16_t kErrorDeviceIO = 57;
constexpr std::int16_t kErrorFileExists = 58;
constexpr std::int16_t kErrorDiskFull = 61;
constexpr std::int16_t kErrorPastEndOfFile = 62;
constexpr std::int16_t kErrorPermissionDenied = 70;
constexpr std::int16_t kErrorPathFileAccess = 75;
constexpr std::int16_t kErrorPathNotFound = 76;

// What a failure means to the file step that met it. A file another program holds (70, 75)
// and one not there yet (53) are waited for and the step made again; anything else ends the
// run, an error the kit has no number for among them.
enum class FailureKind : std::uint8_t { Busy, NotThereYet, Fatal };

constexpr FailureKind KindOfFailure(std::int16_t errorNumber) {
  switch (errorNumber) {
    case kErrorPermissionDenied:
    case kErrorPathFileAccess:
      return FailureKind::Busy;
    case kErrorFileNotFound:
      return FailureKind::NotThereYet;
    default:
      return FailureKind::Fatal;
  }
}

}  // namespace hestra
