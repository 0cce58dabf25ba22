/*
 * Loads a comma-separated file through the machine's loader, splits its bytes into elements and
 * hands the result to script variables. Both commands bind their arguments, load the whole file
 * and run the same splitter; one stores the elements into a text array, the other passes no list
 * and stores only their number. Sharing the splitter keeps the count equal to what a read produces
 * before the array size cuts it off.
 */
#include "system/text_table.h"

#include <algorithm>

#include "base/sjis.h"
#include "storage/resource_loader.h"
#include "vm/command_catalogue.h"
#include "vm/machine.h"

namespace talven {
namespace {

// Parameter indexes of text_table_read and text_table_count.
constexpr int kReadFile = ParamIndex(Cmd::kTextTableRead, "file");
constexpr int kReadOut = ParamIndex(Cmd::kTextTableRead, "out");
constexpr int kCountFile = ParamIndex(Cmd::kTextTableCount, "file");
constexpr int kCountSelect = ParamIndex(Cmd::kTextTableCount, "count");
constexpr int kCountOut = ParamIndex(Cmd::kTextTableCount, "out");

// The longest file name the commands accept (a Windows path buffer less its terminator).
constexpr size_t kMaxFileNameBytes = 259;

// Loads the table file named by parameter `file`: 0 with `bytes` filled, or -1 (the loader has
// reported why; an absent or over-long name is a failure without a report).
int LoadTable(Machine& m, int file, std::vector<uint8_t>* bytes) {
  if (!m.bound.Given(file)) return -1;
  const std::string_view name = m.bound.Text(file);
  if (name.empty() || name.size() > kMaxFileNameBytes) return -1;
  return m.loader.LoadFile(TextTableFileName(name), true, bytes) == 0 ? 0 : -1;
}

}  // namespace

// The Shift-JIS helpers matter because a trail byte can have the value of an ASCII letter; a plain
// byte loop would alter such characters.
std::string TextTableFileName(std::string_view name) {
  std::string out = SjisLowerAsciiCopy(name);
  SjisReplaceByte(out, '/', '\\');
  return out;
}

// For "a,b" and a line break, the comma stores a, the break stores b and then the carriage return,
// so k is 3. A line "a" gives 1, the carriage return alone. A line with just "," gives two empty
// elements and no carriage return, since line_content stays false.
int64_t SplitTextTable(std::span<const uint8_t> bytes, std::vector<std::string>* fields) {
  const size_t size = bytes.size();
  size_t d = 0;  // scan position
  size_t s = 0;  // start of the current field
  int64_t k = 0;
  bool double_quoted = false;
  bool single_quoted = false;
  bool field_content = false;
  bool line_content = false;
  bool separator_seen = false;
  const auto store = [&](size_t from, size_t to) {
    if (fields != nullptr) {
      const size_t length = std::min(to - from, kTextTableFieldLimit);
      fields->emplace_back(reinterpret_cast<const char*>(bytes.data() + from), length);
    }
    ++k;
  };
  while (d < size) {
    const uint8_t c = bytes[d];
    if (c == ',' && !double_quoted && !single_quoted) {
      store(s, d);
      ++d;
      s = d;
      field_content = false;
      separator_seen = true;
    } else if (c == '\r' || c == '\n') {
      if (separator_seen) {
        store(s, d);
        separator_seen = false;
      }
      if (line_content) {
        if (fields != nullptr) fields->emplace_back("\r");
        ++k;
      }
      // CR LF counts as one break. The size test keeps a CR in the last byte from reading past the
      // end.
      d += (c == '\r' && d + 1 < size && bytes[d + 1] == '\n') ? 2 : 1;
      s = d;
      double_quoted = false;
      field_content = false;
      line_content = false;
    } else if (c == '"') {
      double_quoted = !double_quoted;
      ++d;
    } else if (c == '\'') {
      single_quoted = !single_quoted;
      ++d;
    } else if ((c == ' ' || c == '\t') && !field_content) {
      ++d;
      s = d;
    } else {
      field_content = true;
      line_content = true;
      // A lead byte in the last position moves d to size + 1. The loop then ends, and as nothing
      // is stored after it, no field reaches past the data.
      d += IsSjisLead(c) ? 2 : 1;
    }
  }
  return k;
}

int TextTableReadCommand(Machine& m, void* /*state*/) {
  if (m.BindArguments() != 0) return -1;
  std::vector<uint8_t> bytes;
  if (LoadTable(m, kReadFile, &bytes) != 0) return -1;
  const BoundArgument* out = m.bound.Param(kReadOut);
  // The file is loaded before this test, so a failed load fails the command even without an
  // output.
  if (out == nullptr) return 0;
  std::vector<std::string> fields;
  SplitTextTable(bytes, &fields);
  const int number = out->target.number;
  const Variable* target = m.variables.Get(number);
  // Elements past the array's end are dropped: the array is not resized.
  const int64_t room = target != nullptr ? target->element_count : 0;
  // With 12 fields and 10 elements, 10 are stored; with 3 fields, the other 7 elements are not
  // written.
  const int64_t count = std::min<int64_t>(static_cast<int64_t>(fields.size()), room);
  for (int64_t k = 0; k < count; ++k) {
    if (m.variables.StoreText(number, k, fields[static_cast<size_t>(k)]) != 0) return -1;
  }
  return 0;
}

int TextTableCountCommand(Machine& m, void* /*state*/) {
  if (m.BindArguments() != 0) return -1;
  if (!m.bound.Given(kCountSelect)) return 0;
  std::vector<uint8_t> bytes;
  if (LoadTable(m, kCountFile, &bytes) != 0) return -1;
  const BoundArgument* out = m.bound.Param(kCountOut);
  if (out == nullptr) return 0;
  const int64_t count = SplitTextTable(bytes, nullptr);
  return m.StoreNumber(kCountOut, count);
}

}  // namespace talven
