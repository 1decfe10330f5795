// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

namespace hestra {

// Acts, between steps, on what the serial operation just made saw: once the loss is armed,
// a lost carrier ends the visit through CarrierLost and the BBS's end request through
// EndForEndRequest, both saving.
void HandleLineEvents();

// The serial operations as steps of the door: each is followed by HandleLineEvents.
bool CallerBytesWaiting();
void SendToCaller(std::string_view text);
void FlushToCaller();
// A pause the caller waits through with everything sent so far on the screen.
void PauseForCaller(std::int64_t milliseconds);

}  // namespace hestra
