// Compiled, not linked, by two CTest cases: as it stands it must compile; with
// TALVEN_MISSPELT_PARAM a parameter name is misspelt and the compiler must refuse it.
#include "vm/command_catalogue.h"

namespace talven {

#ifdef TALVEN_MISSPELT_PARAM
constexpr int kFile = ParamIndex(Cmd::kSound, "fiel");
#else
constexpr int kFile = ParamIndex(Cmd::kSound, "file");
#endif

int SoundFileParameter() {
  return kFile;
}

}  // namespace talven
