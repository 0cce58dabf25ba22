// The kpfpack command line.
#include <filesystem>
#include <iterator>
#include <new>
#include <ostream>

#include "kpfpack.h"
#include "platform/durable_files.h"
#include "platform/platform.h"
#include "platform/text_codec.h"
#include "storage/pack_format.h"

namespace talven::kpfpack {

namespace {

// Goes to standard output with status 0 when help is asked for, and to the error stream with
// status 2 when the command is missing or unknown.
constexpr char kUsage[] =
    "usage: kpfpack COMMAND ...\n"
    "\n"
    "  build [OPTIONS] OUT.kpf SOURCE       write a pack\n"
    "  update N [OPTIONS] FOLDER SOURCE     write FOLDER/updateN.kpf (N = 1..9), an update pack\n"
    "                                       whose files replace those of earlier packs\n"
    "  image [--alpha] [--values A,B,C] OUT FOLDER | OUT FRAME...\n"
    "                                       write an image pack of JPEG frames: every file of\n"
    "                                       FOLDER in name order, or the FRAME files given; with\n"
    "                                       --alpha, NAME.alpha.jpg in the folder is the alpha\n"
    "                                       stream of NAME.jpg (given files alternate: colour,\n"
    "                                       alpha, ...). Every frame must be a JPEG file.\n"
    "  list PACK                            list the entries of a pack\n"
    "  verify PACK                          check every entry; exit 1 when any is damaged\n"
    "  embed [--preview BMP] PLAYER PACK OUT\n"
    "                                       copy the player with the pack appended: a\n"
    "                                       self-contained game (a preview makes a screen saver);\n"
    "                                       the window backend module beside PLAYER\n"
    "                                       (talven-sdl.so) is copied beside OUT\n"
    "\n"
    "SOURCE is a folder (every file below it) or --list FILE (one host path per line,\n"
    "optionally a tab and the name to give it in the pack).\n"
    "Names in the pack use \"\\\", Shift-JIS, and lower case (the engine looks images and\n"
    "sounds up in lower case).\n"
    "\n"
    "OPTIONS:\n"
    "  --store          store every entry without compression\n"
    "  --zlib           compress every entry (default: zlib when it makes the entry smaller)\n"
    "  --level N        zlib level 1..9 (default 9)\n"
    "  --no-recovery    write no parity blocks (damage cannot be repaired)\n"
    "  --keep-case      keep the case of file names\n"
    "  --pack-version N format version to write (default 473)\n"
    "\n"
    "  --help, --version\n"
    "exit status: 0 success, 1 failure or damage found, 2 bad command line\n";

struct Usage {
  std::string message;
};

// Accepts `text` only if the whole of it is one decimal number within min..max. For "9x" stol
// stops after one character, so `used` is 1 against a size of 2 and the text is refused. Empty,
// non-numeric and overflowing text makes stol throw, which also ends in false. `value` is written
// only on success.
bool ParseInt(const std::string& text, long min, long max, long* value) {
  try {
    size_t used = 0;
    const long v = std::stol(text, &used);
    if (used != text.size() || v < min || v > max) return false;
    *value = v;
    return true;
  } catch (...) {
    return false;
  }
}

// build / update: options, then the positional arguments.
int RunBuild(const std::vector<std::string>& args, size_t first, bool update, std::ostream& out,
             std::ostream& err, DurableFiles& host) {
  // Bad command lines return 2 before any source is read; failures while collecting, packing or
  // writing return 1.
  PackOptions options;
  bool keep_case = false;
  std::string list;
  std::vector<std::string> positional;
  for (size_t i = first; i < args.size(); ++i) {
    const std::string& a = args[i];
    long value = 0;
    if (a == "--store") {
      options.compression = Compression::kStore;
    } else if (a == "--zlib") {
      // --store and --zlib set the same field, so the later of the two on the command line wins.
      options.compression = Compression::kZlib;
    } else if (a == "--no-recovery") {
      options.recovery = false;
    } else if (a == "--keep-case") {
      keep_case = true;
    } else if (a == "--level" && i + 1 < args.size() && ParseInt(args[i + 1], 1, 9, &value)) {
      // The number is checked as part of the branch condition. With `--level 12`, or with no
      // number after it, the branch is not taken and the argument ends up as "bad option --level".
      options.level = static_cast<int>(value);
      ++i;
    } else if (a == "--pack-version" && i + 1 < args.size() &&
               ParseInt(args[i + 1], INT32_MIN, INT32_MAX, &value)) {
      // The range given to ParseInt is that of int32_t, so the cast cannot lose bits where long is
      // wider.
      options.version = static_cast<int32_t>(value);
      ++i;
    } else if (a == "--list" && i + 1 < args.size()) {
      list = args[++i];
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      // A lone "-" is let through as a positional argument; anything else that starts with a dash
      // and matched no branch above stops the command.
      err << "kpfpack: bad option " << a << "\n";
      return 2;
    } else {
      positional.push_back(a);
    }
  }
  long slot = 0;
  // For update, the first positional argument is the slot. Once it is erased, the rest has the
  // same shape as for build: `update 3 game src` leaves game and src, and the target becomes
  // game/update3.kpf.
  if (update) {
    if (positional.empty() || !ParseInt(positional[0], 1, 9, &slot)) {
      err << "kpfpack: update needs a slot number 1..9\n";
      return 2;
    }
    positional.erase(positional.begin());
  }
  // With --list the sources come from the list file, so only the output remains as a positional
  // argument; otherwise the source folder must follow it.
  const size_t want = list.empty() ? 2 : 1;
  if (positional.size() != want) {
    err << "kpfpack: " << (update ? "update N FOLDER" : "build OUT.kpf")
        << " needs a source folder or --list FILE\n";
    return 2;
  }
  std::filesystem::path target = positional[0];
  if (update) target = target / ("update" + std::to_string(slot) + ".kpf");
  std::vector<InputFile> files;
  std::vector<std::string> warnings;
  std::string error;
  const bool collected = list.empty()
                             ? CollectFolder(positional[1], keep_case, &files, &warnings, &error)
                             : CollectList(list, keep_case, &files, &error);
  // Warnings are printed before the result is looked at, so they appear even when collecting
  // failed.
  for (const std::string& warning : warnings) err << "kpfpack: warning: " << warning << "\n";
  std::vector<uint8_t> pack;
  // The conditions stop at the first failure, so `error` comes from the step that failed. The pack
  // is built completely in memory, and a failure here leaves the target untouched.
  if (!collected || !CheckPackInputs(files, options, &error) ||
      !WritePack(files, options, &pack, &error)) {
    err << "kpfpack: " << error << "\n";
    return 1;
  }
  if (!WriteOutputFile(host, target, pack, false, &error)) {
    err << "kpfpack: " << error << "\n";
    return 1;
  }
  out << "wrote " << target.string() << ": " << files.size() << " files, " << pack.size()
      << " bytes\n";
  return 0;
}

// Turns a folder or a list of frame files into one image pack. As in RunBuild, 2 means a bad
// command line and 1 a failure in the work itself.
int RunImage(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             DurableFiles& host) {
  bool alpha = false;
  int32_t values[3] = {0, 0, 0};
  std::vector<std::string> positional;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--alpha") {
      alpha = true;
    } else if (args[i] == "--values" && i + 1 < args.size()) {
      // The value is consumed here together with its option, so a leading minus as in `--values
      // -1,0,5` is not mistaken for an option.
      const std::string text = args[++i];
      size_t start = 0;
      for (int k = 0; k < 3; ++k) {
        const size_t comma = text.find(',', start);
        const std::string part =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        long v = 0;
        // The first two parts must each be followed by a comma. "1,2" fails at k = 1 because no
        // comma is left, and "1,,3" fails there because the empty part is not a number.
        if (!ParseInt(part, INT32_MIN, INT32_MAX, &v) || (k < 2 && comma == std::string::npos)) {
          err << "kpfpack: --values needs three integers A,B,C\n";
          return 2;
        }
        values[k] = static_cast<int32_t>(v);
        start = comma + 1;
      }
    } else if (!args[i].empty() && args[i][0] == '-') {
      err << "kpfpack: bad option " << args[i] << "\n";
      return 2;
    } else {
      positional.push_back(args[i]);
    }
  }
  // A single frame file also gives two positional arguments, so only a look at the disk tells a
  // folder from a frame.
  const bool folder = positional.size() == 2 && std::filesystem::is_directory(positional[1]);
  // Frame files given with --alpha must come in pairs: OUT and three files leave a remainder of 1
  // and are refused. A folder is exempt, since there the alpha files are found by name.
  if (positional.size() < 2 || (alpha && !folder && (positional.size() - 1) % 2 != 0)) {
    err << "kpfpack: image needs OUT and a folder or frame files (colour/alpha pairs with "
           "--alpha)\n";
    return 2;
  }
  std::vector<ImageFrame> frames;
  std::vector<std::string> warnings;
  std::string error;
  const std::vector<std::filesystem::path> inputs(positional.begin() + 1, positional.end());
  const bool collected = CollectImageFrames(inputs, alpha, &frames, &warnings, &error);
  for (const std::string& warning : warnings) err << "kpfpack: warning: " << warning << "\n";
  if (!collected) {
    err << "kpfpack: " << error << "\n";
    return 1;
  }
  const std::vector<uint8_t> pack = WriteImagePack(frames, alpha, values);
  // The finished bytes are parsed again before anything is written, so a pack that fails this
  // check never reaches the output path.
  if (!CheckImagePack(pack, &error)) {
    err << "kpfpack: the written image pack does not read back: " << error << "\n";
    return 1;
  }
  if (!WriteOutputFile(host, positional[0], pack, false, &error)) {
    err << "kpfpack: " << error << "\n";
    return 1;
  }
  out << "wrote " << positional[0] << ": " << frames.size() << " frames\n";
  return 0;
}

const char* Compression(uint8_t c) {
  return c == 0 ? "stored" : c == 1 ? "zlib" : "unknown";
}

// Both commands walk the same check result. `verify` is handed on to CheckPack and selects the
// output: one tab-separated line for each entry when listing, or only the entries with problems
// and a summary when verifying.
int RunListOrVerify(const std::vector<std::string>& args, bool verify, std::ostream& out,
                    std::ostream& err) {
  // The command name itself is args[0], so one pack makes two arguments.
  if (args.size() != 2) {
    err << "kpfpack: " << args[0] << " needs one pack\n";
    return 2;
  }
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadRegularFile(args[1], &bytes, &error)) {
    err << "kpfpack: " << error << "\n";
    return 1;
  }
  const PackCheck check = CheckPack(bytes, verify);
  if (!check.readable) {
    err << "kpfpack: " << args[1] << ": " << check.problem << "\n";
    return 1;
  }
  int damaged = 0;
  int repairable = 0;
  for (const EntryCheck& e : check.entries) {
    // Names are stored in the pack as code page 932 and are converted to UTF-8 for printing.
    const std::string name = Cp932ToUtf8(e.name);
    if (!verify) {
      out << name << "\t" << int(e.file_type) << "\t" << Compression(e.compression) << "\t"
          << e.expanded_size << "\t" << e.stored_size << "\n";
      continue;
    }
    if (e.state == EntryCheck::State::kIntact) continue;
    if (e.state == EntryCheck::State::kRepairable) {
      ++repairable;
      out << "repairable: " << name << ": " << e.problem << "\n";
    } else {
      ++damaged;
      out << "damaged: " << name << ": " << e.problem << "\n";
    }
  }
  if (verify) {
    out << args[1] << ": version " << check.version << ", " << check.entries.size() << " entries, "
        << damaged << " damaged, " << repairable << " repairable\n";
    // Repairable entries count as damage for the exit status: 0 damaged and 1 repairable still
    // returns 1.
    return damaged + repairable == 0 ? 0 : 1;
  }
  return 0;
}

// Joins player, pack and optional preview into one program, then places the window backend module
// beside it. All inputs are read and the pack is checked before the first write.
int RunEmbed(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             DurableFiles& host) {
  std::string preview_path;
  std::vector<std::string> positional;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--preview" && i + 1 < args.size()) {
      preview_path = args[++i];
    } else if (!args[i].empty() && args[i][0] == '-') {
      err << "kpfpack: bad option " << args[i] << "\n";
      return 2;
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 3) {
    err << "kpfpack: embed needs PLAYER PACK OUT\n";
    return 2;
  }
  std::vector<uint8_t> player, pack, preview, game;
  std::string error;
  // Without --preview the third read is skipped, and EmbedPack receives an empty preview.
  if (!ReadRegularFile(positional[0], &player, &error) ||
      !ReadRegularFile(positional[1], &pack, &error) ||
      (!preview_path.empty() && !ReadRegularFile(preview_path, &preview, &error))) {
    err << "kpfpack: " << error << "\n";
    return 1;
  }
  // Only the readability of the pack decides here; the states of its entries are not looked at,
  // unlike in verify.
  const PackCheck check = CheckPack(pack, false);
  if (!check.readable) {
    err << "kpfpack: " << positional[1] << ": " << check.problem << "\n";
    return 1;
  }
  if (!EmbedPack(player, pack, preview, &game, &error)) {
    err << "kpfpack: " << error << "\n";
    return 1;
  }
  if (!WriteOutputFile(host, positional[2], game, true, &error)) {
    err << "kpfpack: " << error << "\n";
    return 1;
  }
  out << "wrote " << positional[2] << "\n";
  // The player opens its window through the backend module beside it; the game program needs
  // the same module beside itself.
  namespace fs = std::filesystem;
  // For a bare file name parent_path() is empty, so the module is then looked for in the current
  // directory.
  const fs::path module = fs::path(positional[0]).parent_path() / kSdlModuleFileName;
  const fs::path module_out = fs::path(positional[2]).parent_path() / kSdlModuleFileName;
  std::error_code ec;
  // If player and output share a folder, both paths name the same file and the copy is skipped,
  // which avoids rewriting the module onto itself. A player with no module beside it is no error:
  // the command still returns 0.
  if (fs::exists(module, ec) && !fs::equivalent(module, module_out, ec)) {
    std::vector<uint8_t> module_bytes;
    if (!ReadRegularFile(module, &module_bytes, &error) ||
        !WriteOutputFile(host, module_out, module_bytes, true, &error)) {
      // The game program has already been written by now and stays in place, although the status
      // is 1.
      err << "kpfpack: cannot copy " << module.string() << " beside " << positional[2] << ": "
          << error << " (without it the game runs without a window)\n";
      return 1;
    }
    out << "copied " << kSdlModuleFileName << " (the window backend) beside it\n";
  }
  return 0;
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return Run(args, out, err, HostDurableFiles());
}

// `args` starts with the command, without the program name. The return value is the exit status
// described in the usage text.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        DurableFiles& files) {
  if (args.empty()) {
    err << kUsage;
    return 2;
  }
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    out << kUsage;
    return 0;
  }
  if (command == "--version") {
    out << "kpfpack 0.1.0 (pack format " << kEnginePackVersion << ")\n";
    return 0;
  }
  // The 1 is the index of the first argument after the command; build and update share one
  // function and differ in the flag.
  if (command == "build") return RunBuild(args, 1, false, out, err, files);
  if (command == "update") return RunBuild(args, 1, true, out, err, files);
  if (command == "image") return RunImage(args, out, err, files);
  if (command == "list") return RunListOrVerify(args, false, out, err);
  if (command == "verify") return RunListOrVerify(args, true, out, err);
  if (command == "embed") return RunEmbed(args, out, err, files);
  err << "kpfpack: unknown command " << command << "\n" << kUsage;
  return 2;
}

}  // namespace talven::kpfpack
