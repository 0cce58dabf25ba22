// kpfpack: see kpfpack.h and `kpfpack --help`.
#include <iostream>
#include <string>
#include <vector>

#include "kpfpack.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return talven::kpfpack::Run(args, std::cout, std::cerr);
}
