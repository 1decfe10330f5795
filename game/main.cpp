#include "platform/process.hpp"

int main(int argc, char** argv) {
  SetArguments(argc, argv);
  return 0;
}
