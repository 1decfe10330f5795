// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

void ResetCallerSequence();

void GetKey(std::string& key);
void LineInput(std::string_view prompt, std::string& result);
void DrainRemoteInput(std::string& result);
void ReadRemoteChar(std::string& result);
