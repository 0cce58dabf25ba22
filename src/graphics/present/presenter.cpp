/*
 * Puts each window's composed image on its window, with PresentWindow deciding per frame between
 * one black pixel, nothing, the GPU and the CPU. Only window 0 can take the GPU path or be scaled
 * here; the others get their image as it is. A GPU failure ends in SwitchToCpu, which drops the
 * backend and clears gpu_on_, so later frames go straight to PresentCpu. SetDrawingMode has to
 * come before InitGpu, which does nothing while GPU drawing is off.
 */
#include "graphics/present/presenter.h"

#include <algorithm>
#include <string>

#include "platform/text_codec.h"

namespace talven {

namespace {

std::string Sjis(std::string_view utf8) {
  std::string out;
  Utf8ToCp932(utf8, out);
  return out;
}

constexpr std::string_view kGpuFallbackText = "GPU描画が出来ませんでした。CPU描画に移行します。";
constexpr std::string_view kTextureText = "テクスチャを生成できませんでした。";
constexpr std::string_view kSurfaceText = "オフスクリーンサーフェスを生成できませんでした。";
constexpr std::string_view kUploadText = "サーフェイス転送できませんでした。";
constexpr std::string_view kErrorCaption = "エラー";

// Rows are packed without padding, so the stride is width * 4. The view borrows the record's
// pixels and holds only as long as that buffer does.
PixelView ViewOf(const LayerRecord& record) {
  return {record.pixels.data(), record.width, record.height, record.width * 4};
}

}  // namespace

// The quad covers the whole texture, not just the screen's part of it, so its size is the
// texture's times the screen's scale. For an 800 x 600 screen in a 1024 x 1024 texture drawn at
// 1600 x 1200 it is 2048 x 2048, of which the screen's part is 1600 x 1200. w and h are divisors
// and must not be zero.
GpuQuad ScreenQuad(const DrawingSetup& setup, int32_t w, int32_t h, int32_t tex_w, int32_t tex_h) {
  const auto fw = static_cast<float>(w);
  const auto fh = static_cast<float>(h);
  const auto tw = static_cast<float>(tex_w);
  const auto th = static_cast<float>(tex_h);
  if (!setup.full_screen && !setup.stretched_window) {
    return {0.0f, 0.0f, tw * static_cast<float>(setup.drawing_width) / fw,
            th * static_cast<float>(setup.drawing_height) / fh};
  }
  const auto dw = static_cast<float>(setup.display_width);
  const auto dh = static_cast<float>(setup.display_height);
  switch (setup.placement) {
    case Placement::kUnscaled:
      return {(dw - fw) / 2.0f, (dh - fh) / 2.0f, tw, th};
    // 800 x 600 on a 1920 x 1080 display gives scale 2.4 and a height of 1440, so y is -180 and
    // the top and bottom are cut off.
    case Placement::kByWidth: {
      const float scale = dw / fw;
      return {0.0f, (dh - fh * scale) / 2.0f, tw * scale, th * scale};
    }
    // The same screen gives scale 1.8 and a width of 1440 here, which leaves 240 free on the left
    // and right.
    case Placement::kByHeight: {
      const float scale = dh / fh;
      return {(dw - fw * scale) / 2.0f, 0.0f, tw * scale, th * scale};
    }
    case Placement::kStretched:
      return {0.0f, 0.0f, tw * dw / fw, th * dh / fh};
  }
  return {};
}

void Presenter::SetDrawingMode(PresentLevel level, bool cpu_scaling) {
  level_ = level;
  gpu_on_ = level == PresentLevel::kGpuSharp || level == PresentLevel::kGpuBicubic;
  cpu_scaling_ = cpu_scaling;
}

// Leaves cpu_scaling_ on although the level becomes kCpuPlain, so a scaled main window is still
// filtered bilinearly after the switch.
void Presenter::SwitchToCpu(bool tell_user) {
  if (gpu_) gpu_->Release();
  gpu_.reset();
  gpu_on_ = false;
  level_ = PresentLevel::kCpuPlain;
  cpu_scaling_ = true;
  if (tell_user) reporter_.MessageBox("", Sjis(kGpuFallbackText));
}

// Owns `gpu` from the call on: with GPU drawing off it is destroyed on return. The texture is not
// made here; the sizes are kept for the first PresentGpu.
int Presenter::InitGpu(std::unique_ptr<GpuPresenter> gpu, int32_t texture_width,
                       int32_t texture_height) {
  if (!gpu_on_) return 0;
  texture_width_ = texture_width;
  texture_height_ = texture_height;
  gpu_ = std::move(gpu);
  std::string failure;
  // A missing presenter leaves `failure` empty, so only the general fallback message appears; a
  // failed Init that gives a text shows that text first.
  if (gpu_ == nullptr || gpu_->Init(static_cast<int>(level_), &failure) != 0) {
    if (!failure.empty()) reporter_.MessageBox("", failure);
    SwitchToCpu(true);
    return 1;
  }
  recreate_resources_ = true;
  return 0;
}

// gpu_on_ stays as it is, so a changed main screen presented after this finds no presenter in
// PresentGpu and falls back to the CPU without a message.
void Presenter::ReleaseGpu() {
  if (gpu_) gpu_->Release();
  gpu_.reset();
}

// The buffer only grows, and it keeps the bytes of earlier frames. A later call that enlarges it
// invalidates views handed out before.
MutablePixelView Presenter::ScaleBuffer(int32_t width, int32_t height) {
  const size_t bytes = static_cast<size_t>(width) * 4 * static_cast<size_t>(height);
  if (scale_buffer_.size() < bytes) scale_buffer_.resize(bytes);
  return {scale_buffer_.data(), width, height, width * 4};
}

int Presenter::PresentWindow(int index, Window* window, const LayerRecord* screen, bool shown,
                             const DrawingSetup& setup) {
  if (index < 0 || index >= kWindows || window == nullptr) return 0;
  bool& painted_black = painted_black_[static_cast<size_t>(index)];
  if (screen == nullptr || screen->visible == 0 || !shown || !screen->pixels) {
    if (painted_black) return 0;
    painted_black = true;
    static const uint8_t kBlack[4] = {0, 0, 0, 255};
    return window->Present(PixelView{kBlack, 1, 1, 4});
  }
  if (screen->changed == 0) return 0;
  // Cleared once there is an image to show, so the next time the window has nothing to show it is
  // painted black again.
  painted_black = false;
  // When the GPU path fails it is switched off and this frame goes through the CPU at once, so
  // a screen that does not change again is not left undrawn.
  if (index == 0 && gpu_on_ && PresentGpu(*screen, setup) == 0) return 0;
  if (index != 0) return window->Present(ViewOf(*screen));
  return PresentCpu(index, *window, *screen, setup);
}

int Presenter::PresentCpu(int index, Window& window, const LayerRecord& screen,
                          const DrawingSetup& setup) {
  (void)index;
  if (screen.update_rect.empty() || setup.drawing_width <= 0 || setup.drawing_height <= 0) {
    return 0;
  }
  const PixelView view = ViewOf(screen);
  bool bilinear = false;
  bool nearest = false;
  if (!setup.full_screen && !setup.stretched_window) {
    if (setup.drawing_width == screen.width && setup.drawing_height == screen.height) {
      return window.Present(view);
    }
    // In an ordinary window of another size than the screen, cpu_scaling_ alone picks the filter.
    bilinear = cpu_scaling_;
    nearest = !cpu_scaling_;
  } else if (setup.stretched_window || (setup.full_screen_scaling && cpu_scaling_)) {
    // A stretched window is filtered bilinearly whatever cpu_scaling_ says; full screen needs both
    // its scaling setting and that flag.
    bilinear = true;
  } else if (setup.full_screen_scaling) {
    nearest = true;
  }
  if (!bilinear && !nearest) return window.Present(view);  // the window stretches it itself
  const MutablePixelView buffer = ScaleBuffer(setup.drawing_width, setup.drawing_height);
  if (bilinear) {
    ScaleBilinear(workers_, view, buffer, bilinear_on_workers_);
  } else {
    ScaleNearest(workers_, view, buffer);
  }
  return window.Present(
      PixelView{buffer.pixels, buffer.width_px, buffer.height_px, buffer.stride_bytes});
}

int Presenter::PresentGpu(const LayerRecord& screen, const DrawingSetup& setup) {
  if (gpu_ == nullptr) {
    SwitchToCpu(false);
    return 1;
  }
  // At most two passes: with a reset pending, the first resets the device and the second creates
  // the texture again on it. A frame with nothing pending leaves in the first pass.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (recreate_resources_) {
      recreate_resources_ = false;
      const GpuStatus made = gpu_->CreateTexture(texture_width_, texture_height_);
      if (made == GpuStatus::kTextureFailed) {
        reporter_.MessageBox("", Sjis(kTextureText));
        SwitchToCpu(false);
        return 1;
      }
      if (made != GpuStatus::kOk) {
        reporter_.MessageBox(Sjis(kErrorCaption), Sjis(kSurfaceText));
        SwitchToCpu(false);
        return 1;
      }
    }
    if (!reset_requested_ && !gpu_->NeedsReset()) break;
    // Cleared before the reset so that one request causes one reset.
    reset_requested_ = false;
    if (gpu_->Reset() != 0) {
      SwitchToCpu(true);
      return 1;
    }
    recreate_resources_ = true;
  }

  GpuFrame frame;
  frame.screen = ViewOf(screen);
  const LayerRect& u = screen.update_rect;
  // The rectangle's far corner is inclusive, hence the - 1 below. For a screen 800 wide, x from -5
  // to 900 becomes 0 to 799; clamping in 64 bits comes before the narrowing cast.
  frame.update_x1 = static_cast<int32_t>(std::max<int64_t>(u.x1, 0));
  frame.update_y1 = static_cast<int32_t>(std::max<int64_t>(u.y1, 0));
  frame.update_x2 = static_cast<int32_t>(std::min<int64_t>(u.x2, screen.width - 1));
  frame.update_y2 = static_cast<int32_t>(std::min<int64_t>(u.y2, screen.height - 1));
  frame.quad = ScreenQuad(setup, screen.width, screen.height, texture_width_, texture_height_);
  const bool whole_display = setup.full_screen || setup.stretched_window;
  frame.target_width = whole_display ? setup.display_width : setup.drawing_width;
  frame.target_height = whole_display ? setup.display_height : setup.drawing_height;
  frame.draw = !setup.movie_playing;
  const GpuStatus status = gpu_->Present(frame);
  if (status == GpuStatus::kOk) return 0;
  if (status == GpuStatus::kUploadFailed) {
    reporter_.MessageBox(Sjis(kErrorCaption), Sjis(kUploadText));
  }
  SwitchToCpu(false);
  return 1;
}

}  // namespace talven
