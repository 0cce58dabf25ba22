// artgen: draws the demo game's pictures and writes them into a folder.
//   artgen IMAGE_DIR FRAME_DIR
// IMAGE_DIR receives the backgrounds, characters, effect pictures and the message window as PNG;
// FRAME_DIR the fireflies' animation frames as JPEG files, which kpfpack turns into an image pack.
#include <cstdio>
#include <filesystem>
#include <string>

#include "pictures.h"

namespace {

constexpr int kFireflyFrames = 16;

bool Write(const artgen::Canvas& canvas, const std::filesystem::path& path, bool alpha) {
  std::string error;
  if (!canvas.WritePng(path, alpha, &error)) {
    std::fprintf(stderr, "artgen: %s\n", error.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: artgen IMAGE_DIR FRAME_DIR\n");
    return 2;
  }
  const std::filesystem::path images = argv[1];
  const std::filesystem::path frames = argv[2];
  std::error_code ec;
  std::filesystem::create_directories(images, ec);
  std::filesystem::create_directories(frames, ec);
  using namespace artgen;
  const bool ok = Write(SchoolAtSunset(), images / "bg_school.png", false) &&
                  Write(ParkAtNight(), images / "bg_park.png", false) &&
                  Write(SunsetHaze(), images / "fx_haze.png", false) &&
                  Write(NightTint(), images / "fx_night.png", false) &&
                  Write(IrisMask(), images / "mask_iris.png", false) &&
                  Write(MessageWindow(), images / "msg_window.png", true) &&
                  Write(TextArea(), images / "msg_text.png", true) &&
                  Write(Character(Aoi()), images / "chara_aoi.png", true) &&
                  Write(Character(Hina()), images / "chara_hina.png", true);
  if (!ok) return 1;
  for (int i = 0; i < kFireflyFrames; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "firefly%02d.jpg", i);
    std::string error;
    if (!FirefliesFrame(i, kFireflyFrames).WriteJpeg(frames / name, 88, false, &error)) {
      std::fprintf(stderr, "artgen: %s\n", error.c_str());
      return 1;
    }
  }
  return 0;
}
