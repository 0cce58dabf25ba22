#include "base/object_tree.h"

#include "base/sjis.h"

namespace talven {

namespace {

// Appends the "/"-separated components of `text` to `out`, applying "." and "..". One pass over
// the characters, so a path costs its length however many separators it holds.
void AppendComponents(std::string_view text, std::vector<std::string>& out) {
  size_t start = 0;
  size_t i = 0;
  for (;;) {
    while (i < text.size() && text[i] != '/') i += SjisCharLength(text, i);
    const std::string_view part = text.substr(start, i - start);
    if (part == "..") {
      if (!out.empty()) out.pop_back();
    } else if (!part.empty() && part != ".") {
      out.emplace_back(part);
    }
    if (i >= text.size()) return;
    start = ++i;
  }
}

}  // namespace

ObjectPath ResolveObjectPath(std::string_view current, std::string_view path) {
  ObjectPath result;
  std::string_view rest = path;
  if (!rest.empty() && rest[0] == ':') {
    rest.remove_prefix(1);
  } else {
    AppendComponents(current, result.components);
  }
  if (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
  // A trailing "/" is a single-byte slash only when it is not the trail byte of a character.
  if (!rest.empty()) {
    size_t last = 0;
    for (size_t i = 0; i < rest.size(); i += SjisCharLength(rest, i)) last = i;
    result.names_group = rest[last] == '/';
  }
  AppendComponents(rest, result.components);
  return result;
}

}  // namespace talven
