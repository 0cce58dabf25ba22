// The public entry points of kxc.h.
#include "kxc/kxc.h"

#include <system_error>

#include "compiler.h"
#include "platform/durable_files.h"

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
  return WriteFiles(files, out_dir, diagnostics, talven::HostDurableFiles());
}

int WriteFiles(const CompiledFiles& files, const std::filesystem::path& out_dir,
               std::string* diagnostics, talven::DurableFiles& host) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(out_dir, ec);
  if (ec) {
    if (diagnostics)
      *diagnostics += "kxc: error: cannot create " + out_dir.string() + ": " + ec.message() + "\n";
    return -1;
  }
  // Every file goes to a temporary file beside its place and is flushed to the disk; only when
  // all of them are written are they renamed into place, so a failure (a full disk) leaves the
  // files of the last compile as they were.
  struct Pending {
    fs::path temporary;
    fs::path target;
  };
  std::vector<Pending> pending;
  size_t renamed = 0;
  auto fail = [&](const std::string& what, int rc) {
    for (size_t i = renamed; i < pending.size(); ++i) host.Remove(pending[i].temporary);
    if (diagnostics) {
      *diagnostics += "kxc: error: " + what + ": " + std::generic_category().message(rc) + "\n";
    }
    return -1;
  };
  for (const auto& [name, bytes] : files) {
    const fs::path target = out_dir / name;
    int handle = -1;
    fs::path temporary;
    int rc = host.CreateTemporary(out_dir, "." + name + ".", &handle, &temporary);
    if (rc != 0) return fail("cannot write " + target.string(), rc);
    pending.push_back({temporary, target});
    rc = host.Write(handle, bytes);
    if (rc == 0) rc = host.Sync(handle);
    const int close_rc = host.Close(handle);
    if (rc == 0) rc = close_rc;
    if (rc != 0) return fail("cannot write " + target.string(), rc);
  }
  for (; renamed < pending.size(); ++renamed) {
    const Pending& p = pending[renamed];
    if (const int rc = host.Rename(p.temporary, p.target); rc != 0) {
      return fail("cannot rename " + p.temporary.string() + " to " + p.target.string(), rc);
    }
  }
  if (const int rc = host.SyncFolder(out_dir); rc != 0) {
    return fail("cannot flush " + out_dir.string(), rc);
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
