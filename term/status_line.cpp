#include "term/status_line.hpp"

StatusLineState statusLineState;

void StatusLine() {}
