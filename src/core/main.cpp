// The TALVEN player. Everything happens in talven_core (core/entry.h).
#include "core/entry.h"

int main(int argc, char** argv) {
  return talven::RunPlayer(argc, argv);
}
