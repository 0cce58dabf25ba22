// The portable parts of the shell: the parameter split and the headless shell.
#include "platform/shell.h"

#include <cstdio>

#include "platform/text_codec.h"

namespace talven {
namespace {

class HeadlessShell final : public Shell {
 public:
  explicit HeadlessShell(std::function<void(std::string_view)> sink) : sink_(std::move(sink)) {}

  bool Start(const ShellStart& start) override {
    // The path "a.exe" with parameters "-x" gives "start: a.exe -x" and a newline; empty
    // parameters add no trailing blank.
    std::string line = "start: " + Cp932ToUtf8(start.shown_path);
    if (!start.shown_parameters.empty()) line += " " + Cp932ToUtf8(start.shown_parameters);
    line += "\n";
    // The sink gets a view of a local string, so it must copy text it wants to keep.
    if (sink_) {
      sink_(line);
    } else {
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fflush(stderr);
    }
    return true;
  }
  std::string AssociatedProgram(const std::filesystem::path& file) override {
    return HostShell().AssociatedProgram(file);
  }

 private:
  std::function<void(std::string_view)> sink_;
};

}  // namespace

std::unique_ptr<Shell> CreateHeadlessShell(std::function<void(std::string_view)> sink) {
  return std::make_unique<HeadlessShell>(std::move(sink));
}

// One pass with two flags: quoted keeps blanks as text, in_argument records that an argument has
// begun even if it is still empty. Thus a "b c" "" yields a, b c and an empty argument.
std::vector<std::string> SplitParameters(std::string_view parameters) {
  std::vector<std::string> out;
  std::string current;
  bool in_argument = false;
  bool quoted = false;
  for (size_t i = 0; i < parameters.size(); ++i) {
    const char c = parameters[i];
    // This applies inside quotes too. Other backslashes stay as they are, so C:\dir passes
    // unchanged.
    if (c == '\\' && i + 1 < parameters.size() && parameters[i + 1] == '"') {
      current.push_back('"');
      in_argument = true;
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
      in_argument = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (in_argument) out.push_back(std::move(current));
      // A moved-from string has unspecified content, so it is cleared before reuse.
      current.clear();
      in_argument = false;
    } else {
      current.push_back(c);
      in_argument = true;
    }
  }
  // An unclosed quote runs to the end of the text.
  if (in_argument) out.push_back(std::move(current));
  return out;
}

}  // namespace talven
