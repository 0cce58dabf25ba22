// Helpers of the layer tests: a reporter that records, a tree with started workers, and the pixel
// arithmetic of composition written out from its formulas, one pixel at a time, so expected images
// never come from the code under test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/report.h"
#include "core/worker_set.h"
#include "graphics/blend/blend_kernels.h"
#include "graphics/layers/compose.h"
#include "graphics/layers/layer_tree.h"
#include "graphics/layers/row_jobs.h"

namespace talven::test {

struct RecordedReport {
  int code = 0;
  std::vector<std::string> args;  // texts as they are, numbers in decimal
  bool stop = false;              // fatal
};

class RecordingReporter : public Reporter {
 public:
  using Reporter::Report;
  int Report(int code, bool stop, bool located, std::span<const ReportArg> args) override {
    (void)located;
    RecordedReport r{code, {}, stop};
    for (const ReportArg& a : args) {
      r.args.push_back(a.kind == ReportArg::Kind::kText ? std::string(a.text)
                                                        : std::to_string(a.number));
    }
    reports.push_back(r);
    return stop ? -1 : 0;
  }
  void MessageBox(std::string_view caption, std::string_view text) override {
    boxes.push_back(std::string(caption) + "|" + std::string(text));
  }
  std::vector<RecordedReport> reports;
  std::vector<std::string> boxes;
};

// A tree whose "W0" is width x height, composed by two started workers (or as many as asked;
// none runs everything on the calling thread).
class LayerScene {
 public:
  LayerScene(int32_t width, int32_t height, int worker_count = 2) {
    EnsurePixelOps();
    if (worker_count > 0) workers.Start(worker_count, &RunGraphicsWorkerJob);
    EXPECT_EQ(tree.Init(width, height), 0);
  }
  ~LayerScene() { workers.Stop(); }

  LayerRecord& w0() { return *tree.main_screen()->record; }

  // An image layer at (x, y) of w x h whose pixels come from `pixel(i, j)`.
  template <typename PixelFn>
  LayerNode* Image(std::string_view path, int64_t order, int64_t x, int64_t y, int32_t w, int32_t h,
                   PixelFn pixel) {
    LayerNode* node = tree.CreateImage(path, order);
    EXPECT_NE(node, nullptr);
    LayerRecord& r = *node->record;
    EXPECT_EQ(AllocateLayerPixels(reporter, r, w, h, kOpaqueBlack, node->name), 0);
    r.x = x;
    r.y = y;
    for (int32_t j = 0; j < h; ++j) {
      for (int32_t i = 0; i < w; ++i) {
        const uint32_t p = pixel(i, j);
        uint8_t* out = r.Row(j) + i * 4;
        for (int c = 0; c < 4; ++c) out[c] = static_cast<uint8_t>(p >> (8 * c));
      }
    }
    InvalidateArea(*node);
    return node;
  }

  int ComposeW0() { return Compose(tree, workers, *tree.main_screen(), false); }

  RecordingReporter reporter;
  LayerTree tree{reporter};
  WorkerSet workers;
};

// ---- The arithmetic, from its definitions ------------------------------------------------------

inline int Clamp255(int v) {
  return v < 0 ? 0 : (v > 255 ? 255 : v);
}

inline int SoftLightT1(int d) {
  return static_cast<int>(16384.0 - std::sqrt(256.0 - d));
}
inline int SoftLightT2(int d) {
  return static_cast<int>(16384.0 - (768.0 - 8.0 * d) * std::sqrt(256.0 - d));
}

// F(s, d) of one channel for a mode.
inline int ModeF(int mode, int s, int d) {
  switch (mode) {
    case 0:
      return s;
    case 1:
      return std::min(255, s + d);
    case 2:
      return std::max(0, s - d);
    case 3:
      return s * d / 255;
    case 4:
      return d == 0 ? (s == 0 ? 0 : 255) : std::min(255, 255 * s / d);
    case 5:
      return s + d - s * d / 255;
    case 6:
      return std::max(s, d);
    case 7:
      return std::min(s, d);
    case 8:
      return std::abs(s - d);
    case 9:
      return s + d - 2 * (s * d / 255);
    case 10:
      if (d < 128) return 2 * s * d / 255;
      if (d == 128) return s;
      return s * (512 - 2 * d) / 255 + 2 * d - 257;
    case 11:
      return std::min(255, 256 * d / (256 - s));
    case 12:
      return std::max(0, 255 - 256 * (255 - d) / (s + 1));
    case 13:
      return Clamp255(s + d - 255);
    case 14:
      if (s < 128) return 2 * s * d / 255;
      if (s == 128) return d;
      return d * (512 - 2 * s) / 255 + 2 * s - 257;
    case 15:
      if (s < 128) return Clamp255(d + (((s - 128) * SoftLightT1(d)) >> 15));
      if (d <= 32) return Clamp255(d + (((s - 128) * SoftLightT2(d)) >> 15));
      return Clamp255(d + (((s - 128) * SoftLightT1(d)) >> 16));
    case 16:
      if (s == 0) return 0;
      if (s < 128) return std::max(0, (510 * s - 65025 + 255 * d) / (2 * s));
      if (s < 255) return std::min(255, 255 * d / (510 - 2 * s));
      return 255;
    case 17:
      return Clamp255(2 * s + d - 256);
    case 18:
      return s < 128 ? std::min(d, 2 * s) : std::max(d, 2 * s - 255);
  }
  return d;
}

// The mask weight of mask value m.
inline int MaskWeight(int m, int level, int vagueness, int opacity) {
  int w;
  if (vagueness == 256) {
    w = m >= 256 - level ? 256 : 0;
  } else {
    const int base = (vagueness / 2) * level + level - 128 * vagueness;
    w = std::min(255, ((m * vagueness) >> 1) + base) + 1;
  }
  return (w * opacity) >> 8;
}

// One pixel of a child blended onto a destination pixel. `mask_m` < 0: no mask.
inline void BlendPixel(uint8_t* d, const uint8_t* s, int mode, int opacity, bool has_alpha,
                       int mask_m, int level, int vagueness) {
  const int sa = s[3];
  if (mask_m >= 0) {
    const int w = MaskWeight(mask_m, level, vagueness, opacity);
    if (w <= 1) return;
    for (int c = 0; c < 3; ++c) {
      const int f = ModeF(mode, s[c], d[c]);
      if (!has_alpha) {
        d[c] = static_cast<uint8_t>(d[c] + (((f - d[c]) * w) >> 8));
      } else {
        const int ww = mode == 0 ? w * sa : w * (sa + 1);
        d[c] = static_cast<uint8_t>(d[c] + (((f - d[c]) * ww) >> 16));
      }
    }
    return;
  }
  if (!has_alpha) {
    for (int c = 0; c < 4; ++c) {
      const int f = ModeF(mode, s[c], d[c]);
      if (opacity >= 256) {
        d[c] = static_cast<uint8_t>(f);
      } else if (mode == 8) {
        d[c] = static_cast<uint8_t>(d[c] + opacity * (f - d[c]) / 256);
      } else {
        d[c] = static_cast<uint8_t>(d[c] + ((opacity * (f - d[c])) >> 8));
      }
    }
    return;
  }
  const int w = opacity >= 256 ? sa + 1 : (opacity * sa + opacity) >> 8;
  for (int c = 0; c < 3; ++c) {
    const int f = ModeF(mode, s[c], d[c]);
    d[c] = static_cast<uint8_t>(d[c] + (((f - d[c]) * w) >> 8));
  }
}

// Compares two images of w x h, reporting the first differing pixel.
inline ::testing::AssertionResult SameImage(const uint8_t* actual, const uint8_t* expected,
                                            int32_t w, int32_t h) {
  for (int32_t j = 0; j < h; ++j) {
    for (int32_t i = 0; i < w; ++i) {
      const size_t at = (static_cast<size_t>(j) * w + i) * 4;
      for (int c = 0; c < 4; ++c) {
        if (actual[at + c] != expected[at + c]) {
          return ::testing::AssertionFailure()
                 << "pixel (" << i << ", " << j << ") byte " << c << ": got " << int{actual[at + c]}
                 << ", expected " << int{expected[at + c]};
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace talven::test
