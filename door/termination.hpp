// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hestra {

// The door's exit statuses.
constexpr int kExitVisitEnded = 0;  // a normal end, or a carrier loss or BBS signal, saved
constexpr int kExitFailed = 1;      // a refused start, the trap's end, a save not made
constexpr int kExitNodeInUse = 2;   // another door runs on the node; nothing was touched

// The system's reason for the failure that ends the run ("PLAYER.DAT: Input/output error"),
// when it has one: the termination gives it to the second channel after the log's line.
struct EndCause {
  std::string text;
};

extern EndCause& endCause;
void ResetEndCause();

[[noreturn]] void EndDoor(std::int16_t saveFlag);
[[noreturn]] void TerminateDoor(std::string_view message, std::int16_t saveFlag);
// TerminateDoor for a door that found its node in use: nothing saved, its own exit status.
[[noreturn]] void EndNodeInUse(std::string_view message);

}  // namespace hestra
