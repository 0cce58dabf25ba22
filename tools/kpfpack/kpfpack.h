// kpfpack: the pack writer (the pack format, its name-length table and the image-pack
// pattern). The library behind the `kpfpack` program; tests call it directly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talven {
class DurableFiles;
}

namespace talven::kpfpack {

// One file to pack: its game name (Shift-JIS, "\" separators) and bytes.
struct InputFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

enum class Compression : uint8_t {
  kAuto,   // zlib when it makes the entry smaller, else stored
  kStore,  // every entry stored
  kZlib,   // every entry zlib
};

struct PackOptions {
  int32_t version = 473;
  Compression compression = Compression::kAuto;
  int level = 9;         // zlib level
  bool recovery = true;  // write the parity block of every entry (P = 1024), else P = 0
};

// Reads a whole host file. Only regular files are read: a folder, FIFO or device is refused
// with a message naming the path (as is any read failure).
bool ReadRegularFile(const std::filesystem::path& path, std::vector<uint8_t>* bytes,
                     std::string* error);

// Writes `bytes` as the new contents of `path` through `files`: a temporary file beside it,
// flushed to the disk and renamed over the old file, so a failure at any step (a full disk) leaves
// the old file as it was. `executable` makes the new file runnable. False with a message naming
// the path and the reason.
bool WriteOutputFile(DurableFiles& files, const std::filesystem::path& path,
                     std::span<const uint8_t> bytes, bool executable, std::string* error);

// Why `name` (CP932, "\" separators) cannot name a pack entry, or "" when it can: it must be
// 1 to 255 bytes, relative, and have no empty, "." or ".." part.
std::string PackNameProblem(std::string_view name);

// What the command line packs: false (with a message) when a name cannot name an entry
// (PackNameProblem), two names are equal ignoring ASCII case (the player would find only one),
// or the version is not one the player reads. WritePack itself writes such packs (tests build
// damaged and unusual packs with it).
bool CheckPackInputs(const std::vector<InputFile>& files, const PackOptions& options,
                     std::string* error);

// Writes a pack of `files` in the given order. False (with a message) when a name is empty or
// longer than 255 bytes, or the pack would pass 4 GiB.
bool WritePack(const std::vector<InputFile>& files, const PackOptions& options,
               std::vector<uint8_t>* out, std::string* error);

// The game name of a host file relative to its root: "/" becomes "\", UTF-8 becomes CP932, ASCII
// letters are lowered unless `keep_case` (the engine asks for image and sound names in lower
// case, and a pack lookup matches the exact name's CRC-32). False when it has no CP932 form.
bool GameNameOf(const std::filesystem::path& relative, bool keep_case, std::string* name);

// The regular files of `folder` (and of its subfolders when `recursive`), in the order listed.
// A link to a file inside the folder counts as that file; links to folders are not followed.
// Anything else (FIFO, socket, device, a link that leads nowhere or back to itself, a link to a
// folder) is skipped with a line in `warnings` naming it. False with a message when the folder
// cannot be read or a link leads outside it.
bool ListFolderFiles(const std::filesystem::path& folder, bool recursive,
                     std::vector<std::filesystem::path>* files, std::vector<std::string>* warnings,
                     std::string* error);

// Every regular file under `folder` (recursively, as ListFolderFiles finds them), sorted by game
// name.
bool CollectFolder(const std::filesystem::path& folder, bool keep_case,
                   std::vector<InputFile>* files, std::vector<std::string>* warnings,
                   std::string* error);
// A list file: one file per line, a host path (relative to the list file's folder, or
// absolute), optionally a tab and the game name to give it. Empty lines and lines starting with
// "#" are skipped.
bool CollectList(const std::filesystem::path& list_file, bool keep_case,
                 std::vector<InputFile>* files, std::string* error);

// Image packs: frames of JPEG colour streams and optional alpha streams. The layout and the
// scrambling are the player's own (graphics/image/image_pack.h).
struct ImageFrame {
  std::vector<uint8_t> colour;
  std::vector<uint8_t> alpha;  // used only when the pack has alpha
};
// Every stream is scrambled with ScrambleImageStream (format/script_format.h).
std::vector<uint8_t> WriteImagePack(const std::vector<ImageFrame>& frames, bool has_alpha,
                                    const int32_t values[3]);
// True when `stream` is a JPEG file the player's decoder reads; its size is returned.
bool CheckImageFrame(std::span<const uint8_t> stream, int* width, int* height);
// Reads and checks the frames: either one folder (every file, in name order, is a colour frame;
// with alpha, "NAME.alpha.EXT" is the alpha stream of "NAME.EXT") or a list of files (with
// alpha: colour, alpha, colour, alpha, ...). Every stream must be a JPEG the player decodes and
// an alpha stream must have its frame's size; false with a message otherwise.
bool CollectImageFrames(const std::vector<std::filesystem::path>& inputs, bool has_alpha,
                        std::vector<ImageFrame>* frames, std::vector<std::string>* warnings,
                        std::string* error);
// Reads a written image pack back through the player's reader and decodes every frame.
bool CheckImagePack(std::span<const uint8_t> pack, std::string* error);

// Checking a pack: one line per entry.
struct EntryCheck {
  std::string name;
  uint8_t file_type = 0;
  uint8_t compression = 0;
  uint32_t expanded_size = 0;
  uint32_t stored_size = 0;
  enum class State : uint8_t { kIntact, kRepairable, kDamaged } state = State::kIntact;
  std::string problem;  // empty when intact
};
struct PackCheck {
  bool readable = false;  // header and index could be read
  std::string problem;    // why not
  int32_t version = 0;
  std::vector<EntryCheck> entries;
  bool all_intact() const;
};
PackCheck CheckPack(std::span<const uint8_t> pack, bool check_data = true);

// Makes a self-contained game: a copy of `player` with the data block (tag "KXER", base offset,
// preview size, the preview bitmap) and `pack` appended, and the ".talven_res" value patched to
// the block's offset.
bool EmbedPack(std::span<const uint8_t> player, std::span<const uint8_t> pack,
               std::span<const uint8_t> preview, std::vector<uint8_t>* out, std::string* error);

// The command line: returns the exit status (0 ok, 1 failure, 2 bad command line). Every file
// it writes goes through WriteOutputFile on the host's files, or on `files` (tests put a seam
// there that fails).
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        DurableFiles& files);

}  // namespace talven::kpfpack
