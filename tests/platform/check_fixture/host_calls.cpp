// A library that asks the host through std::filesystem: the platform-call check must refuse it
// and name each of these calls.
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace check_fixture {

namespace fs = std::filesystem;

int64_t AskTheHost(const fs::path& path) {
  std::error_code ec;
  int64_t n = 0;
  for (auto it = fs::directory_iterator(path, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    ++n;
  }
  n += fs::is_directory(path, ec) ? 1 : 0;  // status
  n += static_cast<int64_t>(fs::file_size(path, ec));
  n += static_cast<int64_t>(fs::current_path(ec).native().size());
  n += static_cast<int64_t>(fs::weakly_canonical(path, ec).native().size());
  n += static_cast<int64_t>(fs::canonical(path, ec).native().size());
  n += static_cast<int64_t>(fs::absolute(path, ec).native().size());
  n += fs::create_directory(path / "new", ec) ? 1 : 0;
  n += fs::remove(path / "old", ec) ? 1 : 0;
  fs::rename(path / "a", path / "b", ec);
  return n;
}

}  // namespace check_fixture
