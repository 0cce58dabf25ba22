/*
 * Parses registry export text into maps and looks values up in them. AddFile settles the encoding,
 * splits the text into logical lines, checks the header and then walks the lines, filling the map
 * of the section it is in. Find goes through the files in the order they were added. Both sides
 * normalise keys with KeyForm and value names with SjisLowerAsciiCopy, so a change to one side's
 * form must be made on the other too.
 */
#include "system/registry_file.h"

#include <cctype>

#include "base/sjis.h"
#include "platform/text_codec.h"

namespace talven {
namespace {

constexpr std::string_view kHeader4 = "REGEDIT4";
constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";

// A key path or value name as it is compared: ASCII letters lowered, "/" as "\" (Shift-JIS
// aware), no trailing "\".
std::string KeyForm(std::string_view text) {
  std::string out = SjisLowerAsciiCopy(text);
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

// Each following byte carries six bits. U+3042, for example, takes the three-byte branch and gives
// E3 81 82.
void AppendUtf8(uint32_t code, std::string* out) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// The logical lines of a file's text: line ends are CR LF, CR or LF; a line that ends in "\"
// inside a hex list goes on with the next one (its leading blanks dropped).
std::vector<std::string> LogicalLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string current;
  bool continuing = false;
  size_t pos = 0;
  // Position text.size() is still visited, so a text ending in a line break yields a last empty
  // line, which AddFile skips as blank.
  while (pos <= text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (continuing) {
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    }
    current.append(line);
    // Tested on the joined text, not on the latest piece, because a continuation line holds only
    // bytes and no "=hex" of its own. Other lines ending in "\" are left alone.
    const bool hex_list = current.find("=hex") != std::string::npos;
    continuing = hex_list && !current.empty() && current.back() == '\\';
    if (continuing) {
      // Only the "\" goes; the comma before it stays as separator, so "41,\" followed by "  00"
      // joins to "41,00".
      current.pop_back();
    } else {
      lines.push_back(std::move(current));
      current.clear();
    }
    if (end >= text.size()) break;
    // CR LF is stepped over as one line end, so it does not produce an extra empty line.
    pos = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  // Reached with text when the file ends in the middle of a continued hex list; what was gathered
  // is kept as a line.
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

// Reads a quoted string at `*pos` (just after its opening quote) with the \\ and \" escapes.
// False when it has no closing quote.
bool ReadQuoted(std::string_view line, size_t* pos, bool sjis, std::string* out) {
  out->clear();
  size_t i = *pos;
  while (i < line.size()) {
    const char c = line[i];
    // The second byte of a Shift-JIS character can equal "\" (0x83 0x5C, for example), so the pair
    // is copied whole before escapes are looked for. UTF-8 text must come with `sjis` false, since
    // its bytes would be mistaken for lead bytes.
    if (sjis && IsSjisLead(static_cast<uint8_t>(c)) && i + 1 < line.size()) {
      out->append(line.substr(i, 2));
      i += 2;
    } else if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '\\' || line[i + 1] == '"')) {
      // Drops the escaping "\" and keeps the character after it. A "\" before anything else falls
      // through to the last branch and is kept literally.
      out->push_back(line[i + 1]);
      i += 2;
    } else if (c == '"') {
      *pos = i + 1;
      return true;
    } else {
      out->push_back(c);
      ++i;
    }
  }
  // `*pos` is moved only on success; `out` may hold a partial text here.
  return false;
}

// Takes two-digit bytes separated by any run of blanks and commas: "41,00" gives 0x41 and 0x00,
// while a lone digit as in "4,1" fails. An empty list succeeds with no bytes.
bool ParseHexBytes(std::string_view list, std::vector<uint8_t>* bytes) {
  bytes->clear();
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && (list[i] == ' ' || list[i] == '\t' || list[i] == ',')) ++i;
    if (i >= list.size()) break;
    if (i + 1 >= list.size() || !std::isxdigit(static_cast<unsigned char>(list[i])) ||
        !std::isxdigit(static_cast<unsigned char>(list[i + 1]))) {
      return false;
    }
    bytes->push_back(static_cast<uint8_t>(std::stoul(std::string(list.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return true;
}

}  // namespace

std::string Utf16LeToUtf8(std::span<const uint8_t> bytes) {
  std::string out;
  // Needs two bytes for each step, so an odd last byte is ignored.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    uint32_t unit = bytes[i] | (bytes[i + 1] << 8);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
      const uint32_t low = bytes[i + 2] | (bytes[i + 3] << 8);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Each half of the pair supplies ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // 0x1F600. The extra step of 2 below skips the low half, which the loop's own step does
        // not cover.
        AppendUtf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), &out);
        i += 2;
        continue;
      }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;
    AppendUtf8(unit, &out);
  }
  return out;
}

bool RegistryFiles::AddFile(std::span<const uint8_t> bytes) {
  // Version 5.00 files are UTF-16LE: with the byte-order mark, or told by a zero high byte.
  bool utf16 = false;
  std::span<const uint8_t> body = bytes;
  if (body.size() >= 2 && body[0] == 0xFF && body[1] == 0xFE) {
    utf16 = true;
    body = body.subspan(2);
  } else if (body.size() >= 2 && body[0] != 0 && body[1] == 0) {
    utf16 = true;
  }
  std::string text = utf16 ? Utf16LeToUtf8(body)
                           : std::string(reinterpret_cast<const char*>(body.data()), body.size());
  // A UTF-8 byte-order mark would otherwise make the exact header comparison fail.
  if (!utf16 && text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  const std::vector<std::string> lines = LogicalLines(text);
  size_t first = 0;
  while (first < lines.size() && lines[first].find_first_not_of(" \t") == std::string::npos) {
    ++first;
  }
  if (first >= lines.size()) return false;
  const bool version5 = lines[first] == kHeader5;
  if (!version5 && lines[first] != kHeader4) return false;
  // Version 5.00 texts are UTF-8 here and become Shift-JIS once parsed.
  const auto engine_text = [&](const std::string& parsed) {
    if (!version5) return parsed;
    std::string out;
    Utf8ToCp932(parsed, out);
    return out;
  };

  // Filled locally and moved into files_ at the end. A section that appears twice goes on filling
  // the same map, and a repeated value name keeps its last value.
  std::map<std::string, Values> keys;
  Values* current = nullptr;
  for (size_t n = first + 1; n < lines.size(); ++n) {
    std::string_view line = lines[n];
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      // The last "]" closes the section, so a key name may contain one itself.
      const size_t close = line.rfind(']');
      // Cleared before the section is judged, so that values below a skipped section are dropped
      // rather than added to the previous key.
      current = nullptr;
      if (close == std::string_view::npos || line.size() < 2 || line[1] == '-') continue;
      // References into a std::map survive later insertions, so `current` stays valid while more
      // keys are added.
      current = &keys[KeyForm(engine_text(std::string(line.substr(1, close - 1))))];
      continue;
    }
    if (current == nullptr) continue;
    std::string name;
    size_t pos = 0;
    // "@" leaves `name` empty, and the default value is stored under that.
    if (line.front() == '@') {
      pos = 1;
    } else if (line.front() == '"') {
      pos = 1;
      if (!ReadQuoted(line, &pos, !version5, &name)) continue;
    } else {
      continue;
    }
    if (pos >= line.size() || line[pos] != '=') continue;
    std::string_view data = line.substr(pos + 1);
    RegistryValue value;
    if (!data.empty() && data.front() == '"') {
      size_t at = 1;
      std::string parsed;
      if (!ReadQuoted(data, &at, !version5, &parsed)) continue;
      value.kind = RegistryValue::Kind::kString;
      value.text = engine_text(parsed);
    } else if (data.substr(0, 6) == "dword:") {
      const std::string digits(data.substr(6));
      // Checked beforehand because std::stoul throws on empty input and stops quietly at a foreign
      // character. At most eight digits also fit 32 bits: "0000001f" gives 31.
      if (digits.empty() || digits.size() > 8 ||
          digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        continue;
      }
      value.kind = RegistryValue::Kind::kDword;
      value.number = static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
    } else if (data.substr(0, 7) == "hex(2):") {
      std::vector<uint8_t> raw;
      if (!ParseHexBytes(data.substr(7), &raw)) continue;
      std::string parsed;
      if (version5) {
        // Steps by whole 16-bit units, since one zero byte is just the high half of an ASCII
        // letter: 41,00,00,00 stops at 2 and gives "A".
        size_t end = 0;
        while (end + 1 < raw.size() && (raw[end] != 0 || raw[end + 1] != 0)) end += 2;
        parsed = Utf16LeToUtf8(std::span<const uint8_t>(raw.data(), end));
      } else {
        // Here characters are single bytes or Shift-JIS pairs, so the first zero byte ends the
        // text.
        size_t end = 0;
        while (end < raw.size() && raw[end] != 0) ++end;
        parsed.assign(reinterpret_cast<const char*>(raw.data()), end);
      }
      value.kind = RegistryValue::Kind::kExpandString;
      value.text = engine_text(parsed);
    } else {
      continue;  // binary, multi-string, a deletion: not read
    }
    (*current)[SjisLowerAsciiCopy(engine_text(name))] = std::move(value);
  }
  files_.push_back(std::move(keys));
  return true;
}

// A file that has the key but not the name does not end the search; the next file is tried. The
// pointer returned refers to a value owned by this object.
const RegistryValue* RegistryFiles::Find(std::string_view key, std::string_view name) const {
  const std::string key_form = KeyForm(key);
  // Unlike a key, a value name keeps a trailing "\", just as AddFile stored it.
  const std::string name_form = SjisLowerAsciiCopy(name);
  for (const auto& file : files_) {
    const auto k = file.find(key_form);
    if (k == file.end()) continue;
    const auto v = k->second.find(name_form);
    if (v != k->second.end()) return &v->second;
  }
  return nullptr;
}

}  // namespace talven
