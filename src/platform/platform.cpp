/*
 * Behaviour the platform interfaces share: warnings on stderr, the event queue, a default audio
 * device, the display check and the choice of a message box answer. Backends post events from
 * whatever thread they like and the main loop polls them; one mutex guards the queue. A scripted
 * answer passes through AnswerButton, so the result is a button the box really has.
 */
#include "platform/platform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/text_codec.h"

#include "base/sjis.h"

namespace talven {

void Dialogs::ShowWarning(std::string_view text) {
  const std::string line = "warning: " + Cp932ToUtf8(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

const char* BoxButtonWord(BoxButton button) {
  switch (button) {
    case BoxButton::kOk:
      return "ok";
    case BoxButton::kCancel:
      return "cancel";
    case BoxButton::kYes:
      return "yes";
    case BoxButton::kNo:
      return "no";
    case BoxButton::kNotShown:
      break;
  }
  return "none";
}

void EventQueue::Post(const PlatformEvent& event) {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back(event);
}

// The empty test and the removal share one lock, so two pollers cannot take the same event.
bool EventQueue::Poll(PlatformEvent* event) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (events_.empty()) return false;
  *event = events_.front();
  events_.pop_front();
  return true;
}

bool EventQueue::empty() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_.empty();
}

std::unique_ptr<AudioDevice> Platform::CreateAudioDevice() {
  return CreateNullAudioDevice(clock(), "");
}

bool DisplayAvailable() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && x11[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
}

}  // namespace talven

namespace talven {

std::string_view CutShiftJis(std::string_view text, size_t max_bytes) {
  size_t end = 0;
  while (end < text.size()) {
    // Steps by whole characters: two double-byte characters cut at 3 bytes give 2, not a split
    // second one. A lone lead byte at the end pushes `end` one past the text, hence the min below.
    const size_t length = IsSjisLead(static_cast<uint8_t>(text[end])) ? 2 : 1;
    if (end + length > max_bytes) break;
    end += length;
  }
  return text.substr(0, std::min(end, text.size()));
}

BoxButton Dialogs::AnswerButton(DialogAnswer answer, const MessageBoxRequest& request) {
  BoxButton wanted = BoxButton::kNotShown;
  switch (answer) {
    case DialogAnswer::kOk:
      wanted = BoxButton::kOk;
      break;
    case DialogAnswer::kYes:
      wanted = BoxButton::kYes;
      break;
    case DialogAnswer::kNo:
      wanted = BoxButton::kNo;
      break;
    case DialogAnswer::kCancel:
      wanted = BoxButton::kCancel;
      break;
    case DialogAnswer::kDefault:
      break;
  }
  for (int i = 0; i < ButtonCount(request.buttons); ++i) {
    if (ButtonAt(request.buttons, i) == wanted) return wanted;
  }
  // Reached for kDefault, and for an answer without a button here, such as yes to a box that has
  // only ok.
  return ButtonAt(request.buttons, request.default_index);
}

}  // namespace talven
