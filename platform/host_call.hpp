// SPDX-License-Identifier: MIT
#pragma once

#include <errno.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/fault_seam.hpp"

namespace hestra {

// After a step that failed with ESTALE: whether the few seconds another machine's rename may
// take are not over yet, after a short pause on the door's clock. `deadline` starts at -1.
bool StaleTimeLeft(std::int64_t& deadline);

// What a call does with ESTALE: fails with it, or is made again on what the path names now
// for those few seconds (a call by name; one on an open file is opened again by its caller).
enum class StaleCare : std::uint8_t { Fail, Again };

// A file system call as the file operations make it: a fault planted by a test stands in for
// the call itself (a write's may also allow it fewer bytes), EINTR makes it again. `call`
// returns -1 with errno on failure, as the system's calls do; so does this.
template <typename Call>
auto HostCall(HostStep step, const std::string& path, Call call, StaleCare stale = StaleCare::Fail,
              std::size_t* length = nullptr) {
  std::int64_t staleDeadline = -1;
  for (;;) {
    decltype(call()) result = -1;
    int fault = faultSeam.kind == FaultSeamKind::None ? 0 : PlantedFault(step, path, length);
    if (fault != 0) {
      errno = fault;
    } else {
      result = call();
    }
    if (result >= 0) return result;
    if (errno == EINTR) continue;
    if (errno == ESTALE && stale == StaleCare::Again && StaleTimeLeft(staleDeadline)) continue;
    return result;
  }
}

}  // namespace hestra
