// The project file (project.kxp): one setting per line, "key = value", '#' starts a comment.
//   title = "My game"          window title (UTF-8, at most 128 bytes in Shift-JIS)
//   width = 800, height = 600  game screen (0 x 0 = desktop size)
//   show_window, frame_thread, debug, sound, resizable, framed = 0 or 1
//   image_order = png bmp jpg gif      sound_order = ogg wav
//   version = 0                value of system variable 102 (kxt.kbn offset 12)
//   script = main.kxs          script sources, in script-number order (one line each)
#include <fstream>
#include <sstream>

#include "compiler.h"
#include "kxc/kxc.h"

namespace kxc {
namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool ReadFile(const std::filesystem::path& p, std::string* out) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return false;
  std::ostringstream ss;
  ss << f.rdbuf();
  *out = ss.str();
  return true;
}

}  // namespace

int LoadProject(const std::filesystem::path& project, GameSource* src, std::string* diagnostics) {
  namespace fs = std::filesystem;
  fs::path file = project;
  std::error_code ec;
  if (fs::is_directory(project, ec)) file = project / "project.kxp";
  fs::path dir = file.parent_path();
  std::string text;
  int errors = 0;
  auto err = [&](int line, int col, const std::string& msg) {
    if (diagnostics)
      *diagnostics += file.string() + ":" + std::to_string(line) + ":" + std::to_string(col) +
                      ": error: " + msg + "\n";
    ++errors;
  };
  if (!ReadFile(file, &text)) {
    if (diagnostics) *diagnostics += file.string() + ": error: cannot read the project file\n";
    return 1;
  }
  std::istringstream in(text);
  std::string line;
  int no = 0;
  while (std::getline(in, line)) {
    ++no;
    if (no == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line = line.substr(3);
    std::string body = line;
    bool in_quote = false;
    for (size_t i = 0; i < body.size(); ++i) {
      if (body[i] == '"') in_quote = !in_quote;
      if (body[i] == '#' && !in_quote) {
        body = body.substr(0, i);
        break;
      }
    }
    if (Trim(body).empty()) continue;
    size_t eq = body.find('=');
    if (eq == std::string::npos) {
      err(no, 1, "expected 'key = value'");
      continue;
    }
    std::string key = Trim(body.substr(0, eq));
    std::string value = Trim(body.substr(eq + 1));
    int col = static_cast<int>(body.find_first_not_of(" \t", eq + 1)) + 1;
    GameConfig& c = src->config;
    auto number = [&](int32_t* out) {
      try {
        size_t used = 0;
        long long v = std::stoll(value, &used, 0);
        if (used != value.size()) throw std::invalid_argument("x");
        *out = static_cast<int32_t>(v);
      } catch (...) {
        err(no, col, "expected a number for '" + key + "'");
      }
    };
    if (key == "title") {
      if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        err(no, col, "expected the title in double quotes");
      else
        c.title = value.substr(1, value.size() - 2);
    } else if (key == "width")
      number(&c.width);
    else if (key == "height")
      number(&c.height);
    else if (key == "show_window")
      number(&c.show_window);
    else if (key == "frame_thread")
      number(&c.frame_thread);
    else if (key == "debug")
      number(&c.debug);
    else if (key == "sound")
      number(&c.sound);
    else if (key == "resizable")
      number(&c.resizable);
    else if (key == "framed")
      number(&c.framed);
    else if (key == "version")
      number(&c.version_value);
    else if (key == "image_order" || key == "sound_order") {
      bool image = key == "image_order";
      uint8_t* order = image ? c.image_order : c.sound_order;
      size_t cap = image ? 4 : 2;
      std::fill(order, order + (image ? 8 : 4), 0);
      std::istringstream words(value);
      std::string w;
      size_t n = 0;
      while (words >> w) {
        static const char* img[] = {"png", "bmp", "jpg", "gif"};
        static const char* snd[] = {"ogg", "wav"};
        int code = 0;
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
      SourceFile sf;
      sf.name = value;
      if (!ReadFile(dir / value, &sf.text)) err(no, col, "cannot read the script '" + value + "'");
      src->scripts.push_back(std::move(sf));
    } else {
      err(no, 1,
          "unknown setting '" + key +
              "'; expected title, width, height, show_window, image_order, "
              "sound_order, frame_thread, debug, sound, resizable, framed, version or script");
    }
  }
  if (src->scripts.empty() && errors == 0)
    err(no, 1, "the project lists no script (expected 'script = file.kxs')");
  return errors;
}

}  // namespace kxc
