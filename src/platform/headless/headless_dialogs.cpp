/*
 * Replaces dialogs with printed lines and answers them at once, so nothing waits for a user. The
 * texts come in as CP932, are turned into UTF-8 with control bytes escaped, and go through Write
 * to the sink or stderr. The error, message and question boxes and the input line first take an
 * answer from the queue in the base class, which may be empty; warnings and message texts leave
 * the queue alone.
 */
#include "platform/headless/headless_dialogs.h"

#include <cstdio>
#include <string>

#include "platform/text_codec.h"

namespace talven {

namespace {

// Appends `c`, a control byte (below 0x20, or DEL) written as \xNN so that a line never
// carries a raw control byte, or `c` itself.
void AppendVisible(std::string& out, char c) {
  // The unsigned cast matters where char is signed: UTF-8 bytes from 0x80 up would otherwise
  // compare as negative and be escaped. Byte 0x1B becomes \x1B, while 0xE3 passes through.
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte != 0x7F) {
    out.push_back(c);
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 15]);
}

// CP932 to UTF-8 with the Windows line ends of the error dialog turned back into "\n" and every
// other control byte escaped.
std::string ToUtf8Lines(std::string_view text) {
  std::string utf8 = Cp932ToUtf8(text);
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    // Only a carriage return directly before a line feed is dropped. One standing alone falls
    // through to AppendVisible and shows as \x0D.
    if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') continue;
    if (utf8[i] == '\n') {
      out.push_back('\n');
      continue;
    }
    AppendVisible(out, utf8[i]);
  }
  return out;
}

}  // namespace

HeadlessDialogs::HeadlessDialogs(std::function<void(std::string_view)> sink)
    : sink_(std::move(sink)) {}

void HeadlessDialogs::Write(std::string_view text) {
  if (sink_) {
    sink_(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void HeadlessDialogs::ShowError(const ErrorDialogContent& content) {
  DialogAnswer answer;
  // The answer's value is not used, but taking it keeps the queue in step; otherwise it would
  // answer the next dialog.
  TakeQueuedAnswer(&answer);  // a queued answer closes it like the default button
  std::string out = "error " + std::to_string(content.code) + "\n" + ToUtf8Lines(content.text);
  // `out` starts with "error ", so back() is valid even for an empty message text.
  if (out.back() != '\n') out.push_back('\n');
  Write(out);
}

void HeadlessDialogs::MessageBox(std::string_view caption, std::string_view text) {
  DialogAnswer answer;
  TakeQueuedAnswer(&answer);
  Write("message: " + ToUtf8Lines(caption) + ": " + ToUtf8Lines(text) + "\n");
}

bool HeadlessDialogs::AskYesNo(std::string_view caption, std::string_view text) {
  DialogAnswer answer = DialogAnswer::kDefault;
  TakeQueuedAnswer(&answer);
  // Anything but a queued No counts as Yes, including an empty queue, which leaves `answer` at its
  // default.
  const bool yes = answer != DialogAnswer::kNo;  // Yes is the default button
  Write("question: " + ToUtf8Lines(caption) + ": " + ToUtf8Lines(text) +
        (yes ? " -> yes\n" : " -> no\n"));
  return yes;
}

void HeadlessDialogs::ShowWarning(std::string_view text) {
  Write("warning: " + ToUtf8Lines(text) + "\n");
}

void HeadlessDialogs::ShowMessageText(std::string_view text) {
  const std::string utf8 = Cp932ToUtf8(text);
  std::string line = "text: ";
  for (const char c : utf8) {
    // Each byte is replaced by itself, so a Windows line end becomes two spaces.
    if (c == '\r' || c == '\n') {
      line.push_back(' ');
    } else {
      AppendVisible(line, c);
    }
  }
  Write(line + "\n");
}

BoxButton HeadlessDialogs::AskButtons(const MessageBoxRequest& request) {
  DialogAnswer answer = DialogAnswer::kDefault;
  TakeQueuedAnswer(&answer);
  const BoxButton button = AnswerButton(answer, request);
  if (request.buttons == BoxButtons::kOk) {
    Write("message: " + ToUtf8Lines(request.caption) + ": " + ToUtf8Lines(request.text) + "\n");
  } else {
    Write("question: " + ToUtf8Lines(request.caption) + ": " + ToUtf8Lines(request.text) + " -> " +
          BoxButtonWord(button) + "\n");
  }
  return button;
}

bool HeadlessDialogs::AskLine(const InputBoxRequest& request, std::string* text) {
  DialogAnswer answer = DialogAnswer::kDefault;
  std::string typed;
  std::string line(request.initial);
  // An empty typed text counts as none and keeps the initial text. Queued text is UTF-8, while the
  // engine expects CP932, hence the conversion.
  if (TakeQueuedAnswer(&answer, &typed) && !typed.empty()) {
    line.clear();
    Utf8ToCp932(typed, line);
  }
  // The limit counts CP932 bytes, so the cut comes after the conversion, and it applies to the
  // initial text as well. A limit of 0 or less means no cut.
  if (request.max_bytes > 0) line = std::string(CutShiftJis(line, request.max_bytes));
  Write("input: " + ToUtf8Lines(request.caption) + ": " + ToUtf8Lines(request.prompt) + " -> " +
        Cp932ToUtf8(line) + "\n");
  *text = std::move(line);
  return true;
}

}  // namespace talven
