#include "door/node_info.hpp"

void NodeInfoFile(std::int16_t) {}
