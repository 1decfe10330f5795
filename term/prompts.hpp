// SPDX-License-Identifier: MIT
#pragma once

namespace hestra {

void ClearScreen();
void PressAKey();
void MorePrompt();

}  // namespace hestra
