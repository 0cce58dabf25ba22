// kxc: the compiler's side of the developer-mode handover, with the test acting as
// the engine on shared-memory objects of its own names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "kxc/compiler_link.h"

namespace {

namespace fs = std::filesystem;

// Reads a 32-bit number stored low byte first. The volatile pointer makes each poll read the
// shared memory again, and the cast keeps the shift of the top byte unsigned.
uint32_t Get32(const volatile uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Makes a fresh shared-memory object and returns its mapping, or nullptr. A leftover of the same
// name is unlinked first because O_EXCL refuses an existing one. The mapping outlives close(fd),
// so the caller ends it with munmap and shm_unlink.
uint8_t* Create(const std::string& name, size_t size) {
  shm_unlink(name.c_str());
  int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return nullptr;
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) return nullptr;
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

TEST(KxcLink, HandsOverEveryFileAndTheProjectFolder) {
  fs::path dir = fs::temp_directory_path() / ("kxc_link_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "project.kxp") << "title = \"link\"\nscript = main.kxs\n";
  std::ofstream(dir / "main.kxs") << "label SYSTEM_START\nquit\n";
  kxc::LinkNames names;
  // The process id in the names keeps test processes running at the same time off each other's
  // objects.
  names.control = "/kxc_test_ctl_" + std::to_string(::getpid());
  names.data = "/kxc_test_dat_" + std::to_string(::getpid());
  uint8_t* c = Create(names.control, 512);
  ASSERT_NE(c, nullptr);
  std::memset(c, 0, 512);
  // 473 is 0x1D9, so the two bytes written are 0xD9 and 0x01.
  c[128] = 473 & 0xFF;
  c[129] = 473 >> 8;
  std::strcpy(reinterpret_cast<char*>(c + 132), dir.string().c_str());
  std::string diag;
  int result = -1;
  std::thread compiler([&] { result = kxc::RunCompilerLink(names, &diag, 10000); });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Get32(c) != 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(Get32(c), 1u) << diag;
  uint32_t count = Get32(c + 16), size = Get32(c + 20);
  EXPECT_EQ(count, 8u);
  // The data object can only be made now, once the compiler has published its size, and it must
  // exist before the ready byte is set. The fallback of 16 is there because mmap refuses a length
  // of 0.
  uint8_t* d = Create(names.data, size ? size : 16);
  ASSERT_NE(d, nullptr);
  c[4] = 1;  // ready
  // The thread writes result and diag by reference, so both are read only after the join.
  compiler.join();
  EXPECT_EQ(result, 0) << diag;
  EXPECT_EQ(Get32(c + 12), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(c + 132)), dir.string());
  std::map<std::string, uint32_t> got;
  size_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t l = Get32(d + at);
    std::string name(reinterpret_cast<char*>(d + at + 4));
    EXPECT_EQ(name.size() + 1, l);
    uint32_t s = Get32(d + at + 4 + l);
    got[name] = s;
    // A record is a 4-byte name length that counts the terminator, the name, a 4-byte file size
    // and the bytes. For "kxbin\\kxc.kbn" the length is 14, so its size field is at at + 18 and
    // its bytes begin at at + 22.
    at += 8 + l + s;
  }
  EXPECT_EQ(at, size);
  EXPECT_TRUE(got.count("kxbin\\kxc.kbn"));
  EXPECT_TRUE(got.count("kxbin\\kxt00000.kbn"));
  munmap(c, 512);
  munmap(d, size);
  shm_unlink(names.control.c_str());
  shm_unlink(names.data.c_str());
  fs::remove_all(dir);
}

TEST(KxcLink, CompileErrorsNeverSetDone) {
  fs::path dir = fs::temp_directory_path() / ("kxc_link_bad_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "project.kxp") << "script = main.kxs\n";
  std::ofstream(dir / "main.kxs") << "label SYSTEM_START\nnot_a_command\n";
  kxc::LinkNames names;
  names.control = "/kxc_test_ctl2_" + std::to_string(::getpid());
  names.data = "/kxc_test_dat2_" + std::to_string(::getpid());
  uint8_t* c = Create(names.control, 512);
  ASSERT_NE(c, nullptr);
  std::memset(c, 0, 512);
  std::strcpy(reinterpret_cast<char*>(c + 132), dir.string().c_str());
  std::string diag;
  // This runs on the test's own thread: a failed compile returns without waiting for an answer, so
  // no data object is made.
  EXPECT_EQ(kxc::RunCompilerLink(names, &diag, 1000), 1);
  EXPECT_EQ(Get32(c), 0u);
  EXPECT_NE(diag.find("main.kxs:2:1: error"), std::string::npos);
  munmap(c, 512);
  shm_unlink(names.control.c_str());
  fs::remove_all(dir);
}

}  // namespace
