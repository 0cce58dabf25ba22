// The message engine: one buffer of characters and control entries that scripts fill and that is
// typed out, character by character, onto one target surface, with per-character timing,
// Japanese line breaking, page clearing and waits for the reader's advance or skip key.
//
// Entries and their kinds:
//   '1', '2'  a one- or two-byte character (1 or 2 text bytes)
//   'C'       wait for an advance or skip key
//   'R', 'r'  new line: pen x = 0, pen y += the entry's size Y
//   'P', 'p'  page clear: the whole target becomes transparent black, pen = (0, 0)
//   'E'       end of a message
// The kinds form a zero-terminated text of their own, readable by scripts beside the text.
//
// Line breaking, before each character (W x H the target, (x, y) the pen, s x t the character's
// cell, t' the size Y of the next entry): the page is full when y + t' + 2 >= H (the character is
// not drawn); a cell with x + s + 2 >= W goes to a new line; in the last cell of a line
// (x + 2s + 2 >= W) only the line-head characters (small kana, 。、」』）) stay, everything else
// goes to the next line; within the last three cells an opening bracket 「『（ goes to the next
// line, and "！？" stays together.
//
// Choices of this engine:
//   - A character skipped because the page is full still moves the text position past its own
//     bytes, so characters after a later page clear in the same message are drawn as written.
//   - With no target, characters are consumed on their timing without being drawn; waits still
//     wait for the reader, so the script goes on exactly as with a target.
//   - A character entry whose bytes lie past the end of the text (kinds rewritten by a script)
//     is consumed without drawing anything; typing never reads past the text.
//   - Control entries beyond the entry capacity are dropped; a text that would not fit the
//     entries is refused like one that would not fit the text buffer (102000).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/report.h"
#include "base/zeroed_array.h"
#include "graphics/text/glyph_cell.h"

namespace talven {

class FontSystem;

constexpr int kErrMessageFull = 102000;
constexpr int kErrValueTooLong = 102030;
constexpr int kErrUnknownEntry = 900010;

// What the message engine needs of the engine around it.
class MessageHost {
 public:
  virtual ~MessageHost() = default;
  virtual uint32_t NowMs() = 0;
  // The key counter of key `key` (0-1023): 1 pressed this frame, n > 0 held.
  virtual int64_t KeyCounter(int key) = 0;
  // The target's pixels; empty when there is no target.
  virtual MutablePixelView TargetSurface() = 0;
  // Something was drawn on the target: it has alpha now and must be composed again.
  virtual void TargetChanged() = 0;
  // A message (or the part of it before a wait) has been typed out: its Shift-JIS text.
  virtual void Announce(std::string_view text) { (void)text; }
};

// The attributes copied into every entry when it is appended (slot 0 of the fonts mirrors them).
struct MessageAttributes {
  int32_t size_x = 20;
  int32_t size_y = 20;
  uint32_t colour1 = 0xFFFFFF;
  int64_t colour2 = -1;
  int32_t bold = 0;
  uint8_t blend = 0;
  uint8_t anti_alias = 1;
};

struct MessageEntry {
  uint16_t size_x = 0;
  uint16_t size_y = 0;
  uint16_t delay_ms = 0;
  uint32_t colour1 = 0;
  uint32_t colour2 = 0;
  uint8_t bold = 0;
};

class MessageEngine {
 public:
  static constexpr size_t kTextCapacity = 8192;
  static constexpr size_t kEntryCapacity = 8192;
  static constexpr int kNeverPressed = 1023;

  // `fonts` and `host` are not owned and must outlive the engine; `reporter` may be null.
  MessageEngine(FontSystem& fonts, MessageHost& host, Reporter* reporter);

  // --- Settings (the set-up command writes them) ---
  int64_t mode = 1;  // 1 typed; 0 collected per message; other: collected across messages
  int64_t speed_ms = 0;
  uint8_t newline_at_end = 1;
  uint8_t clear_at_end = 1;
  uint8_t wait_at_end = 1;
  std::array<int32_t, 4> advance_keys{1, 13, kNeverPressed, kNeverPressed};
  std::array<int32_t, 4> skip_keys{17, kNeverPressed, kNeverPressed, kNeverPressed};
  MessageAttributes attributes;

  // --- Typing state ---
  int32_t pen_x = 0;
  int32_t pen_y = 0;
  uint8_t waiting = 0;
  uint8_t clear_pending = 1;
  uint8_t restart_clock = 0;
  bool skip = false;

  // --- Appending ---
  // A text literal: one entry per character. 0, or -1 after a report (nothing appended).
  int AppendText(std::string_view bytes);
  // A printed value: bytes outside 32-126 of one-byte characters become spaces.
  int AppendValue(std::string_view chars);
  // A control entry, with the current sizes or without sizes. False when the entries are full.
  bool AppendControl(char kind, bool with_sizes);
  // Closes a message: the closing entries, then 'E'; sets `context_waiting`.
  void End(uint8_t& context_waiting);
  // Empties the buffer when a clear is pending (the pen stays where it is).
  void ResetIfPending();
  // Sets clear pending and empties the buffer at once.
  void Clear() {
    clear_pending = 1;
    ResetIfPending();
  }

  // --- Each frame ---
  // For a script context that waits for its message: keys, typing, the advance; clears
  // `context_waiting` once the message is done.
  void FrameUpdate(uint8_t& context_waiting);
  // Types the due entries; stops at a wait, at a character not yet due, or at the end.
  void TypeOut();

  // --- What scripts read ---
  std::string_view text() const { return std::string_view(text_.data(), text_length_); }
  std::string_view kinds() const { return std::string_view(kinds_.data(), entry_count_); }
  // The texts as the system variables show them: up to the first zero byte.
  std::string_view TextVariable() const;
  std::string_view KindVariable() const;
  // Copies at most 4095 bytes and a terminator over the start of the text or the kinds; no
  // length or position changes.
  void WriteTextVariable(std::string_view value);
  void WriteKindVariable(std::string_view value);
  size_t entry_count() const { return entry_count_; }
  size_t entry_position() const { return entry_position_; }
  size_t byte_position() const { return byte_position_; }
  const MessageEntry& entry(size_t i) const { return entries_[i]; }

 private:
  enum class Fit : uint8_t { kDraw, kDrawPair, kSkip };
  MessageEntry CurrentEntry(uint16_t delay_ms, bool with_sizes) const;
  bool AnyKey(const std::array<int32_t, 4>& keys, bool pressed_only);
  void ConsumeWait();
  Fit FitCheck(const MutablePixelView& surface, size_t i);
  void BreakLine(int32_t size_y) {
    pen_x = 0;
    pen_y += size_y;
  }
  int32_t DrawCharacter(const MutablePixelView& surface, const MessageEntry& e, size_t length);
  void AnnounceTyped();

  FontSystem& fonts_;
  MessageHost& host_;
  Reporter* reporter_;
  // Sized for the longest message but zero until written, so a run pays only for what it uses.
  // Between clears the message only grows: a clear zeroes the first text_length_ + 1 bytes,
  // entry_count_ + 1 kinds and entry_count_ entries, and as much as the two variables wrote.
  ZeroedArray<char> text_{kTextCapacity};
  ZeroedArray<char> kinds_{kEntryCapacity + 1};
  ZeroedArray<MessageEntry> entries_{kEntryCapacity};
  size_t text_variable_end_ = 0;  // bytes the text variable wrote since the last clear
  size_t kind_variable_end_ = 0;  // the same for the kind variable
  size_t text_length_ = 0;
  size_t byte_position_ = 0;
  size_t entry_count_ = 0;
  size_t entry_position_ = 0;
  size_t announced_ = 0;
  bool target_touched_ = false;  // something of this message was drawn or a page cleared
  uint32_t clock_ms_ = 0;
};

// Whether a two-byte character may stand in the last cell of a line.
bool IsLineHeadCharacter(uint16_t code);
// Whether a two-byte character is an opening bracket that never stands in the last three cells.
bool IsOpeningBracket(uint16_t code);

}  // namespace talven
