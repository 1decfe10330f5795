#include "door/node_config.hpp"

void ReadNodeConfig(std::string_view) {}
