// The public entry points of kxc.h.
#include "kxc/kxc.h"

#include <fstream>

#include "compiler.h"

namespace kxc {

const char* Version() {
  return "kxc 0.1.0 (TALVEN script compiler, kxt version 473)";
}

int CompileToMemory(const GameSource& src, CompiledFiles* files, std::string* diagnostics) {
  std::vector<std::string> names;
  for (const auto& s : src.scripts) names.push_back(s.name);
  Diagnostics diag(&names);
  if (src.scripts.empty()) diag.Error("the game has no script");
  if (src.scripts.size() > 65535) diag.Error("too many scripts (at most 65535)");
  const GameConfig& c = src.config;
  if (!((c.width == 0 && c.height == 0) ||
        (c.width >= 128 && c.width <= 8192 && c.height >= 16 && c.height <= 8192)))
    diag.Error("the screen size must be 0 x 0 (desktop) or 128-8192 x 16-8192");
  if (c.frame_thread != 0 && c.frame_thread != 1) diag.Error("frame_thread must be 0 or 1");
  // Each file is read twice, a statement at a time: once for its errors and declarations, and
  // (when every file read without errors) once more to compile it. Only the declarations are kept
  // in between, never a file's tokens or syntax trees.
  std::vector<FileDecls> decls;
  for (size_t i = 0; i < src.scripts.size(); ++i)
    decls.push_back(ReadDeclarations(src.scripts[i].text, static_cast<int>(i), &diag));
  Program prog;
  if (diag.count() == 0) Generate(src, decls, &prog, &diag);
  CompiledFiles out;
  if (diag.count() == 0) WriteAll(prog, src, &out, &diag);
  if (diagnostics) *diagnostics += diag.text();
  if (diag.count() == 0 && files) *files = std::move(out);
  return diag.count();
}

int WriteFiles(const CompiledFiles& files, const std::filesystem::path& out_dir,
               std::string* diagnostics) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(out_dir, ec);
  if (ec) {
    if (diagnostics)
      *diagnostics += "kxc: error: cannot create " + out_dir.string() + ": " + ec.message() + "\n";
    return -1;
  }
  // Everything goes to temporary names first, then is renamed into place.
  std::vector<std::pair<fs::path, fs::path>> moves;
  for (const auto& [name, bytes] : files) {
    fs::path tmp = out_dir / (name + ".kxc-tmp");
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    f.close();
    if (!f) {
      if (diagnostics) *diagnostics += "kxc: error: cannot write " + tmp.string() + "\n";
      for (const auto& m : moves) fs::remove(m.first, ec);
      fs::remove(tmp, ec);
      return -1;
    }
    moves.push_back({tmp, out_dir / name});
  }
  for (const auto& [tmp, final_path] : moves) {
    fs::rename(tmp, final_path, ec);
    if (ec) {
      if (diagnostics)
        *diagnostics += "kxc: error: cannot rename " + tmp.string() + ": " + ec.message() + "\n";
      return -1;
    }
  }
  return 0;
}

int CompileGame(const GameSource& src, const std::filesystem::path& game_dir,
                std::string* diagnostics) {
  CompiledFiles files;
  int errors = CompileToMemory(src, &files, diagnostics);
  if (errors) return errors;
  return WriteFiles(files, game_dir / "kxbin", diagnostics) == 0 ? 0 : 1;
}

int CompileProject(const std::filesystem::path& project_dir, const std::filesystem::path& out_dir,
                   std::string* diagnostics) {
  GameSource src;
  int errors = LoadProject(project_dir, &src, diagnostics);
  if (errors) return errors;
  CompiledFiles files;
  errors = CompileToMemory(src, &files, diagnostics);
  if (errors) return errors;
  std::filesystem::path dir = project_dir;
  if (!std::filesystem::is_directory(dir)) dir = dir.parent_path();
  return WriteFiles(files, out_dir.empty() ? dir / "kxbin" : out_dir, diagnostics) == 0 ? 0 : 1;
}

}  // namespace kxc
