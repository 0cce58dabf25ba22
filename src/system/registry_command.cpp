// registry_read (slot 61): a value of the registry files into a variable.
//
// Choices made here:
//   - the files are `registry.reg` in the user's data folder (the user's own values), then in the
//     game folder (shipped with the game), read once at the first registry_read; a value the
//     user's file holds wins;
//   - a numeric variable receives a dword value's number; after reading a string it is left as
//     it is;
//   - a dword read into a text variable gives its decimal digits (the raw four bytes would make
//     no text);
//   - a value of 1024 bytes or more (with its terminating zero) does not fit the read buffer and
//     reads as missing, like a missing key or value: a text variable receives "" and a numeric
//     one 0.
#include <array>
#include <string>

#include "base/sjis.h"
#include "platform/file_io.h"
#include "system/os_commands.h"
#include "vm/command_catalogue.h"
#include "vm/machine.h"

namespace talven {
namespace {

// Parameter indexes of registry_read.
constexpr int kKey = ParamIndex(Cmd::kRegistryRead, "key");
constexpr int kName = ParamIndex(Cmd::kRegistryRead, "name");
constexpr int kOut = ParamIndex(Cmd::kRegistryRead, "out");

constexpr size_t kValueBufferBytes = 1024;
constexpr uint64_t kMaxRegistryFileBytes = 16u << 20;

constexpr std::array<std::string_view, 7> kRootNames = {
    "HKEY_CLASSES_ROOT\\",     "HKEY_CURRENT_USER\\",   "HKEY_LOCAL_MACHINE\\", "HKEY_USERS\\",
    "HKEY_PERFORMANCE_DATA\\", "HKEY_CURRENT_CONFIG\\", "HKEY_DYN_DATA\\",
};

void LoadRegistryFiles(OsCommandState& os) {
  os.registry_loaded = true;
  for (const std::filesystem::path& folder : {os.user_data_dir, os.game_dir}) {
    if (folder.empty()) continue;
    std::vector<uint8_t> bytes;
    if (ReadWholeFile(folder / "registry.reg", kMaxRegistryFileBytes, &bytes) ==
        WholeFileResult::kOk) {
      os.registry.AddFile(bytes);
    }
  }
}

}  // namespace

int RegistryReadCommand(Machine& m, void* state) {
  auto& os = *static_cast<OsCommandState*>(state);
  if (m.BindArguments() != 0) return -1;
  const BoundArgument* out = m.bound.Param(kOut);
  if (out == nullptr) return 0;
  std::string key(m.bound.Text(kKey));
  SjisReplaceByte(key, '/', '\\');
  bool known_root = false;
  for (std::string_view root : kRootNames) {
    if (key.compare(0, root.size(), root) == 0) known_root = true;
  }
  if (!known_root) return 0;
  if (!os.registry_loaded) LoadRegistryFiles(os);
  const std::string_view name = m.bound.Given(kName) ? m.bound.Text(kName) : std::string_view();
  const RegistryValue* value = os.registry.Find(key, name);
  std::string text;
  if (value != nullptr) {
    text = value->kind == RegistryValue::Kind::kDword ? std::to_string(value->number) : value->text;
    if (text.size() + 1 > kValueBufferBytes) value = nullptr;
  }
  if (m.variables.ReadType(out->target.number) == VarType::kText) {
    return m.StoreText(kOut, value != nullptr ? text : "");
  }
  if (value == nullptr) return m.StoreNumber(kOut, 0);
  if (value->kind != RegistryValue::Kind::kDword) return 0;
  return m.StoreNumber(kOut, value->number);
}

}  // namespace talven
