#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/text_codec.h"

namespace talven {

void Dialogs::ShowWarning(std::string_view text) {
  const std::string line = "warning: " + Cp932ToUtf8(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void EventQueue::Post(const PlatformEvent& event) {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back(event);
}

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
