// libFuzzer harness for the script-file reader (kxtNNNNN.kbn) and the dispatch of what
// it read. The input is script 0 of a small game whose other files kxc compiles once
// (kxc_lib); the input is taken descrambled, and the harness scrambles its four sections the way
// kxc writes them whenever the header's sizes fit the input, so mutations reach the records
// rather than the key. Start-up loads the script (descrambling, argument ranges, literal jump
// labels) and enters it at "SYSTEM_START"; one scheduler pass then dispatches its commands with
// the handlers that never jump (the machine's own, variables, calculations), so the pass ends at
// the latest at the script's end. Every argument record and its expression code is bound on the
// way. (The fixture's kxv.kbn leaves out the system variables of more than 1024 elements, the
// 65536 dropped-file names above all: creating them for every input would take most of the time.)
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/byte_reader.h"
#include "base/run_state.h"
#include "kxc/kxc.h"
#include "platform/clock.h"
#include "storage/resource_loader.h"
#include "system/calculation_commands.h"
#include "vm/compiled_files.h"
#include "vm/error_report.h"
#include "vm/machine.h"
#include "vm/variable_commands.h"

namespace {

constexpr char kGame[] = R"(global int a = 0
global int grid[3][4] = 1
global dec d = 1.5
global text t = "text"
global text words[4] = "x"
local int here = 2
label SYSTEM_START
a = grid[1][2] + here
t += str(a)
math out=d, x=d, sqrt
quit
label OTHER
goto SYSTEM_START
)";

// kxv.kbn (+8 uint16 D, +10 D definitions) without the system variables of more than 1024
// elements.
std::vector<uint8_t> WithoutLargeSystemVariables(const std::vector<uint8_t>& kxv) {
  talven::ByteReader r(kxv.data(), kxv.size());
  r.Seek(8);
  const uint16_t count = r.U16();
  std::vector<uint8_t> out(kxv.begin(), kxv.begin() + 10);
  uint16_t kept = 0;
  for (uint16_t i = 0; i < count && r.ok(); ++i) {
    const size_t begin = r.pos();
    talven::VariableDefinition d;
    if (!talven::ReadVariableDefinition(r, &d)) return kxv;
    int64_t elements = 1;
    for (int k = 0; k < d.dimension_count && k < talven::kMaxDimensions; ++k)
      elements *= d.sizes[k];
    if (d.number < talven::kFirstUserVariable && elements > 1024) continue;
    out.insert(out.end(), kxv.begin() + static_cast<std::ptrdiff_t>(begin),
               kxv.begin() + static_cast<std::ptrdiff_t>(r.pos()));
    ++kept;
  }
  out[8] = static_cast<uint8_t>(kept);
  out[9] = static_cast<uint8_t>(kept >> 8);
  return out;
}

struct Fixture {
  std::vector<talven::StoredFile> files;  // the compiled game without kxt00000.kbn
  std::filesystem::path folder;           // an empty current folder (no loose files)

  Fixture() {
    kxc::GameSource src;
    src.scripts.push_back({"main.kxs", kGame});
    kxc::CompiledFiles compiled;
    std::string diagnostics;
    if (kxc::CompileToMemory(src, &compiled, &diagnostics) != 0) {
      std::fprintf(stderr, "script_file_fuzz: the fixture game does not compile:\n%s",
                   diagnostics.c_str());
      std::abort();
    }
    for (auto& [name, bytes] : compiled) {
      if (name == "kxt00000.kbn") continue;
      if (name == "kxv.kbn") bytes = WithoutLargeSystemVariables(bytes);
      files.push_back({"kxbin\\" + name, talven::kFileOther, bytes});
    }
    char tmpl[] = "/tmp/talven-script-fuzz-XXXXXX";
    folder = mkdtemp(tmpl) != nullptr ? std::filesystem::path(tmpl) : std::filesystem::path("/");
  }
};

int32_t LoadI32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 |
                              static_cast<uint32_t>(p[3]) << 24);
}

// Scrambles the four sections (commands, arguments, expressions, lines) after the 32-byte
// header when the header's sizes fit the file; otherwise leaves the bytes as they are.
void Scramble(std::vector<uint8_t>& file, const std::array<uint8_t, 4>& key) {
  if (file.size() < 32) return;
  uint64_t offset = 32;
  for (int section = 0; section < 4; ++section) {
    const int32_t size = LoadI32(file.data() + 12 + 4 * section);
    if (size < 0 || offset + static_cast<uint64_t>(size) > file.size()) return;
    talven::DescrambleSection(file.data() + offset, static_cast<size_t>(size), key);
    offset += static_cast<uint64_t>(size);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Fixture fixture;
  std::vector<uint8_t> script(data, data + size);
  Scramble(script, talven::ScriptKey());
  std::vector<talven::StoredFile> files = fixture.files;
  files.push_back({"kxbin\\kxt00000.kbn", talven::kFileOther, std::move(script)});

  talven::RunState run;
  talven::ErrorReports reports(run);
  talven::ResourceLoader loader(&reports);
  loader.SetCurrentFolder(fixture.folder);
  loader.SetCompilerFiles(std::move(files));
  static const std::unique_ptr<talven::Clock> clock = talven::CreateVirtualClock(1000);
  auto machine = std::make_unique<talven::Machine>(run, loader, reports, *clock);
  talven::CalculationState calculation;
  talven::InstallVariableCommands(*machine);
  talven::InstallCalculationCommands(*machine, calculation);
  if (machine->LoadScripts() != 0) return 0;
  ++run.script_pass_counter;
  machine->RunSchedulerPass();
  return 0;
}
