// SPDX-License-Identifier: MIT
#include <cstdio>
#include <cstring>

#include <hestra/kit.hpp>

#include "game/scenes.hpp"
#include "game/version.hpp"

using namespace hestra;

// Answers --help and --version on standard output and hands every other command line to RunTavern,
// which starts the door and never comes back. The help is printed in three parts, with the kit's
// own settings between this usage text and the exit statuses.
static constexpr const char* kUsage =
    "Usage: hestra /CP<config directory> /N<node> [/HS<handshake>] [/DB]\n"
    "\n"
    "Hestra's Tavern, an in-game module for LORD. LORD starts it for one caller\n"
    "on one node; the node's VELKAR<node>.DAT in the config directory names LORD's\n"
    "directory, and LORD's INFO.<node> there names the player and the caller's line.\n"
    "\n"
    "  /CP<dir>   the config directory (a DOS path like C:\\LORD, or a Linux path)\n"
    "  /N<node>   the node number (two digits at most)\n"
    "  /HS<n>     flow control: 0 none, 1 XON/XOFF, 2 RTS/CTS, 3 both\n"
    "  /DB        the sysop's status line shows the player's numbers\n"
    "  --help     this text;  --version  the door's name and version\n"
    "\n";

static constexpr const char* kExitStatus =
    "\n"
    "Exit status: 0 the visit ended and was saved; 1 it ended through a failure (a\n"
    "refused start, an error that ends the run, a save not made), logged in VELKAR.ERR\n"
    "or syslog; 75 another door runs on the node, and none of the node's files\n"
    "(INFO.n, PLAYER.DAT) was written.\n";

int main(int argc, char** argv) {
  // Matches only as the sole argument, and before the door starts, so help needs no node or config
  // directory. With further arguments the line goes to RunTavern.
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    std::fputs(SettingsHelp().c_str(), stdout);
    std::fputs(kExitStatus, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    // A string_view promises no closing null, so the precision passes each length to printf.
    std::printf("%.*s %.*s\n", static_cast<int>(kDoorName.size()), kDoorName.data(),
                static_cast<int>(kReleaseVersion.size()), kReleaseVersion.data());
    return 0;
  }
  RunTavern(argc, argv);
}
