/*
 * Detects game data appended to the player executable and locates a named section inside an ELF
 * image. At run time the patched 32-bit value is read from memory and serves as a file offset;
 * ProbeEmbeddedData then checks the block there and loads its header and preview. FindElfSection
 * works separately on a file already in memory, and it finds the place where that value is stored.
 * Both check offsets against the file size before using them, and they report failure through
 * their results.
 */
#include "storage/embedded.h"

#include <cstring>

#include "base/byte_reader.h"
#include "platform/file_io.h"

// The KX_RES 201 stand-in: a section of its own, so kpfpack can find and patch it in the file.
extern "C" {
// Being volatile forces a real load, so the compiler cannot fold in the 4 and miss a patched
// value; the used attribute keeps the variable in the object file.
__attribute__((section(".talven_res"), used)) const volatile uint32_t talven_kx_res_201 = 4;
}

namespace talven {

uint32_t EmbeddedResourceValue() {
  return talven_kx_res_201;
}

// Every early return leaves embedded false, but other fields may already be filled: preview_size
// can be non-zero after a failed probe, so callers must test embedded first.
EmbeddedProbe ProbeEmbeddedData(const std::filesystem::path& exe_path, uint32_t resource_value) {
  EmbeddedProbe probe;
  probe.exe_path = exe_path;
  probe.resource_value = resource_value;
  if (resource_value == 0) {
    probe.show_fs_box = true;
    return probe;
  }
  if (resource_value == kNoEmbeddedData) return probe;
  const ReadOnlyFile file(exe_path);
  if (!file.is_open()) return probe;
  const uint64_t exe_size = file.size_bytes();
  const uint64_t data_offset = resource_value;
  if (exe_size == 0 || data_offset == exe_size || data_offset > exe_size) return probe;
  uint8_t block[16] = {};
  if (!file.ReadAt(data_offset, block, sizeof block)) return probe;
  if (std::memcmp(block, "KXER", 4) != 0) return probe;
  const uint32_t base = LoadU32(block + 4);
  probe.preview_size = LoadU32(block + 8);
  if (probe.preview_size != 0) {
    // The sum is 64-bit and cannot wrap for a 32-bit size. With the block at 1000 and a preview of
    // 500, the file needs at least 1516 bytes. Checking first also keeps a bogus size from causing
    // a huge allocation.
    if (data_offset + 16 + probe.preview_size > exe_size) return probe;
    probe.preview.resize(probe.preview_size);
    if (!file.ReadAt(data_offset + 16, probe.preview.data(), probe.preview_size)) {
      probe.preview.clear();
      return probe;
    }
  }
  probe.data_offset = data_offset;
  // The base counts from the tag, not from the end of the header: a block at 5000 with base 516
  // puts the pack at 5516.
  probe.pack_base = data_offset + base;
  probe.embedded = true;
  return probe;
}

bool FindElfSection(const std::vector<uint8_t>& elf, std::string_view name, uint64_t* offset,
                    uint64_t* size) {
  ByteReader reader(elf);
  const auto ident = reader.Take(16);
  // The literal is split because the hex escape would otherwise swallow the E as another digit.
  if (!reader.ok() || std::memcmp(ident.data(),
                                  "\x7F"
                                  "ELF",
                                  4) != 0)
    return false;
  const bool is64 = ident[4] == 2;
  if (ident[5] != 1) return false;  // little-endian only
  uint64_t shoff = 0;
  uint16_t shentsize = 0, shnum = 0, shstrndx = 0;
  if (is64) {
    reader.Seek(0x28);
    shoff = reader.U64();
    reader.Seek(0x3A);
  } else {
    reader.Seek(0x20);
    shoff = reader.U32();
    reader.Seek(0x2E);
  }
  shentsize = reader.U16();
  shnum = reader.U16();
  shstrndx = reader.U16();
  // Also rejects a file with no sections, as no index is below 0.
  if (!reader.ok() || shstrndx >= shnum) return false;
  auto section = [&](uint16_t index, uint32_t* name_offset, uint64_t* sec_offset,
                     uint64_t* sec_size) {
    ByteReader r(elf);
    r.Seek(shoff + static_cast<uint64_t>(index) * shentsize);
    *name_offset = r.U32();
    r.Skip(4);  // type
    if (is64) {
      r.Skip(8 + 8);  // flags, addr
      *sec_offset = r.U64();
      *sec_size = r.U64();
    } else {
      r.Skip(4 + 4);
      *sec_offset = r.U32();
      *sec_size = r.U32();
    }
    return r.ok();
  };
  uint32_t ignored = 0;
  uint64_t strtab_offset = 0, strtab_size = 0;
  if (!section(shstrndx, &ignored, &strtab_offset, &strtab_size)) return false;
  // Subtracting instead of adding avoids overflow with huge values: offset 900 and size 200 in a
  // 1000-byte file fail, as 200 > 100.
  if (strtab_offset > elf.size() || strtab_size > elf.size() - strtab_offset) return false;
  for (uint16_t i = 0; i < shnum; ++i) {
    uint32_t name_offset = 0;
    uint64_t sec_offset = 0, sec_size = 0;
    if (!section(i, &name_offset, &sec_offset, &sec_size)) return false;
    if (name_offset >= strtab_size) continue;
    const char* text = reinterpret_cast<const char*>(elf.data() + strtab_offset + name_offset);
    const size_t max_len = strtab_size - name_offset;
    // Bounded by the string table, so a name lacking its terminator cannot run past it.
    const size_t len = strnlen(text, max_len);
    if (std::string_view(text, len) != name) continue;
    if (sec_offset > elf.size() || sec_size > elf.size() - sec_offset) return false;
    *offset = sec_offset;
    *size = sec_size;
    return true;
  }
  return false;
}

}  // namespace talven
