// The clipboard's text. The engine reads and writes CP932 texts; a backend keeps UTF-8 (what
// desktops exchange) and the conversion happens here, at the platform edge.
//
// Threads: the thread that runs scripts reads and writes; the scripted input (another program
// putting text, `--input clipboard TEXT`) arrives on the thread that runs frames too. The
// in-process clipboard locks anyway, so any thread may use it.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace talven {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Replaces the clipboard's contents with `utf8` as plain text. False when it could not.
  virtual bool SetUtf8(std::string_view utf8) = 0;
  // The clipboard's plain text, or nothing when it holds no text.
  virtual std::optional<std::string> GetUtf8() = 0;

  // The engine's side, in CP932: a text that does not convert is cut where it stops converting.
  bool SetText(std::string_view cp932);
  std::optional<std::string> GetText();
};

// A clipboard inside the process: headless runs, and windowed backends without a desktop
// clipboard.
class InProcessClipboard final : public Clipboard {
 public:
  bool SetUtf8(std::string_view utf8) override {
    std::lock_guard<std::mutex> lock(mutex_);
    text_ = std::string(utf8);
    return true;
  }
  std::optional<std::string> GetUtf8() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 private:
  std::mutex mutex_;
  std::optional<std::string> text_;
};

}  // namespace talven
