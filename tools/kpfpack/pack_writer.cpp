// Writing .kpf packs and collecting their input files.
#include <zlib.h>

#include <algorithm>
#include <iterator>
#include <sstream>
#include <unordered_map>

#include <cstring>

#include "base/byte_reader.h"
#include "base/checksum.h"
#include "base/sjis.h"
#include "kpfpack.h"
#include "platform/text_codec.h"
#include "storage/pack_format.h"
#include "storage/resource_loader.h"

namespace talven::kpfpack {

// Checks the name one part at a time and returns the reason it is refused, or an empty string when
// it can be used, so callers test the result with empty(). The length limit counts bytes, not
// characters.
std::string PackNameProblem(std::string_view name) {
  if (name.empty() || name.size() > kMaxPackNameBytes) {
    return "a name must be 1 to " + std::to_string(kMaxPackNameBytes) + " bytes long (" +
           std::to_string(name.size()) + " here)";
  }
  // ':' is 0x3A, below the range of Shift-JIS second bytes, so a name that starts with a
  // double-byte character cannot trip this test.
  if (name.size() >= 2 && name[1] == ':') return "a name must be relative (no drive)";
  size_t start = 0;
  for (;;) {
    size_t end = start;
    // Split at "\" bytes that are not the second byte of a double-byte character.
    while (end < name.size() && name[end] != '\\') end += SjisCharLength(name, end);
    const std::string_view part = name.substr(start, end - start);
    // An empty part covers a leading, a doubled and a trailing "\". For "a\" the second round
    // starts at 2, which is also the size, so the part is empty and the name is refused.
    if (part.empty()) return "a name must be relative, without empty parts";
    if (part == "." || part == "..") return "a name must not contain \".\" or \"..\" parts";
    if (end >= name.size()) return "";
    start = end + 1;
  }
}

// Stops at the first problem and writes *error only when it returns false. WritePack does not
// repeat the version, count, path or duplicate checks, so this has to run before it.
bool CheckPackInputs(const std::vector<InputFile>& files, const PackOptions& options,
                     std::string* error) {
  if (options.version < kMinPackVersion || options.version > kEnginePackVersion) {
    *error = "pack version " + std::to_string(options.version) + " is not one the player reads (" +
             std::to_string(kMinPackVersion) + " to " + std::to_string(kEnginePackVersion) + ")";
    return false;
  }
  if (files.size() > static_cast<size_t>(kMaxPackEntries)) {
    *error = std::to_string(files.size()) + " files: the player reads at most " +
             std::to_string(kMaxPackEntries) + " files in all its packs together";
    return false;
  }
  std::unordered_map<std::string, size_t> seen;  // name in lower case -> first file
  for (size_t i = 0; i < files.size(); ++i) {
    const InputFile& file = files[i];
    if (const std::string problem = PackNameProblem(file.name); !problem.empty()) {
      *error = problem + ": " + Cp932ToUtf8(file.name);
      return false;
    }
    if (file.bytes.size() > kMaxPackEntryBytes) {
      *error = Cp932ToUtf8(file.name) + " is " + std::to_string(file.bytes.size()) +
               " bytes: the player reads files of at most " + std::to_string(kMaxPackEntryBytes) +
               " bytes";
      return false;
    }
    // Names that differ only in ASCII case count as the same: "Bg\A.png" collides with "bg\a.png".
    // Only this copy is folded. The map keeps the index of the first file, so the message can show
    // both names as they were given.
    std::string folded = file.name;
    SjisLowerAscii(folded);
    if (auto [first, added] = seen.try_emplace(folded, i); !added) {
      *error = "two files would have the same name in the pack: " +
               Cp932ToUtf8(files[first->second].name) + " and " + Cp932ToUtf8(file.name);
      return false;
    }
  }
  return true;
}

// Works in two passes because the first data offset depends on the size of the whole index. The
// first pass compresses each file and sums the index, the second lays out offsets and writes. *out
// is a finished pack only when the result is true; the size check in the second pass can fail
// after index entries were appended.
bool WritePack(const std::vector<InputFile>& files, const PackOptions& options,
               std::vector<uint8_t>* out, std::string* error) {
  struct Prepared {
    uint8_t compression = 0;
    std::vector<uint8_t> stored;
    uint32_t expanded = 0;
  };
  std::vector<Prepared> prepared(files.size());
  uint64_t index_size = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const InputFile& file = files[i];
    if (file.name.empty() || file.name.size() > kMaxPackNameBytes) {
      *error = "name length must be 1 to " + std::to_string(kMaxPackNameBytes) +
               " bytes: " + Cp932ToUtf8(file.name);
      return false;
    }
    if (file.bytes.size() > kMaxPackBytes) {
      *error = "file too large: " + Cp932ToUtf8(file.name);
      return false;
    }
    // This sum has to equal the bytes AppendPackIndexEntry adds for the same name, since the
    // header and each data offset are computed from it.
    index_size += kPackEntryFixedSize + file.name.size();
    Prepared& p = prepared[i];
    p.expanded = static_cast<uint32_t>(file.bytes.size());
    bool compress = options.compression != Compression::kStore;
    if (compress) {
      // compressBound gives the worst case, so compress2 has room even for data that does not
      // shrink. len goes in as the capacity and comes back as the real size, which the later
      // resize trims to.
      uLongf len = compressBound(static_cast<uLong>(file.bytes.size()));
      p.stored.resize(len);
      if (compress2(p.stored.data(), &len, file.bytes.data(), file.bytes.size(), options.level) !=
          Z_OK) {
        *error = "zlib failed on " + Cp932ToUtf8(file.name);
        return false;
      }
      p.stored.resize(len);
      // Automatic mode keeps the zlib form only when it is strictly smaller: 100 bytes that
      // deflate to 100 are stored raw. A forced mode keeps the zlib form even when it is larger.
      if (options.compression == Compression::kAuto && len >= file.bytes.size()) compress = false;
    }
    if (compress) {
      p.compression = 1;
    } else {
      p.compression = 0;
      p.stored = file.bytes;
    }
  }
  out->assign(kPackHeaderSize, 0);
  std::memcpy(out->data(), kPackMagic, 4);
  StoreU32(out->data() + 4, static_cast<uint32_t>(options.version));
  StoreU32(out->data() + 8, static_cast<uint32_t>(files.size()));
  StoreU32(out->data() + 12, static_cast<uint32_t>(index_size));
  std::vector<std::vector<uint8_t>> recovery(files.size());
  // Data begins right after the index. The sum is kept in 64 bits so that the limit test below
  // sees the true size before the offset is narrowed to 32 bits.
  uint64_t offset = kPackHeaderSize + index_size;
  for (size_t i = 0; i < files.size(); ++i) {
    const Prepared& p = prepared[i];
    recovery[i] = BuildRecoveryRecord(p.stored, options.recovery);
    if (offset + p.stored.size() + recovery[i].size() > kMaxPackBytes) {
      *error = "the pack would be larger than " + std::to_string(kMaxPackBytes) +
               " bytes (its offsets are 32-bit)";
      return false;
    }
    // The checksum and the stored size cover the bytes as they lie in the pack, after compression
    // and without the recovery record. Only the expanded size describes the original file.
    AppendPackIndexEntry(files[i].name, FileTypeFromName(files[i].name), p.compression, p.expanded,
                         static_cast<uint32_t>(p.stored.size()), static_cast<uint32_t>(offset),
                         Adler32(1, p.stored.data(), p.stored.size()), out);
    offset += p.stored.size() + recovery[i].size();
  }
  out->reserve(offset);
  // The order here must match the offset loop above: each file's stored bytes, then its recovery
  // record, in index order.
  for (size_t i = 0; i < files.size(); ++i) {
    out->insert(out->end(), prepared[i].stored.begin(), prepared[i].stored.end());
    out->insert(out->end(), recovery[i].begin(), recovery[i].end());
  }
  return true;
}

// Turns a relative host path into a pack name, for example "Img/Bg.png" into "img\bg.png" unless
// keep_case is set. Lower-casing comes after the conversion because SjisLowerAscii works on
// Shift-JIS bytes. *name is untouched on failure.
bool GameNameOf(const std::filesystem::path& relative, bool keep_case, std::string* name) {
  std::string joined;
  for (const auto& part : relative) {
    if (!joined.empty()) joined.push_back('\\');
    joined += part.native();
  }
  std::string cp932;
  if (!Utf8ToCp932(joined, cp932)) return false;
  if (!keep_case) SjisLowerAscii(cp932);
  *name = std::move(cp932);
  return true;
}

// Converts the names of the whole folder before it reads a file, so a name without a Shift-JIS
// form fails early. Files are appended to what *files already holds.
bool CollectFolder(const std::filesystem::path& folder, bool keep_case,
                   std::vector<InputFile>* files, std::vector<std::string>* warnings,
                   std::string* error) {
  std::vector<std::filesystem::path> paths;
  if (!ListFolderFiles(folder, true, &paths, warnings, error)) return false;
  std::vector<std::pair<std::string, std::filesystem::path>> found;
  for (auto& path : paths) {
    std::string name;
    const auto relative = path.lexically_relative(folder);
    if (!GameNameOf(relative, keep_case, &name)) {
      *error = "no Shift-JIS form for the name " + relative.string();
      return false;
    }
    found.emplace_back(std::move(name), std::move(path));
  }
  // Sorting by converted name makes the pack order independent of the order in which the folder
  // was listed.
  std::sort(found.begin(), found.end());
  for (auto& [name, path] : found) {
    InputFile file;
    file.name = std::move(name);
    if (!ReadRegularFile(path, &file.bytes, error)) return false;
    files->push_back(std::move(file));
  }
  return true;
}

// Each line is a host path, optionally followed by a tab and the name to use in the pack. Blank
// lines and lines starting with '#' are skipped but still counted, so errors give the real line
// number.
bool CollectList(const std::filesystem::path& list_file, bool keep_case,
                 std::vector<InputFile>* files, std::string* error) {
  std::vector<uint8_t> list_bytes;
  if (!ReadRegularFile(list_file, &list_bytes, error)) return false;
  std::istringstream in(std::string(list_bytes.begin(), list_bytes.end()));
  const std::filesystem::path base = list_file.parent_path();
  std::string line;
  int line_number = 0;
  while (std::getline(in, line)) {
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::string host = line;
    std::string name;
    if (const size_t tab = line.find('\t'); tab != std::string::npos) {
      host = line.substr(0, tab);
      std::string given = line.substr(tab + 1);
      std::replace(given.begin(), given.end(), '/', '\\');
      if (!Utf8ToCp932(given, name)) {
        *error = list_file.string() + ":" + std::to_string(line_number) + ": bad name";
        return false;
      }
      if (!keep_case) SjisLowerAscii(name);
    } else if (!GameNameOf(std::filesystem::path(host).lexically_normal(), keep_case, &name)) {
      *error = list_file.string() + ":" + std::to_string(line_number) + ": bad name";
      return false;
    }
    // A relative host path is taken from the list file's folder, not the working directory. The
    // pack name was made from the path as written, so that folder does not show up in it.
    std::filesystem::path path(host);
    if (path.is_relative()) path = base / path;
    InputFile file;
    file.name = std::move(name);
    std::string read_error;
    if (!ReadRegularFile(path, &file.bytes, &read_error)) {
      *error = list_file.string() + ":" + std::to_string(line_number) + ": " + read_error;
      return false;
    }
    files->push_back(std::move(file));
  }
  return true;
}

}  // namespace talven::kpfpack
