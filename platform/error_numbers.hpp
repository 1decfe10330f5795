// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace hestra {

// The error numbers of the kit's failures (the error trap's numbers).
// Every failure without a number of its own (EIO, ESTALE, EROFS, a link where a file is written,
// a FIFO or device where a file is read) is a device I/O error, which is never retried.
enum ErrorNumber : std::int16_t {
  kErrorInvalidArgument = 5,
  kErrorBadFileNumber = 52,  // a file that is not open
  kErrorFileNotFound = 53,
  kErrorDeviceIO = 57,
  kErrorFileExists = 58,
  kErrorDiskFull = 61,
  kErrorPastEndOfFile = 62,
  kErrorPermissionDenied = 70,
  kErrorPathFileAccess = 75,
  kErrorPathNotFound = 76,
};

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
