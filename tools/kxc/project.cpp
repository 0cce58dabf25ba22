// The project file (project.kxp): one setting per line, "key = value", '#' starts a comment.
//   title = "My game"          window title (UTF-8, at most 128 bytes in Shift-JIS)
//   width = 800, height = 600  game screen (0 x 0 = desktop size)
//   show_window, frame_thread, debug, sound, resizable, framed = 0 or 1
//   image_order = png bmp jpg gif      sound_order = ogg wav
//   version = 0                value of system variable 102 (kxt.kbn offset 12)
//   script = main.kxs          script sources, in script-number order (one line each)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>

#include "compiler.h"
#include "kxc/kxc.h"

namespace kxc {
namespace {

// Strips blanks from both ends. '\r' is in the set because getline removes only the '\n', so a
// file with CRLF line ends reads the same as one with LF.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// The one place kxc reads a source file. Only regular files are read: a FIFO or a device would
// block or never end, and a folder reads as nothing. False with the reason in *why.
bool ReadSourceFile(const std::filesystem::path& p, std::string* out, std::string* why) {
  // O_NONBLOCK keeps open() from waiting for a writer when the path is a FIFO, since the file type
  // is known only after the open.
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *why = errno == ENOENT ? "does not exist" : std::strerror(errno);
    return false;
  }
  struct stat st;
  // Tests the open descriptor, not the path, so the file that was checked is the one read even if
  // the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const bool folder = S_ISDIR(st.st_mode);
    ::close(fd);
    *why = folder
               ? "is a folder, not a file"
               : "is not a regular file (a FIFO, device or socket); kxc reads regular files only";
    return false;
  }
  // Until here *out is untouched. A read error further down leaves the part read so far in it, so
  // callers must go by the result.
  out->clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // An interrupted read has taken no data, so trying again loses nothing.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) {
      *why = std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out->append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

// A path as messages show it: relative to the current folder when it lies inside it.
std::string Shown(const std::filesystem::path& p) {
  if (!p.is_absolute()) return p.lexically_normal().string();
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  if (ec) return p.string();
  const std::filesystem::path rel = p.lexically_relative(here);
  // An empty result means no relative path can be formed, and a leading ".." means the file lies
  // outside. From /a/b, /a/b/c/x.kxs is shown as c/x.kxs, but /a/d.kxs stays whole.
  if (rel.empty() || *rel.begin() == "..") return p.string();
  return rel.string();
}

}  // namespace

// Returns the number of errors, 0 when the project is usable. Errors are counted even when
// diagnostics is null. *src is filled line by line, so after a nonzero result it may hold part of
// the project.
int LoadProject(const std::filesystem::path& project, GameSource* src, std::string* diagnostics) {
  namespace fs = std::filesystem;
  fs::path file = project;
  std::error_code ec;
  // With ec a missing path gives false instead of throwing; ReadSourceFile then reports the
  // reason.
  if (fs::is_directory(project, ec)) file = project / "project.kxp";
  // Script names are resolved against this folder, not the current one. For a bare "game.kxp" it
  // is empty, which means the current folder.
  fs::path dir = file.parent_path();
  std::string text;
  int errors = 0;
  auto err = [&](int line, int col, const std::string& msg) {
    if (diagnostics)
      *diagnostics += Shown(file) + ":" + std::to_string(line) + ":" + std::to_string(col) +
                      ": error: " + msg + "\n";
    ++errors;
  };
  std::string why;
  // file differs from project only when a folder was given, so the messages can tell a folder
  // named like a project file from a folder without one.
  if (!ReadSourceFile(file, &text, &why)) {
    if (diagnostics) {
      if (file != project && project.extension() == ".kxp") {
        *diagnostics += Shown(project) + ": error: this is a folder, not a project file\n";
      } else if (file != project && why == "does not exist") {
        *diagnostics += Shown(project) + ": error: this folder has no project.kxp\n";
      } else {
        *diagnostics += Shown(file) + ": error: cannot read the project file: it " + why + "\n";
      }
    }
    return 1;
  }
  if (size_t length = 0, bad = FirstInvalidUtf8(text, &length); bad != std::string::npos) {
    // Settings and script names are UTF-8 like the scripts; nothing is read from a file that is
    // not.
    int line = 1, col = 1;
    // Turns the byte offset into a line and a column counted in characters: continuation bytes
    // (10xxxxxx) add nothing. In "aé" followed by a bad byte, 'é' is two bytes but one column, so
    // the error is at column 3.
    for (size_t i = 0; i < bad; ++i) {
      if (text[i] == '\n') {
        ++line;
        col = 1;
      } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
        ++col;
      }
    }
    err(line, col, "invalid UTF-8; the project file is read as UTF-8 text");
    return errors;
  }
  std::map<std::string, int> listed;  // script name -> line
  // width and height may come in either order, so they can be compared only after the last line. A
  // size_line of 0 means neither was set here.
  int size_line = 0, size_col = 1;    // the last width or height line
  std::istringstream in(text);
  std::string line;
  int no = 0;
  while (std::getline(in, line)) {
    ++no;
    if (no == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line = line.substr(3);
    std::string body = line;
    // A '#' inside double quotes belongs to the value, as in "Part #1". There is no escape for a
    // quote, and the state starts anew on each line.
    bool in_quote = false;
    for (size_t i = 0; i < body.size(); ++i) {
      if (body[i] == '"') in_quote = !in_quote;
      if (body[i] == '#' && !in_quote) {
        body = body.substr(0, i);
        break;
      }
    }
    if (Trim(body).empty()) continue;
    // Splits at the first '=', so a title may contain more of them.
    size_t eq = body.find('=');
    if (eq == std::string::npos) {
      err(no, 1, "expected 'key = value'");
      continue;
    }
    std::string key = Trim(body.substr(0, eq));
    std::string value = Trim(body.substr(eq + 1));
    // One-based position of the value in the line. Cutting the comment left the start of the line
    // in place, so offsets still match: in "width = 800" the value is at index 8, column 9.
    int col = static_cast<int>(body.find_first_not_of(" \t", eq + 1)) + 1;
    GameConfig& c = src->config;
    // A number between min and max, or an error at the value naming the range.
    auto number = [&](int32_t* out, long long min = INT32_MIN, long long max = INT32_MAX,
                      const char* range = nullptr) {
      // Wider than the target, so a number too big for 32 bits still parses and gets the range
      // message.
      long long v = 0;
      try {
        size_t used = 0;
        // Base 0 takes the C prefixes: 0x10 is 16 and 010 is 8.
        v = std::stoll(value, &used, 0);
        // Rejects trailing text such as "800px". The catch below also takes what stoll throws for
        // an empty, non-numeric or too large value.
        if (used != value.size()) throw std::invalid_argument("x");
      } catch (...) {
        err(no, col, "expected a number for '" + key + "'");
        return false;
      }
      if (v < min || v > max) {
        err(no, col,
            "'" + key + "' must be " +
                (range ? std::string(range) : std::to_string(min) + "-" + std::to_string(max)) +
                ", not " + value);
        return false;
      }
      *out = static_cast<int32_t>(v);
      return true;
    };
    auto flag = [&](int32_t* out) { number(out, 0, 1, "0 or 1"); };
    if (key == "title") {
      std::string cp932;
      size_t bad = 0;
      // The size test comes first because a lone '"' is both front and back, and removing two
      // quotes from it would underflow the length.
      if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
        err(no, col, "expected the title in double quotes");
      } else if (!talven::Utf8ToCp932At(value.substr(1, value.size() - 2), &cp932, &bad)) {
        // The limit applies to the converted bytes, where a kanji takes two, so 64 of them fit.
        // The converted text serves only this check; the config keeps the UTF-8 form.
        err(no, col, "the title cannot be written in Shift-JIS (CP932)");
      } else if (cp932.size() > 128) {
        err(no, col,
            "the title is " + std::to_string(cp932.size()) + " bytes in Shift-JIS; at most 128");
      } else {
        c.title = value.substr(1, value.size() - 2);
      }
    } else if (key == "width") {
      // number() accepts 0-8192 and the second test removes the gap 1-127. The && gives a value
      // that failed the first check just one message.
      if (number(&c.width, 0, 8192, "0 (with height 0: the desktop size) or 128-8192") &&
          c.width != 0 && c.width < 128) {
        err(no, col,
            "'width' must be 0 (with height 0: the desktop size) or 128-8192, not " + value);
      }
      size_line = no;
      size_col = col;
    } else if (key == "height") {
      if (number(&c.height, 0, 8192, "0 (with width 0: the desktop size) or 16-8192") &&
          c.height != 0 && c.height < 16) {
        err(no, col,
            "'height' must be 0 (with width 0: the desktop size) or 16-8192, not " + value);
      }
      size_line = no;
      size_col = col;
    } else if (key == "show_window")
      flag(&c.show_window);
    else if (key == "frame_thread")
      flag(&c.frame_thread);
    else if (key == "debug")
      flag(&c.debug);
    else if (key == "sound")
      flag(&c.sound);
    else if (key == "resizable")
      flag(&c.resizable);
    else if (key == "framed")
      flag(&c.framed);
    else if (key == "version")
      number(&c.version_value);
    else if (key == "image_order" || key == "sound_order") {
      bool image = key == "image_order";
      uint8_t* order = image ? c.image_order : c.sound_order;
      size_t cap = image ? 4 : 2;
      // Clears the whole array first, so a shorter list leaves no entries of an earlier one
      // behind.
      std::fill(order, order + (image ? 8 : 4), 0);
      std::istringstream words(value);
      std::string w;
      size_t n = 0;
      while (words >> w) {
        static const char* img[] = {"png", "bmp", "jpg", "gif"};
        static const char* snd[] = {"ogg", "wav"};
        int code = 0;
        // Codes are the name's position plus one, leaving 0 for unused entries: "jpg png" is
        // stored as 3, 1, 0 and so on. cap also keeps k inside the shorter snd table.
        for (size_t k = 0; k < cap; ++k)
          if (w == (image ? img[k] : snd[k])) code = static_cast<int>(k) + 1;
        if (code == 0 || n >= cap) {
          err(no, col,
              image ? "expected up to 4 of: png bmp jpg gif" : "expected up to 2 of: ogg wav");
          break;
        }
        order[n++] = static_cast<uint8_t>(code);
      }
    } else if (key == "script") {
      // Names are compared as written. The entry keeps the line of the first listing for the
      // message.
      auto [earlier, first] = listed.try_emplace(value, no);
      if (!first) {
        err(no, col,
            "the script '" + value + "' is already listed at line " +
                std::to_string(earlier->second) + "; list each script once");
        continue;
      }
      SourceFile sf;
      sf.name = value;
      if (!ReadSourceFile(dir / value, &sf.text, &why))
        err(no, col, "cannot read the script '" + value + "': it " + why);
      // Added even when the read failed, so the scripts after it keep their numbers; the error is
      // already counted.
      src->scripts.push_back(std::move(sf));
    } else {
      err(no, 1,
          "unknown setting '" + key +
              "'; expected title, width, height, show_window, image_order, "
              "sound_order, frame_thread, debug, sound, resizable, framed, version or script");
    }
  }
  const GameConfig& c = src->config;
  // Checked only without earlier errors, since a rejected value may have left the pair half set.
  // "width = 0" with "height = 600" fails here, at whichever line came last.
  if (errors == 0 && size_line != 0 && (c.width == 0) != (c.height == 0)) {
    err(size_line, size_col,
        "width and height are both 0 (the desktop size) or both set; here they are " +
            std::to_string(c.width) + " x " + std::to_string(c.height));
  }
  // Left out when there are other errors, because a misspelled or repeated line may already
  // explain the missing script.
  if (src->scripts.empty() && errors == 0) {
    if (diagnostics)
      *diagnostics +=
          Shown(file) + ": error: the project lists no script (expected 'script = file.kxs')\n";
    ++errors;
  }
  return errors;
}

}  // namespace kxc
