// SPDX-License-Identifier: MIT
#pragma once

#include <errno.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/fault_seam.hpp"

namespace hestra {

// What a network file system answers for a moment: ESTALE while another machine renames a new
// file over this one, ENOTCONN and EBADFD while the client reconnects to its servers.
constexpr bool PassingFailure(int error) {
  return error == ESTALE || error == ENOTCONN || error == EBADFD;
}

// After a step that failed so: whether the moment the failure may last is not over yet (a few
// seconds for a rename, longer for a reconnect), after a short pause on the door's clock.
// `since` starts at -1 and is set at the first such failure.
bool StaleTimeLeft(std::int64_t& since, int error);

// What a call does with a passing failure: fails with it, or is made again on what the path
// names now for that moment (a call by name; one on an open file is opened again by its
// caller).
enum class StaleCare : std::uint8_t { Fail, Again };

// A file system call as the file operations make it: a fault planted by a test stands in for
// the call itself (a write's may also allow it fewer bytes), EINTR makes it again. `call`
// returns -1 with errno on failure, as the system's calls do; so does this.
template <typename Call>
auto HostCall(HostStep step, const std::string& path, Call call, StaleCare stale = StaleCare::Fail,
              std::size_t* length = nullptr) {
  std::int64_t since = -1;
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
    if (PassingFailure(errno) && stale == StaleCare::Again && StaleTimeLeft(since, errno)) continue;
    return result;
  }
}

}  // namespace hestra
