#include "player/news.hpp"

void AddNewsEntry(std::string_view) {}
