// The GPU side of presentation: a device that takes the composed screen as a texture of
// power-of-two size and draws it as one quad through a pixel program that scales it, with the
// sharpened bilinear filter (level 2) or the bicubic filter (level 3).
//
// A backend that can present through the GPU makes one for its main window
// (Platform::CreateGpuPresenter); the headless backend has none, and the engine draws through the
// CPU. Everything here runs on the thread that runs frames.
#pragma once

#include <cstdint>
#include <string>

#include "base/pixel_view.h"

namespace talven {

// The screen quad in the drawable's pixels (origin top-left). It carries the whole texture, so
// only its screen-sized part lands on the drawable.
struct GpuQuad {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
};

struct GpuFrame {
  PixelView screen;  // the composed screen, placed at the texture's top-left corner
  // The part of the screen that changed since the last upload (inclusive pixel coordinates);
  // only these rows and columns go to the texture.
  int32_t update_x1 = 0;
  int32_t update_y1 = 0;
  int32_t update_x2 = -1;
  int32_t update_y2 = -1;
  GpuQuad quad;
  int32_t target_width = 0;  // the drawable's size: the back buffer to clear and draw into
  int32_t target_height = 0;
  bool draw = true;  // false: upload only (a movie occupies the window)
};

enum class GpuStatus : uint8_t {
  kOk,
  kTextureFailed,  // the texture could not be made
  kSurfaceFailed,  // the staging memory for uploads could not be made
  kUploadFailed,   // the screen could not be copied to the texture
  kDrawFailed,     // the quad could not be drawn
};

class GpuPresenter {
 public:
  virtual ~GpuPresenter() = default;
  // Creates the context objects and the pixel program of `level` (2 or 3). 0, or non-zero with
  // `failure` holding what failed (a message box text of the engine, Shift-JIS, or empty).
  virtual int Init(int level, std::string* failure) = 0;
  // Makes the texture and the staging memory of texture_width x texture_height (powers of two).
  virtual GpuStatus CreateTexture(int32_t texture_width, int32_t texture_height) = 0;
  // Whether the device was lost and may be rebuilt now.
  virtual bool NeedsReset() = 0;
  // Releases every object and creates them again (Init's level). 0 or non-zero.
  virtual int Reset() = 0;
  // Uploads the changed part of the screen and, when `frame.draw`, draws and shows it.
  virtual GpuStatus Present(const GpuFrame& frame) = 0;
  virtual void Release() = 0;
};

}  // namespace talven
