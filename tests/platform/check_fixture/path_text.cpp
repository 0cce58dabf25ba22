// A library that only works on the text of paths: the platform-call check lets it pass.
#include <filesystem>
#include <string>

namespace check_fixture {

namespace fs = std::filesystem;

std::string PathText(const fs::path& folder, const std::string& name) {
  const fs::path joined = (folder / name).lexically_normal();
  return joined.parent_path().string() + "|" + joined.filename().string() + "|" +
         joined.extension().string() + "|" + (joined.is_absolute() ? "abs" : "rel");
}

}  // namespace check_fixture
