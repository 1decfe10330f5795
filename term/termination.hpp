// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "hestra/door.hpp"

namespace hestra {

// The system's reason for the failure that ends the run ("PLAYER.DAT: Input/output error"),
// when it has one: the termination gives it to the second channel after the log's line.
struct EndCause {
  std::string text;
};

extern EndCause& endCause;
void ResetEndCause();

// TerminateDoor for a door that found its node in use: nothing saved, its own exit status.
[[noreturn]] void EndNodeInUse(std::string_view message);

}  // namespace hestra
