// Embedded game data.
//
// On Linux the resource KX_RES 201 is a 4-byte value in an ELF section of its own,
// ".talven_res", of the player executable: 4 means "no embedded data" (the value the build
// leaves); `kpfpack embed` patches it to the offset of the appended data block:
//   offset 0  4  "KXER"
//          4  4  base offset: the pack starts at data offset + base offset
//          8  4  preview image size P (non-zero: a screen saver)
//         12  4  not read
//         16  P  preview image (a Windows bitmap file)
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace talven {

inline constexpr std::string_view kEmbeddedSectionName = ".talven_res";
inline constexpr uint32_t kNoEmbeddedData = 4;

// The value of this executable's KX_RES 201 stand-in.
uint32_t EmbeddedResourceValue();

struct EmbeddedProbe {
  bool embedded = false;           // embedded mode is on
  bool show_fs_box = false;        // the resource held 0: start-up shows the message box "FS"
  uint32_t resource_value = 0;     // the value read
  uint64_t data_offset = 0;        // where the "KXER" block lies in the executable
  uint64_t pack_base = 0;          // data offset + base offset: where the pack starts
  uint32_t preview_size = 0;       // P
  std::vector<uint8_t> preview;    // the preview bitmap, when P is non-zero
  std::filesystem::path exe_path;  // the executable that was probed
};

// Start-up step 5: reads the value and the executable's file and detects the "KXER" tag.
// Embedded mode is on when the value is not 4, the executable's size and the data offset are
// both non-zero and differ, and the four bytes at the data offset are "KXER". A block cut short
// by the end of the file leaves embedded mode off.
EmbeddedProbe ProbeEmbeddedData(const std::filesystem::path& exe_path = "/proc/self/exe",
                                uint32_t resource_value = EmbeddedResourceValue());

// Finds the file offset of a named section's contents in an ELF file held in memory (64- or
// 32-bit, little-endian). Returns false when the file is not such an ELF file or has no such
// section, or the section's bytes lie outside the file. For kpfpack embed.
bool FindElfSection(const std::vector<uint8_t>& elf, std::string_view name, uint64_t* offset,
                    uint64_t* size);

}  // namespace talven
