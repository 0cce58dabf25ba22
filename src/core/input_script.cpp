/*
 * Turns input script text into events, kept in file order. ParseInputScript cuts the text into
 * lines, drops comments, checks the frame number and its order, then hands the words to
 * ParseEvent, which fills in the event for its verb. Words are views into the caller's text until
 * an event copies them. Parsing stops at the first bad line, and the events before it stay in the
 * vector.
 */
#include "core/input_script.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "platform/file_io.h"

namespace talven {

namespace {

// The views point into `line`'s own characters, and ParseInputScript relies on this to work out a
// word's offset.
std::vector<std::string_view> SplitWords(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    // Trailing blanks leave `i` equal to `start`, so no empty word is added.
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// A whole-word integer, decimal (optionally signed) or hexadecimal with 0x.
bool ParseInteger(std::string_view word, int64_t min, int64_t max, int64_t* value) {
  int base = 10;
  std::string_view digits = word;
  // A bare "0x" is too short for this branch, so it is read as decimal and fails on the leftover
  // x; "0x1B" gives 27.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
  // Overflow sets `ec`, and the `end` test refuses a word with leftovers such as "12a".
  if (ec != std::errc() || end != digits.data() + digits.size()) return false;
  if (v < min || v > max) return false;
  *value = v;
  return true;
}

// The values are separate bits; an unknown name leaves `*button` untouched.
bool ParseButton(std::string_view word, int32_t* button) {
  if (word == "left") {
    *button = 1;
  } else if (word == "right") {
    *button = 2;
  } else if (word == "middle") {
    *button = 4;
  } else {
    return false;
  }
  return true;
}

// Parses one line's words (frame already taken); returns an empty text or what is wrong.
// `rest` is the line from the first word after the verb on, trailing blanks removed (the TEXT of
// answer and clipboard).
std::string ParseEvent(const std::vector<std::string_view>& words, std::string_view rest,
                       ScriptedEvent* event) {
  using Kind = ScriptedEvent::Kind;
  const std::string_view verb = words[1];
  // The caller must pass at least two words, or this unsigned subtraction wraps.
  const size_t args = words.size() - 2;
  // Gives an empty text when the count fits; each verb checks this before it touches words[2] or
  // words[3].
  auto want = [&](size_t n) -> std::string {
    if (args == n) return {};
    return "'" + std::string(verb) + "' takes " + std::to_string(n) +
           (n == 1 ? " argument" : " arguments");
  };
  int64_t v = 0;
  if (verb == "key-down" || verb == "key-up") {
    event->kind = verb == "key-down" ? Kind::kKeyDown : Kind::kKeyUp;
    if (auto e = want(1); !e.empty()) return e;
    if (!ParseInteger(words[2], 1, 255, &v)) {
      return "bad key code '" + std::string(words[2]) + "' (1 to 255)";
    }
    event->a = static_cast<int32_t>(v);
  } else if (verb == "mouse") {
    event->kind = Kind::kMouse;
    if (auto e = want(2); !e.empty()) return e;
    int64_t y = 0;
    constexpr int64_t kLimit = 1'000'000;
    if (!ParseInteger(words[2], -kLimit, kLimit, &v) ||
        !ParseInteger(words[3], -kLimit, kLimit, &y)) {
      return "bad pointer position";
    }
    event->a = static_cast<int32_t>(v);
    event->b = static_cast<int32_t>(y);
  } else if (verb == "button-down" || verb == "button-up") {
    event->kind = verb == "button-down" ? Kind::kButtonDown : Kind::kButtonUp;
    if (auto e = want(1); !e.empty()) return e;
    if (!ParseButton(words[2], &event->a)) {
      return "bad button '" + std::string(words[2]) + "' (left, right or middle)";
    }
  } else if (verb == "wheel") {
    event->kind = Kind::kWheel;
    if (auto e = want(1); !e.empty()) return e;
    // Zero lies inside the range, so it needs its own test.
    if (!ParseInteger(words[2], -10000, 10000, &v) || v == 0) {
      return "bad wheel notches '" + std::string(words[2]) + "'";
    }
    event->a = static_cast<int32_t>(v);
  } else if (verb == "close") {
    event->kind = Kind::kClose;
    if (auto e = want(0); !e.empty()) return e;
  } else if (verb == "answer") {
    event->kind = Kind::kAnswer;
    if (args < 1) return "'answer' takes yes, no, ok or cancel";
    if (words[2] == "yes") {
      event->answer = DialogAnswer::kYes;
    } else if (words[2] == "no") {
      event->answer = DialogAnswer::kNo;
    } else if (words[2] == "ok") {
      event->answer = DialogAnswer::kOk;
    } else if (words[2] == "cancel") {
      event->answer = DialogAnswer::kCancel;
    } else {
      return "bad answer '" + std::string(words[2]) + "' (yes, no, ok or cancel)";
    }
    if (args > 1) {
      // `rest` starts at words[2], so "yes  Bob Lee" leaves "  Bob Lee" here and stores "Bob Lee",
      // with inner blanks kept.
      const std::string_view tail = rest.substr(words[2].size());
      event->text = std::string(tail.substr(std::min(tail.find_first_not_of(" \t"), tail.size())));
    }
  } else if (verb == "clipboard") {
    event->kind = Kind::kClipboard;
    if (args < 1) return "'clipboard' takes the text";
    // Taken from `rest` and not rebuilt from the words, so runs of blanks inside the text survive.
    event->text = std::string(rest);
  } else if (verb == "drop") {
    event->kind = Kind::kDrop;
    if (args == 0) return "'drop' takes at least one path";
    // Words are split at blanks with no quoting, so a path containing a space becomes two entries.
    for (size_t i = 2; i < words.size(); ++i) event->paths.emplace_back(words[i]);
  } else {
    return "unknown event '" + std::string(verb) + "'";
  }
  return {};
}

}  // namespace

bool ParseInputScript(std::string_view text, std::vector<ScriptedEvent>* events,
                      std::string* error) {
  events->clear();
  uint64_t last_frame = 0;
  size_t line_number = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // On the last line this moves past the size, which ends the loop even when `continue` skips
    // the break at the bottom.
    pos = end + 1;
    ++line_number;
    // The cut comes before any splitting, so a text or path cannot contain '#': "1 clipboard a#b"
    // stores "a".
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) {
      line = line.substr(0, hash);
    }
    // With CRLF line ends, the '\r' would otherwise stick to the last word and make "close" an
    // unknown event.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::vector<std::string_view> words = SplitWords(line);
    if (words.empty()) continue;
    auto fail = [&](const std::string& what) {
      *error = "--input line " + std::to_string(line_number) + ": " + what;
      return false;
    };
    int64_t frame = 0;
    if (!ParseInteger(words[0], 1, std::numeric_limits<int64_t>::max(), &frame) ||
        words[0][0] == '+' || words[0][0] == '-') {
      return fail("bad frame number '" + std::string(words[0]) + "' (1, 2, ...)");
    }
    // Equal frames pass, so several events can share one frame: 5, 5, 8 is accepted, 5, 3 is not.
    if (static_cast<uint64_t>(frame) < last_frame) {
      return fail("frame " + std::to_string(frame) + " comes after frame " +
                  std::to_string(last_frame));
    }
    if (words.size() < 2) return fail("an event is missing after the frame number");
    ScriptedEvent event;
    event.frame = static_cast<uint64_t>(frame);
    std::string_view rest;
    if (words.size() > 2) {
      // For "7 answer yes Bob" words[2] starts at offset 9, so `rest` is "yes Bob".
      rest = line.substr(static_cast<size_t>(words[2].data() - line.data()));
      while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
    }
    if (std::string what = ParseEvent(words, rest, &event); !what.empty()) return fail(what);
    last_frame = event.frame;
    events->push_back(std::move(event));
    if (end == text.size()) break;
  }
  return true;
}

// If the read fails, `events` keeps its old contents, since only ParseInputScript clears it.
bool LoadInputScript(const std::filesystem::path& path, std::vector<ScriptedEvent>* events,
                     std::string* error) {
  std::vector<uint8_t> bytes;
  if (ReadWholeFile(path, 16u << 20, &bytes) != WholeFileResult::kOk) {
    *error = "--input: cannot read " + path.string();
    return false;
  }
  return ParseInputScript(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), events, error);
}

}  // namespace talven
