#include "player/player_file.hpp"

void PlayerRecordAccess(std::int16_t, std::string_view, std::int16_t&) {}
