#pragma once

#include <cstdint>
#include <string>

// An open file of the host. Opened, used and closed within one kit operation.
struct HostFile {
  int descriptor = -1;
  std::int16_t mode = 0;  // the shared-open mode it was opened with
  std::string path;       // the Linux path
  std::string pending;    // text read ahead and not yet handed out as lines
  bool endOfText = false;
};
