#pragma once

void ClearScreen();
void PressAKey();
void MorePrompt();
