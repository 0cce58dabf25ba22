// Registry values from registry files in the `.reg` export format: "REGEDIT4" (texts in the
// engine's Shift-JIS) or "Windows Registry Editor Version 5.00" (UTF-16LE, with or without its
// byte-order mark). Sections name keys ("[HKEY_CURRENT_USER\Software\Game]"; a "[-...]" section
// deletes and is skipped); values are `"name"=` or `@=` (the default value) followed by a string
// ("..." with \\ and \" escapes), `dword:` and eight hex digits, or `hex(2):` and comma-separated
// bytes (an expandable string, kept unexpanded; lines may continue after a final "\"). Other
// kinds, comments (";") and malformed lines are skipped. Keys and value names compare without
// regard to ASCII case, as the registry does. Nothing ever writes these files.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talven {

struct RegistryValue {
  enum class Kind : uint8_t { kString, kDword, kExpandString };
  Kind kind = Kind::kString;
  std::string text;     // kString, kExpandString: Shift-JIS, without the terminating zero
  uint32_t number = 0;  // kDword
};

class RegistryFiles {
 public:
  // Adds a file's values after those of the files added before (an earlier file wins where both
  // hold a value). False (and nothing added) when the bytes are not a registry file.
  bool AddFile(std::span<const uint8_t> bytes);
  // The value `name` ("" for the default value) of `key` (the full path from its root name,
  // "\"-separated, Shift-JIS); nullptr when no file holds it.
  const RegistryValue* Find(std::string_view key, std::string_view name) const;
  bool empty() const { return files_.empty(); }

 private:
  using Values = std::map<std::string, RegistryValue>;  // by lowered value name
  std::vector<std::map<std::string, Values>> files_;    // by lowered key path
};

// The text of a UTF-16LE byte sequence as UTF-8 (unpaired surrogates become U+FFFD).
std::string Utf16LeToUtf8(std::span<const uint8_t> bytes);

}  // namespace talven
