// SPDX-License-Identifier: MIT
#pragma once
// The door kit for LORD's in-game modules: one include gives all of it. See hestra-kit(3).

#include "hestra/door.hpp"
#include "hestra/files.hpp"
#include "hestra/fixed_text.hpp"
#include "hestra/player.hpp"
#include "hestra/terminal.hpp"
