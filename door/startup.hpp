/*
 * Declares two startup steps that take no arguments and return nothing.
 */
#pragma once

void StartDoor();
void OpenComPort();
