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

#ifndef TALVEN_FUZZ_SOUND_KIND
#define TALVEN_FUZZ_SOUND_KIND 2
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace talven;
  static Mixer mixer;
  StreamContext ctx;
  ctx.mixer = &mixer;
  ctx.load_file = [data, size](std::string_view, std::vector<uint8_t>* out) {
    out->assign(data, data + size);
    return 0;
  };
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
