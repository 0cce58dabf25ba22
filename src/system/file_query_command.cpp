// file_query (slot 16): whether a folder, file, image or sound exists, a file's size, or the
// program the desktop opens a file with.
//
// Choices made here:
//   - folder and size questions read the folder the loader reads loose files from (the game
//     folder, or a development run's project folder); a name that climbs out of it does not
//     exist;
//   - the associated program of a file inside a pack is the one for its name's type.
#include <array>
#include <string>

#include "platform/file_io.h"
#include "platform/shell.h"
#include "platform/text_codec.h"
#include "storage/resource_loader.h"
#include "system/os_commands.h"
#include "vm/command_catalogue.h"
#include "vm/machine.h"

namespace talven {
namespace {

// Parameter indexes of file_query.
constexpr int kFolder = ParamIndex(Cmd::kFileQuery, "folder");
constexpr int kFile = ParamIndex(Cmd::kFileQuery, "file");
constexpr int kImage = ParamIndex(Cmd::kFileQuery, "image");
constexpr int kSound = ParamIndex(Cmd::kFileQuery, "sound");
constexpr int kExists = ParamIndex(Cmd::kFileQuery, "exists");
constexpr int kSize = ParamIndex(Cmd::kFileQuery, "size");
constexpr int kProgram = ParamIndex(Cmd::kFileQuery, "program");
constexpr int kOut = ParamIndex(Cmd::kFileQuery, "out");

constexpr std::array<std::string_view, 5> kImageTries = {"", ".bmp", ".png", ".jpg", ".gif"};
constexpr std::array<std::string_view, 3> kSoundTries = {"", ".ogg", ".wav"};

// The first name of `tries` appended to `name` that the loader finds; empty when none.
template <size_t N>
std::string FirstFound(Machine& m, const std::string& name,
                       const std::array<std::string_view, N>& tries) {
  for (std::string_view suffix : tries) {
    std::string candidate = name + std::string(suffix);
    if (m.loader.Exists(candidate)) return candidate;
  }
  return {};
}

int StoreAnswer(Machine& m, int64_t value) {
  return m.StoreNumber(kOut, value);
}

}  // namespace

int FileQueryCommand(Machine& m, void* state) {
  auto& os = *static_cast<OsCommandState*>(state);
  if (m.BindArguments() != 0) return -1;
  int kind = -1;
  for (int k : {kSound, kImage, kFile, kFolder}) {
    if (m.bound.Given(k)) {
      kind = k;
      break;
    }
  }
  const BoundArgument* out = m.bound.Param(kOut);
  if (kind < 0 || out == nullptr) return 0;
  if (!m.bound.Given(kExists) && !m.bound.Given(kSize) && !m.bound.Given(kProgram)) return 0;
  const std::string name = FilePathForm(m.bound.Text(kind));
  HostFolder& folder = m.loader.current_host_folder();

  // The name that was found (files, images, sounds); empty when it was not.
  std::string found;
  bool folder_exists = false;
  if (kind == kFolder) {
    std::filesystem::path host;
    folder_exists = !name.empty() && folder.Resolve(name, &host, HostFolder::Want::kDirectory);
  } else if (kind == kFile) {
    if (!name.empty() && m.loader.Exists(name)) found = name;
  } else if (kind == kImage) {
    found = FirstFound(m, name, kImageTries);
  } else {
    found = FirstFound(m, name, kSoundTries);
  }

  if (m.bound.Given(kExists))
    return StoreAnswer(m, kind == kFolder ? folder_exists : !found.empty());
  if (m.bound.Given(kSize)) {
    int64_t size = 0;
    std::filesystem::path host;
    PathFacts facts;
    if (kind == kFile && !name.empty() && folder.Resolve(name, &host, HostFolder::Want::kFile) &&
        ExaminePath(host, &facts) && facts.is_regular) {
      size = static_cast<int64_t>(facts.size_bytes);
    }
    return StoreAnswer(m, size);
  }
  // The associated program.
  std::string program;
  if (kind != kFolder && !found.empty() && os.shell != nullptr) {
    std::filesystem::path host;
    if (!folder.Resolve(found, &host, HostFolder::Want::kFile)) host = Cp932ToUtf8(found);
    Utf8ToCp932(os.shell->AssociatedProgram(host), program);
  }
  if (m.variables.ReadType(out->target.number) == VarType::kText) {
    return m.StoreText(kOut, program);
  }
  return StoreAnswer(m, 0);
}

}  // namespace talven
