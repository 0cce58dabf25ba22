// Build-time program: writes the fixed blend lookup tables as a C++ source file that defines them
// as constant data, so the engine carries them ready-made instead of computing a megabyte and a
// half of tables at every start.
//
//   talven_blend_table_generator OUTPUT.cpp
#include <cstdint>
#include <cstdio>
#include <memory>

#include "base/generated_source.h"
#include "graphics/blend/private/table_fill.h"

namespace {

// Writes `rows` rows of `columns` numbers, one row per line, each row in braces.
template <typename T>
void WriteRows(std::FILE* out, const T* values, int rows, int columns) {
  for (int r = 0; r < rows; ++r) {
    std::fputc('{', out);
    for (int c = 0; c < columns; ++c) {
      std::fprintf(out, c == 0 ? "%d" : ",%d", static_cast<int>(values[r * columns + c]));
    }
    std::fputs(r + 1 < rows ? "},\n" : "}\n", out);
  }
}

}  // namespace

int main(int argc, char** argv) {
  auto tables = std::make_unique<talven::BlendLookupTables>();
  talven::FillBlendLookupTables(*tables);
  const talven::BlendLookupTables& t = *tables;
  return talven::RunSourceGenerator(
      argc, argv, "talven_blend_table_generator", [&t](std::FILE* out) {
        std::fputs(
            "#include \"graphics/blend/blend_kernels.h\"\n\n"
            "namespace talven {\n\n"
            "extern const BlendLookupTables g_blend_lookup;\n"
            "// A 32-bit load at the last entry of the last mode table still lies inside\n"
            "// the object (the add table follows), which lets vector code gather table bytes\n"
            "// as words.\n"
            "alignas(64) const BlendLookupTables g_blend_lookup = {\n{\n",
            out);
        for (int m = 0; m < 16; ++m) {
          std::fputs("{\n", out);
          WriteRows(out, &t.mode[m][0][0], 256, 256);
          std::fputs(m + 1 < 16 ? "},\n" : "}\n", out);
        }
        std::fputs("},\n", out);
        WriteRows(out, t.add, 1, 511);
        std::fputs(",\n", out);
        WriteRows(out, t.subtract, 1, 511);
        std::fputs(",\n{\n", out);
        WriteRows(out, &t.lerp[0][0], 257, 512);
        std::fputs("},\n{\n", out);
        WriteRows(out, &t.scale[0][0], 257, 512);
        std::fputs("},\n{\n", out);
        WriteRows(out, &t.reciprocal[0][0], 256, 256);
        std::fputs(
            "}};\n\nconst BlendLookupTables& BlendTables() {\n  return g_blend_lookup;\n}\n\n"
            "}  // namespace talven\n",
            out);
      });
}
