// Image packs: a header, frame offsets and stream lengths, then the scrambled streams.
#include <cstring>

#include "base/byte_reader.h"
#include "format/script_format.h"
#include "kpfpack.h"

namespace talven::kpfpack {

std::vector<uint8_t> WriteImagePack(const std::vector<ImageFrame>& frames, bool has_alpha,
                                    const int32_t values[3]) {
  const size_t n = frames.size();
  std::vector<uint8_t> out(32 + 12 * n, 0);
  std::memcpy(out.data(), "KXIMGPK", 8);  // 8 bytes the player does not read
  StoreU32(out.data() + 8, static_cast<uint32_t>(n));
  StoreU32(out.data() + 12, has_alpha ? 1u : 0u);
  for (int i = 0; i < 3; ++i) StoreU32(out.data() + 16 + 4 * i, static_cast<uint32_t>(values[i]));
  for (size_t i = 0; i < n; ++i) {
    StoreU32(out.data() + 32 + 4 * i, static_cast<uint32_t>(out.size()));
    StoreU32(out.data() + 32 + 4 * n + 4 * i, static_cast<uint32_t>(frames[i].colour.size()));
    const size_t alpha_size = has_alpha ? frames[i].alpha.size() : 0;
    StoreU32(out.data() + 32 + 8 * n + 4 * i, static_cast<uint32_t>(alpha_size));
    std::vector<uint8_t> colour = frames[i].colour;
    ScrambleImageStream(colour);
    out.insert(out.end(), colour.begin(), colour.end());
    if (has_alpha) {
      std::vector<uint8_t> alpha = frames[i].alpha;
      ScrambleImageStream(alpha);
      out.insert(out.end(), alpha.begin(), alpha.end());
    }
  }
  return out;
}

}  // namespace talven::kpfpack
