// Build-time program: writes the mixer's filter tables as a C++ source file that defines them as
// constant data, so no run spends its start computing them.
//
//   talven_filter_kernel_generator OUTPUT.cpp
#include <cstdio>

#include "base/generated_source.h"
#include "sound/private/filter_kernels.h"

int main(int argc, char** argv) {
  return talven::RunSourceGenerator(
      argc, argv, "talven_filter_kernel_generator", [](std::FILE* out) {
        std::fputs(
            "#include \"sound/private/filter_kernels.h\"\n\n"
            "namespace talven {\n\n"
            "namespace {\n\n"
            "alignas(64) const FilterKernelTable kTables[kFilterTables] = {\n",
            out);
        static talven::FilterKernelTable table;
        for (int t = 0; t < talven::kFilterTables; ++t) {
          talven::FillFilterKernels(t, table);
          std::fputs("{\n", out);
          for (int p = 0; p < talven::kFilterPhases; ++p) {
            std::fputc('{', out);
            // Hexadecimal floating literals carry every bit of the value.
            for (int k = 0; k < talven::kFilterTaps; ++k) {
              std::fprintf(out, k == 0 ? "%af" : ",%af", static_cast<double>(table[p][k]));
            }
            std::fputs(p + 1 < talven::kFilterPhases ? "},\n" : "}\n", out);
          }
          std::fputs(t + 1 < talven::kFilterTables ? "},\n" : "}\n", out);
        }
        std::fputs(
            "};\n\n}  // namespace\n\n"
            "const FilterKernelTable& BuiltInFilterKernels(int table) {\n"
            "  return kTables[table];\n}\n\n"
            "}  // namespace talven\n",
            out);
      });
}
