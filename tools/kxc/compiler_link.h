// Developer-mode handover, the compiler's side. The engine creates the control
// block, starts `system/KXCom/KXCom kx` in its folder and waits; the compiler compiles the
// project, announces the file count and data size, waits until the engine has created the
// data block, fills it with the files ("kxbin\\kxc.kbn", ...) and ends.
//
// The project compiled is found, in this order: the environment variable TALVEN_PROJECT; the
// first line of <engine folder>/system/KXCom/kxc_project.txt (relative to the engine folder or
// absolute); the engine folder itself. `kxc --install PROJECT_DIR [ENGINE_DIR]` writes that file
// and copies kxc to ENGINE_DIR/system/KXCom/KXCom.
#pragma once

#include <filesystem>
#include <string>

namespace kxc {

struct LinkNames {
  std::string control = "/TALVENCompilerFileMapObject";
  std::string data = "/TALVENCompilerFileMapObject2";
};

// Runs the compiler's side of the handover. Returns 0 when the files were handed over, 1 on
// compile errors (the engine then ends start-up silently: done is never set), 2 when the
// shared memory cannot be used. Diagnostics go to *diagnostics.
int RunCompilerLink(const LinkNames& names, std::string* diagnostics, int timeout_ms = 60000);

// Installs kxc as the development compiler of a game folder (see above). Returns 0 or 1.
int InstallDevCompiler(const std::filesystem::path& self, const std::filesystem::path& project_dir,
                       const std::filesystem::path& engine_dir, std::string* diagnostics);

}  // namespace kxc
