/*
 * Decodes the compiled binary files into plain structs that tests can compare field by field, and
 * prints expression bytes as text. Each reader takes a whole file and walks a cursor, at, through
 * its sections or variable-length records, so one wrong size shifts everything behind it. Numbers
 * go through U32 and U16, which are little-endian and throw std::out_of_range past the end. Only
 * ReadScript has to undo scrambling first, and the code it puts into an Arg can be passed to
 * Disasm.
 */
#include "kbn_reader.h"

#include <zlib.h>

#include <cstring>

namespace kbn {

Script ReadScript(const Bytes& f) {
  // The key is a CRC-32 with its most significant byte first, unlike the little-endian numbers in
  // the file.
  uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>("TALVEN"), 6));
  uint8_t key[4] = {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                    static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
  uint32_t k = U32(f, 8), cs = U32(f, 12), as = U32(f, 16), es = U32(f, 20), ls = U32(f, 24);
  Bytes sec[4];
  size_t at = 32;
  uint32_t sizes[4] = {cs, as, es, ls};
  for (int s = 0; s < 4; ++s) {
    sec[s].assign(f.begin() + at, f.begin() + at + sizes[s]);
    // The key restarts with each section: byte 5 of a section is XORed with key[1], wherever the
    // section lies in the file.
    for (size_t j = 0; j < sec[s].size(); ++j) sec[s][j] ^= key[j % 4];
    at += sizes[s];
  }
  Script out;
  out.expr = sec[2];
  // The argument table is flat, so arg runs on across commands: if the first command has 2
  // arguments, those of the second begin at entry 2, byte 24.
  size_t arg = 0;
  for (uint32_t i = 0; i < k; ++i) {
    Command c;
    c.number = sec[0][4 * i];
    int n = sec[0][4 * i + 1];
    c.line = static_cast<int32_t>(U32(sec[3], 4 * i));
    for (int a = 0; a < n; ++a, ++arg) {
      Arg r;
      r.param = sec[1][12 * arg];
      r.eval_type = sec[1][12 * arg + 2];
      r.op = sec[1][12 * arg + 3];
      r.length = static_cast<int32_t>(U32(sec[1], 12 * arg + 4));
      r.offset = static_cast<int32_t>(U32(sec[1], 12 * arg + 8));
      // The code stays empty for a negative offset, a length of zero or less, or a range past the
      // expression section. Commands 30, 11 and 41 can have code in argument 0 only, and command
      // 64 in none; the raw length and offset are kept all the same.
      if (r.offset >= 0 && r.length > 0 &&
          static_cast<size_t>(r.offset + r.length) <= out.expr.size() &&
          !(c.number == 30 && a > 0) && !(c.number == 11 && a > 0) && !(c.number == 41 && a > 0) &&
          c.number != 64)
        r.code.assign(out.expr.begin() + r.offset, out.expr.begin() + r.offset + r.length);
      c.args.push_back(r);
    }
    out.commands.push_back(c);
  }
  return out;
}

std::string Disasm(const Bytes& code) {
  std::string out;
  size_t i = 0;
  // A token is an operator byte, a 16-bit operand length and the operand: 'B', 1, 0, 5 prints "B5"
  // and moves i on by 4.
  while (i + 3 <= code.size()) {
    char op = static_cast<char>(code[i]);
    size_t n = U16(code, i + 1);
    const uint8_t* p = code.data() + i + 3;
    if (!out.empty()) out += ' ';
    switch (op) {
      case 'B':
        out += "B" + std::to_string(static_cast<int8_t>(p[0]));
        break;
      case 'W':
        out += "W" + std::to_string(static_cast<int16_t>(p[0] | (p[1] << 8)));
        break;
      case 'I': {
        int32_t v;
        std::memcpy(&v, p, 4);
        out += "I" + std::to_string(v);
        break;
      }
      case 'L': {
        int64_t v;
        std::memcpy(&v, p, 8);
        out += "L" + std::to_string(v);
        break;
      }
      case 'F': {
        double v;
        std::memcpy(&v, p, 8);
        char buf[32];
        std::snprintf(buf, sizeof buf, "F%g", v);
        out += buf;
        break;
      }
      case 'M':
        out += "M" + std::string(reinterpret_cast<const char*>(p), n);
        break;
      case 'H':
      case 'V':
      case 'v':
        out += std::string(1, op) + std::to_string(p[1] | (p[2] << 8)) + (p[0] ? "m" : "");
        break;
      default:
        out += op;
    }
    i += 3 + n;
  }
  // i ends below the size when one or two bytes are left over, and above it when the last length
  // runs past the end.
  if (i != code.size()) out += " <trailing bytes>";
  return out;
}

LabelFile ReadLabels(const Bytes& f) {
  LabelFile out;
  uint32_t n = U32(f, 8);
  for (int b = 0; b < 256; ++b) out.buckets.push_back(U32(f, 12 + 4 * b));
  // The bucket table ends here: 12 + 256 * 4 = 1036.
  size_t at = 1036;
  for (uint32_t i = 0; i < n; ++i) {
    Label l;
    size_t len = f.at(at);
    l.name.assign(f.begin() + at + 1, f.begin() + at + 1 + len);
    at += 1 + len;
    l.hash = U32(f, at);
    l.index = static_cast<int32_t>(U32(f, at + 4));
    l.script = U16(f, at + 8);
    l.cond_depth = static_cast<int8_t>(f.at(at + 10));
    l.loop_depth = static_cast<int8_t>(f.at(at + 11));
    at += 12;
    out.labels.push_back(l);
  }
  return out;
}

// Leaves *at just behind the NUL, so calls can follow one another. Without a NUL, f.at throws at
// the end of the file.
static std::string Zstr(const Bytes& f, size_t* at) {
  std::string s;
  while (f.at(*at) != 0) s += static_cast<char>(f[(*at)++]);
  ++*at;
  return s;
}

CommandFile ReadCommands(const Bytes& f) {
  CommandFile out;
  uint32_t m = U32(f, 8);
  size_t at = 16;
  for (uint32_t i = 0; i < m; ++i) {
    CommandEntry c;
    c.name = Zstr(f, &at);
    int p = f.at(at++);
    for (int k = 0; k < p; ++k) {
      Param pr;
      pr.name = Zstr(f, &at);
      pr.kind = f.at(at++);
      pr.cls = f.at(at++);
      c.params.push_back(pr);
    }
    out.commands.push_back(c);
  }
  for (int i = 0; i < 37; ++i) out.file_errors.push_back(Zstr(f, &at));
  out.keys.assign(f.begin() + at, f.begin() + at + 256);
  // The end of the last section, which a test can compare with the file's length.
  out.size = at + 256;
  return out;
}

std::vector<VarDef> ReadVars(const Bytes& f) {
  std::vector<VarDef> out;
  int n = U16(f, 8);
  size_t at = 10;
  for (int i = 0; i < n; ++i) {
    VarDef d;
    d.scope = f.at(at);
    d.script = U16(f, at + 1);
    d.number = U16(f, at + 3);
    d.type = f.at(at + 5);
    int k = f.at(at + 6);
    at += 7;
    for (int j = 0; j < k; ++j, at += 4) d.dims.push_back(static_cast<int32_t>(U32(f, at)));
    // The type decides the size of the initial value: 8 bytes for types 1 and 2, otherwise a
    // 16-bit length and that many bytes of code.
    if (d.type == 1) {
      d.i = static_cast<int64_t>(U32(f, at) | (static_cast<uint64_t>(U32(f, at + 4)) << 32));
      at += 8;
    } else if (d.type == 2) {
      uint64_t bits = U32(f, at) | (static_cast<uint64_t>(U32(f, at + 4)) << 32);
      std::memcpy(&d.d, &bits, 8);
      at += 8;
    } else {
      int m = U16(f, at);
      d.text_code.assign(f.begin() + at + 2, f.begin() + at + 2 + m);
      at += 2 + m;
    }
    out.push_back(d);
  }
  return out;
}

std::map<int32_t, std::string> ReadErrors(const Bytes& f) {
  std::map<int32_t, std::string> out;
  uint32_t n = U32(f, 8);
  size_t at = 16;
  for (uint32_t i = 0; i < n; ++i) {
    int32_t code = static_cast<int32_t>(U32(f, at));
    at += 4;
    out[code] = Zstr(f, &at);
  }
  return out;
}

}  // namespace kbn
