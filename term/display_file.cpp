#include "term/display_file.hpp"

void DisplayFile(std::string_view, std::int16_t, std::int16_t& found) { found = 0; }
