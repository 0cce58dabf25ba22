// file_op (slot 15): preloading, saving a layer as an image file, folders, copying, deleting save
// data and starting programs or documents, in that order within one call.
//
// Choices made here:
//   - every path stays inside the game folder; one that climbs out is refused with a message box
//     naming it, and that part of the command does nothing;
//   - a program or document is started only from the game folder; a web address (a scheme of two
//     or more letters and ":", e.g. "https://...", "mailto:...") is handed to the desktop as the
//     script wrote it, not lowered;
//   - the image format is the first of BMP, PNG, JPEG whose argument is 1; PNG when none is;
//   - copying and saving an image write the new file durably (a temporary file renamed over the
//     target), so a crash leaves the old file or the new one.
#include <cctype>
#include <string>
#include <vector>

#include "base/sjis.h"
#include "platform/file_io.h"
#include "platform/shell.h"
#include "platform/text_codec.h"
#include "storage/resource_loader.h"
#include "system/layer_image_export.h"
#include "system/os_commands.h"
#include "vm/command_catalogue.h"
#include "vm/machine.h"

namespace talven {
namespace {

// Parameter indexes of file_op.
constexpr int kFile = ParamIndex(Cmd::kFileOp, "file");
constexpr int kFile2 = ParamIndex(Cmd::kFileOp, "file2");
constexpr int kFolder = ParamIndex(Cmd::kFileOp, "folder");
constexpr int kMakeFolder = ParamIndex(Cmd::kFileOp, "make_folder");
constexpr int kCopy = ParamIndex(Cmd::kFileOp, "copy");
constexpr int kDeleteSave = ParamIndex(Cmd::kFileOp, "delete_save");
constexpr int kRun = ParamIndex(Cmd::kFileOp, "run");
constexpr int kRunWait = ParamIndex(Cmd::kFileOp, "run_wait");
constexpr int kRunParams = ParamIndex(Cmd::kFileOp, "run_params");
constexpr int kQuality = ParamIndex(Cmd::kFileOp, "quality");
constexpr int kSaveLayer = ParamIndex(Cmd::kFileOp, "save_layer");
constexpr int kAsBmp = ParamIndex(Cmd::kFileOp, "as_bmp");
constexpr int kAsPng = ParamIndex(Cmd::kFileOp, "as_png");
constexpr int kAsJpeg = ParamIndex(Cmd::kFileOp, "as_jpeg");
constexpr int kPreloadImage = ParamIndex(Cmd::kFileOp, "preload_image");
constexpr int kPreloadSound = ParamIndex(Cmd::kFileOp, "preload_sound");

constexpr uint64_t kMaxCopyBytes = uint64_t{1} << 32;
constexpr std::string_view kFileCreateError = "File Create Error.";

// False (after the message box) when `path` leads out of the game folder.
bool Inside(Machine& m, std::string_view path) {
  if (GamePaths::StaysInside(path)) return true;
  ReportRefusedPath(m.reports, path);
  return false;
}

int Preload(Machine& m, int argument, MediaKind kind) {
  const int64_t value = m.bound.Value(argument);
  if (value < 1 || value > PreloadCache::kGroups) return 0;
  const std::string_view name = m.bound.Text(kFile);
  if (name.empty()) return 0;
  const int rc = m.loader.Preload(static_cast<int>(value - 1), name, kind, true);
  return rc == 0 || rc == 1 ? 0 : -1;
}

int SaveLayerImage(Machine& m, OsCommandState& os, const std::string& file) {
  LayerPixels layer;
  if (os.layers == nullptr) return -1;
  if (os.layers->FindLayer(m.bound.Text(kSaveLayer), &layer) != 0) return -1;
  ImageFileFormat format = ImageFileFormat::kPng;
  if (m.bound.Value(kAsBmp) == 1) {
    format = ImageFileFormat::kBmp;
  } else if (m.bound.Value(kAsPng) == 1) {
    format = ImageFileFormat::kPng;
  } else if (m.bound.Value(kAsJpeg) == 1) {
    format = ImageFileFormat::kJpeg;
  }
  const int quality = ImageQuality(format, m.bound.Given(kQuality), m.bound.Value(kQuality));
  const std::string name = ImageFileName(file, format);
  if (!Inside(m, name)) return -1;
  std::vector<uint8_t> bytes;
  std::filesystem::path host;
  if (!EncodeLayerImage(layer, format, quality, &bytes) || !os.paths.ForWrite(name, &host) ||
      !WriteFileReplacing(host, bytes, nullptr)) {
    m.reports.MessageBox("", kFileCreateError);
    return -1;
  }
  os.paths.Invalidate();
  return 0;
}

void Copy(Machine& m, OsCommandState& os, const std::string& from, const std::string& to) {
  if (!Inside(m, from) || !Inside(m, to)) return;
  std::filesystem::path source;
  std::filesystem::path target;
  if (!os.paths.Find(from, &source, HostFolder::Want::kFile)) return;
  if (!os.paths.ForWrite(to, &target)) return;
  std::vector<uint8_t> bytes;
  if (ReadWholeFile(source, kMaxCopyBytes, &bytes) != WholeFileResult::kOk) return;
  WriteFileReplacing(target, bytes, nullptr);
  os.paths.Invalidate();
}

bool EndsWithSd(std::string_view path) {
  return path.size() >= 3 && SjisEqualsIgnoreCase(path.substr(path.size() - 3), ".sd");
}

void DeleteSaveData(Machine& m, OsCommandState& os, const std::string& file,
                    const std::string& folder) {
  if (m.bound.Given(kFile) && !file.empty()) {
    const std::string name = EndsWithSd(file) ? file : file + ".sd";
    std::filesystem::path host;
    if (Inside(m, name) && os.paths.Find(name, &host, HostFolder::Want::kFile)) RemoveFile(host);
  }
  if (m.bound.Given(kFolder) && !folder.empty()) {
    std::filesystem::path host;
    if (Inside(m, folder) && os.paths.Find(folder, &host, HostFolder::Want::kDirectory)) {
      RemoveEmptyFolder(host);
    }
  }
  os.paths.Invalidate();
}

// A web address: a scheme of two or more letters, digits, "+", "-" or "." (starting with a
// letter) and ":" ("c:" is a drive letter, not a scheme).
bool IsAddress(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon < 2) return false;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (size_t i = 1; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

void Start(Machine& m, OsCommandState& os, const std::string& file, bool wait) {
  if (os.shell == nullptr) return;
  const std::string_view raw = m.bound.Text(kFile);
  ShellStart start;
  start.shown_path = std::string(raw);
  start.shown_parameters = std::string(m.bound.Text(kRunParams));
  start.arguments = SplitParameters(Cp932ToUtf8(start.shown_parameters));
  start.wait = wait;
  if (IsAddress(raw)) {
    start.address = Cp932ToUtf8(raw);
  } else {
    if (!Inside(m, file)) return;
    if (!os.paths.Find(file, &start.file, HostFolder::Want::kAny)) {
      // Nothing to start; the shell would only have failed.
      return;
    }
  }
  os.shell->Start(start);
}

// Whether the last character is a single-byte "\" (a trail byte 0x5C of a double-byte
// character is not one).
bool EndsWithSeparator(std::string_view path) {
  size_t last = std::string_view::npos;
  for (size_t i = 0; i < path.size(); i += SjisCharLength(path, i)) last = i;
  return last != std::string_view::npos && last == path.size() - 1 && path[last] == '\\';
}

}  // namespace

int FileOperationCommand(Machine& m, void* state) {
  auto& os = *static_cast<OsCommandState*>(state);
  if (m.BindArguments() != 0) return -1;
  const std::string file = FilePathForm(m.bound.Text(kFile));
  const std::string file2 = FilePathForm(m.bound.Text(kFile2));
  std::string folder = FilePathForm(m.bound.Text(kFolder));
  if (m.bound.Given(kFolder) && !EndsWithSeparator(folder)) folder += '\\';

  if (m.bound.Given(kPreloadImage) && Preload(m, kPreloadImage, MediaKind::kImage) != 0) return -1;
  if (m.bound.Given(kPreloadSound) && Preload(m, kPreloadSound, MediaKind::kSound) != 0) return -1;
  const bool changes = m.bound.Given(kSaveLayer) || m.bound.Given(kMakeFolder) ||
                       m.bound.Given(kCopy) || m.bound.Given(kDeleteSave);
  // The loader's listings of the game folder are stale once files were made or removed.
  struct ForgetListings {
    ResourceLoader& loader;
    bool active;
    ~ForgetListings() {
      if (active) loader.current_host_folder().Invalidate();
    }
  } forget{m.loader, changes};
  if (m.bound.Given(kSaveLayer) && SaveLayerImage(m, os, file) != 0) return -1;
  if (m.bound.Given(kMakeFolder) && m.bound.Given(kFolder)) {
    if (Inside(m, folder)) {
      os.paths.MakeFolders(folder);
      os.paths.Invalidate();
    }
  }
  if (m.bound.Given(kCopy) && m.bound.Given(kFile) && m.bound.Given(kFile2)) {
    Copy(m, os, file, file2);
  }
  if (m.bound.Given(kDeleteSave)) DeleteSaveData(m, os, file, folder);
  if (m.bound.Given(kFile)) {
    if (m.bound.Given(kRun)) {
      Start(m, os, file, false);
    } else if (m.bound.Given(kRunWait)) {
      Start(m, os, file, true);
    }
  }
  return 0;
}

}  // namespace talven
