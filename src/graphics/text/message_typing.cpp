// Typing a message out: per-character timing, the fit check with its line-breaking rules, page
// clears, waits, and the per-frame advance and skip keys.
#include <algorithm>
#include <cstring>

#include "graphics/text/font_system.h"
#include "graphics/text/message_engine.h"

namespace talven {
namespace {

// Two-byte characters that may stand in a line's last cell: small kana, the full stop and comma,
// closing brackets.
constexpr uint16_t kLineHead[] = {
    0x829F, 0x82A1, 0x82A3, 0x82A5, 0x82A7, 0x82E1, 0x82E3, 0x82E5, 0x82C1,  // ぁぃぅぇぉゃゅょっ
    0x8340, 0x8342, 0x8344, 0x8346, 0x8348, 0x8383, 0x8385, 0x8387, 0x8362,  // ァィゥェォャュョッ
    0x8142, 0x8141, 0x8176, 0x8178, 0x816A,                                  // 。、」』）
};
constexpr uint16_t kOpeningBrackets[] = {0x8175, 0x8177, 0x8169};  // 「『（
constexpr uint16_t kExclamation = 0x8149;                          // ！
constexpr uint16_t kQuestion = 0x8148;                             // ？

}  // namespace

bool IsLineHeadCharacter(uint16_t code) {
  return std::find(std::begin(kLineHead), std::end(kLineHead), code) != std::end(kLineHead);
}

bool IsOpeningBracket(uint16_t code) {
  return std::find(std::begin(kOpeningBrackets), std::end(kOpeningBrackets), code) !=
         std::end(kOpeningBrackets);
}

// A key counts as held from 1 up but as pressed only while its counter is 1, so holding an advance
// key does not run through several waits.
bool MessageEngine::AnyKey(const std::array<int32_t, 4>& keys, bool pressed_only) {
  for (const int32_t key : keys) {
    const int64_t counter = host_.KeyCounter(key);
    if (pressed_only ? counter == 1 : counter > 0) return true;
  }
  return false;
}

// Valid only while entry_position_ stands on the 'C' entry, which it steps past. Restarting the
// clock keeps the time spent waiting from counting towards the next character's delay.
void MessageEngine::ConsumeWait() {
  waiting = 0;
  restart_clock = 1;
  ++entry_position_;
}

// A line break moves the pen at once, even if the answer is then kSkip. With W = 640 and cells 20
// wide, every character breaks from pen x = 618, only line-head characters stay from 598, and the
// pair and bracket rules apply from 558.
MessageEngine::Fit MessageEngine::FitCheck(const MutablePixelView& surface, size_t i) {
  const MessageEntry& e = entries_[i];
  const int32_t width = surface.width_px;
  const int32_t height = surface.height_px;
  const int32_t s = e.size_x;
  const int32_t t = e.size_y;
  const int32_t next_t = i + 1 < entry_count_ ? entries_[i + 1].size_y : 0;
  const auto page_full = [&] { return pen_y + next_t + 2 >= height; };
  const auto break_line = [&] {
    BreakLine(t);
    return page_full() ? Fit::kSkip : Fit::kDraw;
  };
  if (page_full()) return Fit::kSkip;
  if (pen_x + s + 2 >= width) return break_line();
  const bool two_byte = kinds_[i] == '2';
  // The casts to uint8_t keep a lead byte such as 0x82 from being sign-extended where char is
  // signed. TypeOut has already checked that both bytes lie inside the text.
  const uint16_t code =
      two_byte ? static_cast<uint16_t>((static_cast<uint8_t>(text_[byte_position_]) << 8) |
                                       static_cast<uint8_t>(text_[byte_position_ + 1]))
               : 0;
  if (pen_x + 2 * s + 2 >= width) {
    if (two_byte && IsLineHeadCharacter(code)) return Fit::kDraw;
    return break_line();
  }
  if (two_byte && pen_x + 4 * s + 2 >= width) {
    // Without this, with W = 640 and cells 20 wide, ！ at x = 580 would be drawn and ？ at 600, not
    // a line-head character, would go to the next line alone.
    if (code == kExclamation && i + 1 < entry_count_ && kinds_[i + 1] == '2' &&
        byte_position_ + 4 <= text_length_ &&
        static_cast<uint8_t>(text_[byte_position_ + 2]) == (kQuestion >> 8) &&
        static_cast<uint8_t>(text_[byte_position_ + 3]) == (kQuestion & 0xFF)) {
      return Fit::kDrawPair;
    }
    if (IsOpeningBracket(code)) return break_line();
  }
  return Fit::kDraw;
}

int32_t MessageEngine::DrawCharacter(const MutablePixelView& surface, const MessageEntry& e,
                                     size_t length) {
  const int64_t colour2 = e.colour2 == 0xFFFFFFFFu ? -1 : int64_t{e.colour2};
  // Smoothing and blend come from the current attributes, not from the entry, so a font change
  // during typing also affects characters already appended.
  const GlyphDraw d =
      fonts_.DrawGlyph(surface, std::string_view(text_.data() + byte_position_, length), e.colour1,
                       colour2, e.size_x, e.size_y, e.bold != 0, attributes.anti_alias != 0, 0,
                       pen_x, pen_y, attributes.blend != 0);
  pen_x += d.advance_px;
  byte_position_ += length;
  return d.advance_px;
}

void MessageEngine::AnnounceTyped() {
  // announced_ marks how far the host has been told, so reaching the same wait again on later
  // frames announces nothing twice.
  const size_t end = std::min(byte_position_, text_length_);
  if (end > announced_)
    host_.Announce(std::string_view(text_.data() + announced_, end - announced_));
  announced_ = std::max(announced_, end);
}

void MessageEngine::TypeOut() {
  const MutablePixelView surface = host_.TargetSurface();
  const bool has_target = !surface.empty();
  while (entry_position_ < entry_count_) {
    const uint32_t now = host_.NowMs();
    if (restart_clock != 0) {
      restart_clock = 0;
      clock_ms_ = now;
    }
    const size_t i = entry_position_;
    const MessageEntry& e = entries_[i];
    switch (kinds_[i]) {
      case '1':
      case '2': {
        // The first character needs no delay. The clock advances by the delay, not to the current
        // time, so a slow frame catches up: with clock 1000, delays of 50 and time 1120, two
        // characters are typed and the clock stands at 1100.
        if (!skip && byte_position_ != 0) {
          if (now - clock_ms_ < e.delay_ms) return;
          clock_ms_ += e.delay_ms;
        }
        const size_t length = kinds_[i] == '2' ? 2 : 1;
        if (byte_position_ + length > text_length_) {
          // A kind a script wrote that the text does not hold: nothing to draw.
          byte_position_ = text_length_;
          break;
        }
        if (!has_target) {
          byte_position_ += length;
          break;
        }
        switch (FitCheck(surface, i)) {
          case Fit::kSkip:
            byte_position_ += length;
            break;
          case Fit::kDraw:
            DrawCharacter(surface, e, length);
            target_touched_ = true;
            break;
          case Fit::kDrawPair:
            DrawCharacter(surface, e, 2);
            DrawCharacter(surface, e, 2);
            // Together with the common increment below this steps past both entries of the pair.
            // The second character uses the first entry's attributes and has no delay of its own.
            ++entry_position_;
            target_touched_ = true;
            break;
        }
        break;
      }
      case 'C':
        waiting = 1;
        // Skipping ends at a wait, so the text after it is typed at its own pace unless a key asks
        // for skipping again.
        skip = false;
        AnnounceTyped();
        return;
      case 'R':
      case 'r':
        BreakLine(e.size_y);
        break;
      case 'P':
      case 'p':
        if (has_target) {
          for (int32_t y = 0; y < surface.height_px; ++y) {
            std::memset(surface.pixels + static_cast<ptrdiff_t>(y) * surface.stride_bytes, 0,
                        static_cast<size_t>(surface.width_px) * 4);
          }
          target_touched_ = true;
        }
        pen_x = pen_y = 0;
        break;
      case 'E':
        break;
      default:
        if (reporter_ != nullptr) reporter_->ReportLocated(kErrUnknownEntry, true);
        return;
    }
    ++entry_position_;
    if (target_touched_) host_.TargetChanged();
  }
  skip = false;
  AnnounceTyped();
}

// A held skip key acts before TypeOut, so the text appears in this frame, while an advance press
// during typing sets skip for the next one. A wait that TypeOut reaches in this frame can be
// released by the same key.
void MessageEngine::FrameUpdate(uint8_t& context_waiting) {
  if (mode == 1) {
    const bool skip_held = AnyKey(skip_keys, /*pressed_only=*/false);
    if (skip_held) {
      if (waiting != 0) {
        ConsumeWait();
      } else {
        skip = true;
      }
    }
    TypeOut();
    if (entry_count_ > 0 && (skip_held || AnyKey(advance_keys, /*pressed_only=*/true))) {
      if (waiting != 0) {
        ConsumeWait();
      } else if (entry_position_ < entry_count_) {
        skip = true;
      }
    }
    if (entry_position_ < entry_count_) return;
    if (entry_position_ > 0) clear_pending = 1;
  }
  // An empty buffer in mode 1 gets here with position 0 and releases the context at once. Other
  // modes skip the typing, and their buffer is emptied only if a clear is pending, as End arranges
  // in mode 0.
  ResetIfPending();
  context_waiting = 0;
}

}  // namespace talven
