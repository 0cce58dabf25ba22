// Safe printf-style formatting of report texts.
//
// Message texts come from game data (kxe.kbn) and file names from scripts, so they are never
// handed to the C library as a format. FormatReport walks the directives itself and takes one
// ReportArg per directive, checked against it:
//
//   %[flags][width][.precision][length]conversion
//   flags      - + space # 0
//   width      digits, or * (takes a number argument)
//   precision  .digits, or .* (takes a number argument)
//   length     hh h l ll L j z t I32 I64 (ll, L, j and I64 print the full 64-bit value; the
//              others truncate like the C types: h 16 bits, hh 8 bits, none/l/I32 32 bits)
//   conversion s (text) | d i (signed) | u x X o (unsigned) | c (a byte) | % (a percent sign)
//
// A missing argument, or one of the wrong kind (a number for %s, a text for %d), prints "(?)"
// and is consumed (when present), so later directives stay aligned with their arguments. An
// unknown conversion is copied as it stands. Width and precision are capped at 1024.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/report.h"

namespace talven {

// Appends the formatted text to `out`.
void FormatReport(std::string_view format, std::span<const ReportArg> args, std::string& out);

inline std::string FormatReport(std::string_view format, std::span<const ReportArg> args) {
  std::string out;
  FormatReport(format, args, out);
  return out;
}

}  // namespace talven
