// Developer-mode handover, the compiler's side (see compiler_link.h).
#include "compiler_link.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "kxc/kxc.h"
#include "platform/file_io.h"

namespace kxc {
namespace {

constexpr size_t kControlSize = 512;
// The folder field runs from here to the end of the block: 512 - 132 = 380 bytes, including the
// closing zero.
constexpr size_t kFolderOffset = 132;

// Reads the value low byte first whatever the host's byte order. The volatile access makes each
// call look at the shared memory again, which the polling loop depends on.
uint32_t Get32(const volatile uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void Put32(volatile uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Owns one shared-memory mapping and unmaps it on destruction. Call Open once per object, since it
// overwrites the stored pointer.
class Mapping {
 public:
  ~Mapping() {
    if (ptr_) munmap(ptr_, size_);
  }
  bool Open(const std::string& name, size_t size) {
    // There is no O_CREAT, so this fails unless the object already exists: the engine creates both
    // blocks and the compiler only attaches to them.
    int fd = shm_open(name.c_str(), O_RDWR, 0);
    if (fd < 0) return false;
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // A mapping stays valid after its descriptor is closed, so the descriptor can go at once on
    // both the success and the failure path.
    close(fd);
    if (p == MAP_FAILED) return false;
    ptr_ = static_cast<uint8_t*>(p);
    size_ = size;
    return true;
  }
  volatile uint8_t* data() { return ptr_; }

 private:
  uint8_t* ptr_ = nullptr;
  size_t size_ = 0;
};

// Takes the first source that gives a path: a non-empty TALVEN_PROJECT, then the first line of
// kxc_project.txt, then the engine folder itself. Whether the path exists is left to the caller.
std::filesystem::path FindProject(const std::filesystem::path& engine) {
  if (const char* env = std::getenv("TALVEN_PROJECT"); env && *env) return env;
  std::ifstream f(engine / "system" / "KXCom" / "kxc_project.txt");
  std::string line;
  if (f && std::getline(f, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) {
      std::filesystem::path p(line);
      // A relative line counts from the engine folder, not the current one: "game" under
      // /opt/engine gives /opt/engine/game.
      return p.is_absolute() ? p : engine / p;
    }
  }
  return engine;
}

}  // namespace

// Returns 0 once the files are copied over, 1 when the project fails to load or compile or its
// folder path is too long, and 2 when shared memory cannot be opened or the engine does not answer
// in time.
int RunCompilerLink(const LinkNames& names, std::string* diagnostics, int timeout_ms) {
  Mapping control;
  if (!control.Open(names.control, kControlSize)) {
    if (diagnostics)
      *diagnostics += "kxc: error: cannot open the engine's shared memory " + names.control + "\n";
    return 2;
  }
  volatile uint8_t* c = control.data();
  std::string engine;
  // The engine's folder must be read now, because the same field is overwritten with the project
  // folder further down. The bound stops the read at the end of the block even without a closing
  // zero.
  for (size_t i = kFolderOffset; i < kControlSize && c[i] != 0; ++i)
    engine += static_cast<char>(c[i]);
  std::filesystem::path engine_dir =
      engine.empty() ? std::filesystem::current_path() : std::filesystem::path(engine);
  std::filesystem::path project = FindProject(engine_dir);

  GameSource src;
  int errors = LoadProject(project, &src, diagnostics);
  CompiledFiles files;
  if (errors == 0) errors = CompileToMemory(src, &files, diagnostics);
  if (errors) return 1;  // done is never set: the engine ends start-up without a message

  // The data block: per file u32 L (name length with its zero byte), name, u32 S, contents.
  std::vector<uint8_t> data;
  for (const auto& [name, bytes] : files) {
    // For a file "a.bin" the stored name is 11 characters, so L is 12 with the zero byte; with 100
    // bytes of contents the record takes 4 + 12 + 4 + 100 = 120 bytes.
    std::string full = "kxbin\\" + name;
    uint32_t l = static_cast<uint32_t>(full.size() + 1), s = static_cast<uint32_t>(bytes.size());
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(l >> (8 * i)));
    data.insert(data.end(), full.begin(), full.end());
    data.push_back(0);
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(s >> (8 * i)));
    data.insert(data.end(), bytes.begin(), bytes.end());
  }
  std::error_code ec;
  // The project may be given as a file, in which case its parent folder is handed over.
  std::string folder =
      std::filesystem::absolute(
          std::filesystem::is_directory(project, ec) ? project : project.parent_path(), ec)
          .lexically_normal()
          .string();
  // At most 379 bytes fit, leaving one for the closing zero. The test comes before the first
  // write, so a refusal leaves the control block untouched.
  if (folder.size() >= kControlSize - kFolderOffset) {
    if (diagnostics)
      *diagnostics += "kxc: error: the project folder path is too long for the handover block\n";
    return 1;
  }
  Put32(c + 12, 1);
  Put32(c + 16, static_cast<uint32_t>(files.size()));
  Put32(c + 20, static_cast<uint32_t>(data.size()));
  // Fills the whole field, so nothing of a longer engine path remains behind the new one.
  for (size_t i = 0; i < kControlSize - kFolderOffset; ++i)
    c[kFolderOffset + i] = i < folder.size() ? static_cast<uint8_t>(folder[i]) : 0;
  // Stored last, when the file count, the data size and the folder are already in place.
  Put32(c + 0, 1);  // done

  // A steady clock keeps the timeout right even if the system time is changed during the wait.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Get32(c + 4) != 1) {
    if (std::chrono::steady_clock::now() > deadline) {
      if (diagnostics)
        *diagnostics += "kxc: error: the engine did not create the data block in time\n";
      return 2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Mapping block;
  // A mapping of length zero fails, so an empty data block is still opened with 16 bytes.
  size_t size = data.empty() ? 16 : data.size();
  if (!block.Open(names.data, size)) {
    if (diagnostics)
      *diagnostics += "kxc: error: cannot open the engine's shared memory " + names.data + "\n";
    return 2;
  }
  for (size_t i = 0; i < data.size(); ++i) block.data()[i] = data[i];
  return 0;
}

int InstallDevCompiler(const std::filesystem::path& self, const std::filesystem::path& project_dir,
                       const std::filesystem::path& engine_dir, std::string* diagnostics) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path dir = engine_dir / "system" / "KXCom";
  fs::create_directories(dir, ec);
  // Both files replace earlier ones durably: a failure leaves the installed compiler as it was.
  std::vector<uint8_t> program;
  std::string error;
  // Each step runs only if the one before it succeeded, and error keeps the reason of the step
  // that failed for the message at the end.
  if (ec) {
    error = ec.message();
  } else if (talven::ReadWholeFile(self, UINT32_MAX, &program) != talven::WholeFileResult::kOk) {
    error = "cannot read " + self.string();
  } else if (talven::WriteFileReplacing(dir / "KXCom", program, &error)) {
    ::chmod((dir / "KXCom").c_str(), 0755);
    // Stored as an absolute path, so FindProject uses it unchanged wherever the engine folder is.
    // Its getline drops the newline.
    const std::string project = fs::absolute(project_dir, ec).lexically_normal().string() + "\n";
    if (talven::WriteFileReplacing(
            dir / "kxc_project.txt",
            std::span(reinterpret_cast<const uint8_t*>(project.data()), project.size()), &error)) {
      return 0;
    }
  }
  if (diagnostics)
    *diagnostics += "kxc: error: cannot install into " + dir.string() + ": " + error + "\n";
  return 1;
}

}  // namespace kxc
