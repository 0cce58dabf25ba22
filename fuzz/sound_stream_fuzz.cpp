// Fuzz target for sound files: the bytes are a WAV file (TALVEN_FUZZ_SOUND_KIND 2) or an Ogg
// Vorbis file (1), loaded, opened and streamed the way the sound thread does it: start
// positioned, several halves refilled through two passes and a loop start, a restart at a
// position near the end. Any error code is fine; a crash, a hang or a sanitizer report is not.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sound/mixer.h"
#include "sound/private/sound_stream.h"
#include "sound/sound_record.h"
#include "sound/sound_services.h"

#ifndef TALVEN_FUZZ_SOUND_KIND
#define TALVEN_FUZZ_SOUND_KIND 2
#endif

namespace {

// Every file the stream asks for is the fuzzer's input.
struct InputFiles final : talven::SoundServices {
  const uint8_t* data = nullptr;
  size_t size = 0;
  int LoadFile(std::string_view /*name*/, std::vector<uint8_t>* out) override {
    out->assign(data, data + size);
    return 0;
  }
  void MessageBox(std::string_view /*caption*/, std::string_view /*text*/) override {}
  void ReportRingFull() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace talven;
  static Mixer mixer;
  InputFiles files;
  files.data = data;
  files.size = size;
  StreamContext ctx;
  ctx.mixer = &mixer;
  ctx.services = &files;
  SoundRecord r;
  r.kind = static_cast<SoundKind>(TALVEN_FUZZ_SOUND_KIND);
  r.file_name = "fuzz";
  if (SoundLoad(ctx, r, false) == 0) {
    r.loops_left = 2;
    r.loop_start_ms = static_cast<int32_t>(r.length_ms / 3);
    r.start_ms = -20;
    if (SoundStartPlaying(ctx, r) == 0) {
      for (int i = 0; i < 4 && SoundRefill(ctx, r) == 0; ++i) {
      }
    }
    SoundRelease(ctx, r, true);
    if (SoundOpen(ctx, r) == 0) {
      r.start_ms = static_cast<int32_t>(r.length_ms);  // at the end: 10 ms before it
      if (SoundStartPlaying(ctx, r) == 0) SoundRefill(ctx, r);
    }
  }
  SoundRelease(ctx, r, false);
  mixer.Collect();
  return 0;
}
