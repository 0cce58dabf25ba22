// libFuzzer harness for the script compiler: the input is the source of a game's scripts, compiled
// in memory. A byte 0x1E (record separator) splits it into a second script file, so label and
// variable lookups across files are reached too. Whatever the text, the compiler must return
// (errors are its normal answer) without crashing, overrunning or exhausting its stack, and a
// game that compiled must hold the files the player reads.
//
//   ./build-fuzz/fuzz/kxc_source_fuzz -dict=fuzz/kxc_source.dict fuzz/corpus/kxc_source
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kxc/kxc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  kxc::GameSource src;
  const size_t split = text.find('\x1e');
  src.scripts.push_back({"main.kxs", text.substr(0, split)});
  if (split != std::string::npos) src.scripts.push_back({"other.kxs", text.substr(split + 1)});
  kxc::CompiledFiles files;
  std::string diagnostics;
  const int errors = kxc::CompileToMemory(src, &files, &diagnostics);
  if (errors == 0) {
    // A successful compile writes every fixed file and one file per script.
    for (const char* name : {"kxc.kbn", "kxt.kbn", "kxt_list.kbn", "kxv.kbn", "kxl.kbn", "kxe.kbn",
                             "kxcfg.kbn", "kxt00000.kbn"}) {
      if (files.count(name) == 0) std::abort();
    }
  } else if (diagnostics.empty()) {
    std::abort();  // errors without a message
  }
  return 0;
}
