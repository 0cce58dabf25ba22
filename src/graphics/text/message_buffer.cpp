// The message buffer: appending characters, values and control entries, closing a message,
// emptying the buffer, and the two texts scripts read and write.
#include <algorithm>
#include <cstring>

#include "base/sjis.h"
#include "graphics/text/message_engine.h"

namespace talven {

// clear_pending starts at 1, so this call runs the whole reset. It leaves no clear pending and
// restart_clock set, so the first entry typed takes its starting time from the host.
MessageEngine::MessageEngine(FontSystem& fonts, MessageHost& host, Reporter* reporter)
    : fonts_(fonts), host_(host), reporter_(reporter) {
  ResetIfPending();
}

MessageEntry MessageEngine::CurrentEntry(uint16_t delay_ms, bool with_sizes) const {
  MessageEntry e;
  // Without sizes both stay 0, so when such an entry follows a character, FitCheck adds no height
  // for it to the page test.
  if (with_sizes) {
    e.size_x = static_cast<uint16_t>(attributes.size_x);
    e.size_y = static_cast<uint16_t>(attributes.size_y);
  }
  e.delay_ms = delay_ms;
  e.colour1 = attributes.colour1;
  // Colour 2 = -1 wraps to 0xFFFFFFFF here; DrawCharacter turns that value back into -1.
  e.colour2 = static_cast<uint32_t>(attributes.colour2);
  e.bold = static_cast<uint8_t>(attributes.bold);
  return e;
}

int MessageEngine::AppendText(std::string_view bytes) {
  size_t characters = 0;
  // Characters are counted before anything is written, so a refusal leaves text, kinds and entries
  // as they were. The text may reach 8190 of its 8192 bytes, which keeps a place for the
  // terminator.
  for (size_t pos = 0; pos < bytes.size(); pos += SjisCharLength(bytes, pos)) ++characters;
  if (text_length_ + bytes.size() >= kTextCapacity - 1 ||
      entry_count_ + characters > kEntryCapacity) {
    return reporter_ != nullptr ? reporter_->ReportLocated(kErrMessageFull, true) : -1;
  }
  std::memcpy(text_.data() + text_length_, bytes.data(), bytes.size());
  text_length_ += bytes.size();
  text_[text_length_] = '\0';
  const auto speed = static_cast<uint16_t>(speed_ms);
  for (size_t pos = 0; pos < bytes.size();) {
    const size_t n = SjisCharLength(bytes, pos);
    const bool two = n == 2;
    kinds_[entry_count_] = two ? '2' : '1';
    // One-byte characters get half the delay: at speed 50 a two-byte character waits 50 ms and a
    // one-byte character 25.
    entries_[entry_count_++] =
        CurrentEntry(two ? speed : static_cast<uint16_t>(speed / 2), /*with_sizes=*/true);
    pos += n;
  }
  kinds_[entry_count_] = '\0';
  return 0;
}

int MessageEngine::AppendValue(std::string_view chars) {
  if (text_length_ + chars.size() > kTextCapacity - 3) {
    return reporter_ != nullptr ? reporter_->ReportLocated(kErrMessageFull, true) : -1;
  }
  if (chars.size() > 1024) {
    return reporter_ != nullptr ? reporter_->ReportLocated(kErrValueTooLong, true) : -1;
  }
  char cleaned[1024];
  size_t length = 0;
  for (size_t pos = 0; pos < chars.size();) {
    const size_t n = SjisCharLength(chars, pos);
    const auto byte = static_cast<uint8_t>(chars[pos]);
    if (n == 2) {
      cleaned[length++] = chars[pos];
      cleaned[length++] = chars[pos + 1];
    } else {
      cleaned[length++] = byte >= 32 && byte <= 126 ? static_cast<char>(byte) : ' ';
    }
    pos += n;
  }
  return AppendText(std::string_view(cleaned, length));
}

bool MessageEngine::AppendControl(char kind, bool with_sizes) {
  if (entry_count_ >= kEntryCapacity) return false;
  kinds_[entry_count_] = kind;
  entries_[entry_count_++] = CurrentEntry(0, with_sizes);
  kinds_[entry_count_] = '\0';
  return true;
}

void MessageEngine::End(uint8_t& context_waiting) {
  // The order matters: the reader's wait comes before the page clear, which would otherwise wipe
  // the text unread. 'R' carries sizes because TypeOut moves the pen down by its size Y.
  if (mode != 0) {
    if (wait_at_end != 0) AppendControl('C', false);
    if (newline_at_end != 0) AppendControl('R', true);
    if (clear_at_end != 0) AppendControl('P', false);
  } else {
    clear_pending = 1;
  }
  AppendControl('E', false);
  context_waiting = 1;
}

void MessageEngine::ResetIfPending() {
  if (clear_pending == 0) return;
  clear_pending = 0;
  std::memset(text_.data(), 0,
              std::min(std::max(text_length_ + 1, text_variable_end_), kTextCapacity));
  // No cap is needed for the kinds: they have one place more than the entries, so entry_count_ + 1
  // still fits at 8192 entries.
  std::memset(kinds_.data(), 0, std::max(entry_count_ + 1, kind_variable_end_));
  std::fill_n(entries_.data(), entry_count_, MessageEntry{});
  text_variable_end_ = kind_variable_end_ = 0;
  text_length_ = entry_count_ = byte_position_ = entry_position_ = announced_ = 0;
  restart_clock = 1;
  target_touched_ = false;
}

std::string_view MessageEngine::TextVariable() const {
  return std::string_view(text_.data(), ::strnlen(text_.data(), text_.size()));
}

std::string_view MessageEngine::KindVariable() const {
  return std::string_view(kinds_.data(), ::strnlen(kinds_.data(), kinds_.size()));
}

void MessageEngine::WriteTextVariable(std::string_view value) {
  const size_t n = std::min<size_t>(value.size(), 4095);
  std::memcpy(text_.data(), value.data(), n);
  text_[n] = '\0';
  // Remembers the farthest byte written, which can lie past text_length_, so that the next reset
  // zeroes it too.
  text_variable_end_ = std::max(text_variable_end_, n + 1);
}

void MessageEngine::WriteKindVariable(std::string_view value) {
  const size_t n = std::min<size_t>(value.size(), 4095);
  std::memcpy(kinds_.data(), value.data(), n);
  kinds_[n] = '\0';
  kind_variable_end_ = std::max(kind_variable_end_, n + 1);
}

}  // namespace talven
