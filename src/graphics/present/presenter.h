// Presentation: each window's composed screen group is put on the window, through the GPU (the
// main window, when a GPU presenter exists and the drawing mode asks for it) or through the CPU
// with the engine's own scaling. A window with nothing to show is painted black once.
//
// When the GPU path cannot be set up or fails, the user is told and drawing goes on through the
// CPU until the program ends.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/report.h"
#include "core/window_geometry.h"
#include "core/worker_set.h"
#include "graphics/layers/layer_record.h"
#include "graphics/present/scale.h"
#include "platform/gpu_presenter.h"
#include "platform/window.h"

namespace talven {

// The drawing mode: 3 GPU bicubic, 2 GPU sharpened bilinear, 1 CPU bilinear, 0 CPU without the
// engine's own filter.
enum class PresentLevel : uint8_t {
  kCpuPlain = 0,
  kCpuBilinear = 1,
  kGpuSharp = 2,
  kGpuBicubic = 3
};

struct DrawingSetup {
  int32_t drawing_width = 0;  // the window's drawing size
  int32_t drawing_height = 0;
  int32_t display_width = 0;  // the display's size (full screen and the stretched window)
  int32_t display_height = 0;
  bool full_screen = false;
  bool stretched_window = false;
  bool full_screen_scaling = false;  // the full-screen scaling setting
  Placement placement = Placement::kUnscaled;
  bool movie_playing = false;
};

// The GPU quad for a screen of w x h in a texture of tex_w x tex_h.
GpuQuad ScreenQuad(const DrawingSetup& setup, int32_t w, int32_t h, int32_t tex_w, int32_t tex_h);

class Presenter {
 public:
  static constexpr int kWindows = 4;

  // `workers` and `reporter` are not owned and outlive the presenter.
  Presenter(WorkerSet& workers, Reporter& reporter) : workers_(workers), reporter_(reporter) {}

  // The drawing mode from the settings: the level (GPU drawing for 2 and 3) and the CPU scaling
  // flag (the engine's bilinear filter where the CPU scales).
  void SetDrawingMode(PresentLevel level, bool cpu_scaling);
  PresentLevel level() const { return level_; }
  bool gpu_on() const { return gpu_on_; }
  bool cpu_scaling() const { return cpu_scaling_; }
  // Whether the bilinear scaling runs on the workers (the vector kernel set is in use).
  void set_bilinear_on_workers(bool on) { bilinear_on_workers_ = on; }

  // Start-up with GPU drawing on: takes the backend's presenter (nullptr: none) and creates its
  // objects. Returns 0, or 1 after switching to CPU drawing with the message.
  int InitGpu(std::unique_ptr<GpuPresenter> gpu, int32_t texture_width, int32_t texture_height);
  // The window and display modes ask for a device reset (a mode switch).
  void RequestGpuReset() { reset_requested_ = true; }
  void ReleaseGpu();

  // Presents window `index`. `screen` is the window's screen group record (nullptr: none);
  // `shown` says the window is shown. 0, or non-zero when the window refused the image.
  int PresentWindow(int index, Window* window, const LayerRecord* screen, bool shown,
                    const DrawingSetup& setup);

 private:
  int PresentCpu(int index, Window& window, const LayerRecord& screen, const DrawingSetup& setup);
  // 0 drawn (or nothing to draw), non-zero: the GPU path failed and is now off.
  int PresentGpu(const LayerRecord& screen, const DrawingSetup& setup);
  void SwitchToCpu(bool tell_user);
  MutablePixelView ScaleBuffer(int32_t width, int32_t height);

  WorkerSet& workers_;
  Reporter& reporter_;
  PresentLevel level_ = PresentLevel::kCpuPlain;
  bool gpu_on_ = false;
  bool cpu_scaling_ = true;
  bool bilinear_on_workers_ = true;
  std::array<bool, kWindows> painted_black_{};
  std::vector<uint8_t> scale_buffer_;
  std::unique_ptr<GpuPresenter> gpu_;
  int32_t texture_width_ = 0;
  int32_t texture_height_ = 0;
  bool recreate_resources_ = true;
  bool reset_requested_ = false;
};

}  // namespace talven
