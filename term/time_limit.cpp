#include "term/time_limit.hpp"

TimeKeeping timeKeeping;

std::int16_t MinutesNow() { return 0; }
void UpdateTimeLeft(std::int16_t&) {}
void TimeOut(std::int16_t) {}
