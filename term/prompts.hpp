// SPDX-License-Identifier: MIT
#pragma once

void ClearScreen();
void PressAKey();
void MorePrompt();
