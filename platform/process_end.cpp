#include <cstdlib>

#include "platform/process.hpp"

void EndProcess(int status) {
  std::exit(status);
}
