// kpfpack: see kpfpack.h and `kpfpack --help`.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "kpfpack.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // The library reports failures as results; anything the standard library still throws (out of
  // memory, a file system error) becomes a message and status 1, never an abort.
  try {
    return talven::kpfpack::Run(args, std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "kpfpack: " << e.what() << "\n";
    return 1;
  }
}
