// kxc: the TALVEN script compiler as a library.
//
// A game project is a folder with a project file `project.kxp` (settings that go into
// kxbin/kxcfg.kbn and the ordered list of script sources) and the script sources (UTF-8, the
// language of docs/script-language.md). Compiling writes every file of kxbin/: kxc.kbn, kxt.kbn,
// kxt_list.kbn, kxv.kbn, kxl.kbn, kxe.kbn, kxcfg.kbn and one kxtNNNNN.kbn per script.
//
// Tests build fixture games with CompileGame():
//
//   kxc::GameSource src;
//   src.scripts.push_back({"main.kxs", "label SYSTEM_START\n> こんにちは\nquit\n"});
//   std::string diag;
//   int errors = kxc::CompileGame(src, game_dir, &diag);   // writes game_dir/kxbin/*
//
// All entry points return the number of errors (0 = success). On failure nothing is written
// (the files are built in memory and only written once the whole game compiled). Diagnostics
// are lines "file:line:column: error: message" (UTF-8), one per error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace talven {
class DurableFiles;
}

namespace kxc {

// Settings of kxcfg.kbn plus the value written at offset 12 of kxt.kbn.
struct GameConfig {
  std::string title = "TALVEN";  // UTF-8; at most 128 bytes once converted to CP932
  int32_t width = 800;           // game screen; 0 x 0 = desktop size
  int32_t height = 600;
  int32_t show_window = 1;                            // show the main window at the first frame
  uint8_t image_order[8] = {1, 2, 3, 4, 0, 0, 0, 0};  // 1 png, 2 bmp, 3 jpg, 4 gif
  uint8_t sound_order[4] = {1, 2, 0, 0};              // 1 ogg, 2 wav
  int32_t frame_thread = 0;                           // 0 or 1
  int32_t debug = 0;
  int32_t sound = 1;
  int32_t resizable = 1;
  int32_t framed = 1;
  int32_t version_value = 0;  // kxt.kbn offset 12 (system variable 102)
};

struct SourceFile {
  std::string name;  // name relative to the project, as written into kxt_list.kbn
  std::string text;  // UTF-8 source text
};

struct GameSource {
  GameConfig config;
  std::vector<SourceFile> scripts;  // script number = position in this list
};

// The compiled files: file name (e.g. "kxt00000.kbn") -> bytes.
using CompiledFiles = std::map<std::string, std::vector<uint8_t>>;

// Compiles in memory. Returns the number of errors; `files` is filled only on success.
int CompileToMemory(const GameSource& src, CompiledFiles* files, std::string* diagnostics);

// Compiles and writes the files into game_dir/kxbin/ (created when missing).
int CompileGame(const GameSource& src, const std::filesystem::path& game_dir,
                std::string* diagnostics);

// Writes already compiled files into out_dir (created when missing): every file goes to a
// temporary file beside its place and is flushed to the disk, and only when all are written are
// they renamed into place; a failure leaves the earlier files as they were. Returns 0 or -1
// (message in diagnostics). The second form writes through `host` (tests inject failures).
int WriteFiles(const CompiledFiles& files, const std::filesystem::path& out_dir,
               std::string* diagnostics);
int WriteFiles(const CompiledFiles& files, const std::filesystem::path& out_dir,
               std::string* diagnostics, talven::DurableFiles& host);

// Reads project_dir/project.kxp (or project_dir itself when it names a .kxp file) and the
// scripts it lists. Returns the number of errors.
int LoadProject(const std::filesystem::path& project_dir, GameSource* src,
                std::string* diagnostics);

// LoadProject + CompileToMemory + WriteFiles into out_dir (the kxbin folder itself; empty =
// project_dir/kxbin). Returns the number of errors.
int CompileProject(const std::filesystem::path& project_dir, const std::filesystem::path& out_dir,
                   std::string* diagnostics);

// The reference tables in Markdown: every command with its parameters (--list-commands), the
// system variables (--list-sysvars), and both with their headings and the table of which commands
// the player runs (--reference: the end of docs/script-language.md, from "## Reference: commands").
std::string CommandListText();
std::string SystemVariableListText();
std::string ReferenceText();

// Version text of the compiler.
const char* Version();

}  // namespace kxc
