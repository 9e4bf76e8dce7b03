// The Linux program: wiring only.
#include <cstring>
#include <iostream>

#include "tracking/replay.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--replay") == 0) {
    return fernwalk::run_replay(argv[2], std::cout, std::cerr);
  }
  std::cerr << "usage: fernwalk --replay FILE\n";
  return 2;
}
