// Clipboard commands: clipboard_write (slot 5) and clipboard_read (slot 6).
#include <string>

#include "base/sjis.h"
#include "platform/clipboard.h"
#include "system/os_commands.h"
#include "vm/command_catalogue.h"
#include "vm/machine.h"

namespace talven {
namespace {

// Parameter indexes of clipboard_write and clipboard_read.
constexpr int kWriteSelect = ParamIndex(Cmd::kClipboardWrite, "text_mode");
constexpr int kWriteText = ParamIndex(Cmd::kClipboardWrite, "text");
constexpr int kReadSelect = ParamIndex(Cmd::kClipboardRead, "text_mode");
constexpr int kReadOut = ParamIndex(Cmd::kClipboardRead, "out");

constexpr size_t kReadLimitBytes = 1024;
constexpr int kErrNoMemory = 100010;

}  // namespace

// The cut to 1024 bytes comes before the filtering, so dropped bytes still count towards the
// limit. Bytes below 32 vanish, line breaks included: "A", CR, LF, "B" becomes "AB".
std::string FilterClipboardText(std::string_view cp932) {
  const std::string_view taken = cp932.substr(0, std::min(cp932.size(), kReadLimitBytes));
  std::string out;
  out.reserve(taken.size());
  for (size_t i = 0; i < taken.size();) {
    const uint8_t c = static_cast<uint8_t>(taken[i]);
    if (IsSjisLead(c)) {
      // A pair is copied whole, without testing its second byte. A lead byte left alone at the
      // end, for instance by the cut, is dropped; i then passes the size and the loop ends.
      if (i + 1 < taken.size()) out.append(taken.substr(i, 2));
      i += 2;
    } else {
      if (c >= 32) out.push_back(static_cast<char>(c));
      ++i;
    }
  }
  return out;
}

int ClipboardWriteCommand(Machine& m, void* state) {
  auto& os = *static_cast<OsCommandState*>(state);
  if (m.BindArguments() != 0) return -1;
  // Only the presence of text_mode matters; its value is not read.
  if (!m.bound.Given(kWriteSelect) || !m.bound.Given(kWriteText)) return 0;
  if (os.clipboard == nullptr) return 0;
  // The text up to its terminating zero.
  std::string_view text = m.bound.Text(kWriteText);
  // Without a zero, find gives npos and substr keeps the whole text.
  text = text.substr(0, text.find('\0'));
  if (!os.clipboard->SetText(text)) {
    m.reports.ReportLocated(kErrNoMemory, false);
    return -1;
  }
  return 0;
}

int ClipboardReadCommand(Machine& m, void* state) {
  auto& os = *static_cast<OsCommandState*>(state);
  if (m.BindArguments() != 0) return -1;
  const BoundArgument* out = m.bound.Param(kReadOut);
  if (!m.bound.Given(kReadSelect) || out == nullptr) return 0;
  // A missing clipboard is a failure here, whereas ClipboardWriteCommand returns 0 for it.
  if (os.clipboard == nullptr) return -1;
  std::optional<std::string> text = os.clipboard->GetText();
  if (!text) return -1;  // no text: the variable stays as it is
  const std::string filtered = FilterClipboardText(*text);
  return m.StoreText(kReadOut, filtered);
}

}  // namespace talven
