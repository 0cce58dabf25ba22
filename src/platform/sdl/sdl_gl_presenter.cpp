#include "platform/sdl/sdl_gl_presenter.h"

#include <epoxy/gl.h>

#include <SDL2/SDL_video.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_codec.h"

namespace talven::sdl {

namespace {

// Message box texts of the engine (UTF-8 here, Shift-JIS for the caller).
constexpr std::string_view kNoObjectText = "[DX]オブジェクトを生成できませんでした。";
constexpr std::string_view kNoDeviceText =
    "[Direct3Dエラー]頂点処理ソフトウェアエミュレーションに失敗しました。";
constexpr std::string_view kEnvironmentText =
    "ビデオカードにピクセルシェーダ 2.0以降 "
    "が実装されていません。\r\nビデオカードが推奨スペック(※DirectX9.0 "
    "に対応したAGP/"
    "PCI-E接続ビデオカード、もしくはチップセット)を\r\n満たしていない可能性があります。"
    "\r\n\r\n[エンジン設定.exe]を起動して頂き、ゲーム画面の描画方法の項目を【 CPU(バイリニア) "
    "】にセットして\r\n起動し直していただければ動作いたします。";
constexpr std::string_view kVertexText = "CreateVertexDeclaration エラー.";
constexpr std::string_view kShaderText = "[エラー] Shader Init Error.";

constexpr float kSharpness = 1.25f;

std::string Sjis(std::string_view utf8) {
  std::string out;
  Utf8ToCp932(utf8, out);
  return out;
}

// The quad: `quad` is its top-left corner and size in target pixels (rows counted from the top).
constexpr const char* kVertexSource = R"(#version 330 core
layout(location = 0) in vec2 corner;
uniform vec4 quad;
uniform vec2 target;
void main() {
  vec2 p = quad.xy + corner * quad.zw;
  gl_Position = vec4(p.x / target.x * 2.0 - 1.0, 1.0 - p.y / target.y * 2.0, 0.0, 1.0);
}
)";

// Shared by both filters. A target pixel (column x, row y from the top) samples the screen at
// ((x, y) - origin) * texels_per_pixel in texels: the pixel's top-left corner, so that an
// unscaled quad maps every pixel onto its own texel. The integer part picks the texel, the
// fraction t weights the neighbours. The screen's bytes are B, G, R, A and go to the texture
// unconverted; the neighbours past the screen's last column and row repeat the edge.
constexpr const char* kFragmentHead = R"(#version 330 core
uniform sampler2D screen_texture;
uniform vec2 origin;
uniform vec2 texels_per_pixel;
uniform float target_height;
uniform ivec2 screen_last;
out vec4 colour;
vec3 Texel(ivec2 p) {
  return texelFetch(screen_texture, clamp(p, ivec2(0), screen_last), 0).bgr;
}
void Position(out ivec2 cell, out vec2 t) {
  vec2 pixel = vec2(gl_FragCoord.x - 0.5, target_height - gl_FragCoord.y - 0.5);
  vec2 pos = (pixel - origin) * texels_per_pixel;
  vec2 base = floor(pos);
  t = pos - base;
  cell = ivec2(base);
}
)";

// Level 2: bilinear with the fraction steepened by `sharpness` around the texel midpoint.
constexpr const char* kSharpBilinearBody = R"(uniform vec2 sharpness;
void main() {
  ivec2 cell;
  vec2 t;
  Position(cell, t);
  vec2 w = clamp((t - 0.5) * sharpness + 0.5, 0.0, 1.0);
  vec3 top = Texel(cell) * (1.0 - w.x) + Texel(cell + ivec2(1, 0)) * w.x;
  vec3 bottom = Texel(cell + ivec2(0, 1)) * (1.0 - w.x) + Texel(cell + ivec2(1, 1)) * w.x;
  colour = vec4(clamp(top * (1.0 - w.y) + bottom * w.y, 0.0, 1.0), 1.0);
}
)";

// Level 3: cubic convolution (parameter -1) over the 4 x 4 neighbourhood from one texel left of
// and above the cell; the sum is not clamped here (the target's 8-bit channels clamp it).
constexpr const char* kBicubicBody = R"(vec4 Weights(float t) {
  float t2 = t * t;
  float t3 = t2 * t;
  return vec4(-t3 + 2.0 * t2 - t, t3 - 2.0 * t2 + 1.0, -t3 + t2 + t, t3 - t2);
}
void main() {
  ivec2 cell;
  vec2 t;
  Position(cell, t);
  vec4 wx = Weights(t.x);
  vec4 wy = Weights(t.y);
  vec3 sum = vec3(0.0);
  for (int r = 0; r < 4; ++r) {
    vec3 row = vec3(0.0);
    for (int c = 0; c < 4; ++c) row += wx[c] * Texel(cell + ivec2(c - 1, r - 1));
    sum += wy[r] * row;
  }
  colour = vec4(sum, 1.0);
}
)";

// Forgets earlier errors (bounded: a lost context may keep reporting).
void ClearErrors() {
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

GLuint CompileShader(GLenum kind, std::initializer_list<const char*> parts) {
  const GLuint shader = glCreateShader(kind);
  if (shader == 0) return 0;
  std::vector<const char*> sources(parts);
  glShaderSource(shader, static_cast<GLsizei>(sources.size()), sources.data(), nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

class GlPresenter final : public GpuPresenter {
 public:
  explicit GlPresenter(SDL_Window* window) : window_(window) {}
  ~GlPresenter() override { Release(); }

  int Init(int level, std::string* failure) override {
    Release();
    level_ = level;
    std::string_view why;
    if (Create(&why) != 0) {
      if (failure != nullptr && !why.empty()) *failure = Sjis(why);
      Release();
      return 1;
    }
    // The context is free for whichever thread runs frames.
    SDL_GL_MakeCurrent(window_, nullptr);
    return 0;
  }

  GpuStatus CreateTexture(int32_t texture_width, int32_t texture_height) override {
    if (!MakeCurrent()) return GpuStatus::kTextureFailed;
    if (texture_ != 0) glDeleteTextures(1, &texture_);
    texture_ = 0;
    tex_w_ = tex_h_ = 0;
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    if (texture_width <= 0 || texture_height <= 0 || texture_width > max_size ||
        texture_height > max_size) {
      return GpuStatus::kTextureFailed;
    }
    ClearErrors();
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture_width, texture_height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    if (texture_ == 0 || glGetError() != GL_NO_ERROR) {
      if (texture_ != 0) glDeleteTextures(1, &texture_);
      texture_ = 0;
      return GpuStatus::kTextureFailed;
    }
    tex_w_ = texture_width;
    tex_h_ = texture_height;
    whole_upload_ = true;  // a new texture holds nothing yet
    return GpuStatus::kOk;
  }

  bool NeedsReset() override {
    if (context_ == nullptr) return true;
    if (!robust_ || !MakeCurrent()) return false;
    return glGetGraphicsResetStatusARB() != GL_NO_ERROR;
  }

  int Reset() override {
    Release();
    std::string_view why;
    if (Create(&why) != 0) {
      Release();
      return 1;
    }
    return 0;
  }

  GpuStatus Present(const GpuFrame& frame) override {
    if (!MakeCurrent() || texture_ == 0) return GpuStatus::kUploadFailed;
    const PixelView& s = frame.screen;
    if (s.pixels == nullptr || s.width_px <= 0 || s.height_px <= 0 || s.stride_bytes % 4 != 0 ||
        s.width_px > tex_w_ || s.height_px > tex_h_) {
      return GpuStatus::kUploadFailed;
    }
    ClearErrors();
    // Only the changed part goes to the texture, the whole screen after the texture was made.
    int32_t x1 = 0, y1 = 0, x2 = s.width_px - 1, y2 = s.height_px - 1;
    if (!whole_upload_) {
      x1 = std::max(frame.update_x1, 0);
      y1 = std::max(frame.update_y1, 0);
      x2 = std::min(frame.update_x2, s.width_px - 1);
      y2 = std::min(frame.update_y2, s.height_px - 1);
    }
    glBindTexture(GL_TEXTURE_2D, texture_);
    if (x1 <= x2 && y1 <= y2) {
      glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
      glPixelStorei(GL_UNPACK_ROW_LENGTH, s.stride_bytes / 4);
      glPixelStorei(GL_UNPACK_SKIP_PIXELS, x1);
      glPixelStorei(GL_UNPACK_SKIP_ROWS, y1);
      glTexSubImage2D(GL_TEXTURE_2D, 0, x1, y1, x2 - x1 + 1, y2 - y1 + 1, GL_RGBA, GL_UNSIGNED_BYTE,
                      s.pixels);
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
      glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
      glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
      if (glGetError() != GL_NO_ERROR) return GpuStatus::kUploadFailed;
    }
    whole_upload_ = false;
    if (!frame.draw) return GpuStatus::kOk;

    int target_w = 0, target_h = 0;
    SDL_GL_GetDrawableSize(window_, &target_w, &target_h);
    if (target_w <= 0 || target_h <= 0) return GpuStatus::kOk;  // minimised: nothing to draw
    glViewport(0, 0, target_w, target_h);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (frame.quad.width > 0.0f && frame.quad.height > 0.0f) {
      // Only the screen-sized part of the texture is drawn; the rest of the quad (texels the
      // screen never wrote) would otherwise land on the borders of a letterboxed display.
      const float quad_w = frame.quad.width * static_cast<float>(s.width_px) / tex_w_;
      const float quad_h = frame.quad.height * static_cast<float>(s.height_px) / tex_h_;
      glUseProgram(program_);
      glUniform4f(u_quad_, frame.quad.x, frame.quad.y, quad_w, quad_h);
      glUniform2f(u_target_, static_cast<float>(target_w), static_cast<float>(target_h));
      glUniform2f(u_origin_, frame.quad.x, frame.quad.y);
      glUniform2f(u_texels_per_pixel_, static_cast<float>(tex_w_) / frame.quad.width,
                  static_cast<float>(tex_h_) / frame.quad.height);
      glUniform1f(u_target_height_, static_cast<float>(target_h));
      glUniform2i(u_screen_last_, s.width_px - 1, s.height_px - 1);
      if (u_sharpness_ >= 0) glUniform2f(u_sharpness_, kSharpness, kSharpness);
      glUniform1i(u_texture_, 0);
      glActiveTexture(GL_TEXTURE0);
      glBindVertexArray(vao_);
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
      glBindVertexArray(0);
    }
    if (glGetError() != GL_NO_ERROR) return GpuStatus::kDrawFailed;
    SDL_GL_SwapWindow(window_);  // a failed swap shows nothing new; the next frame tries again
    return GpuStatus::kOk;
  }

  void Release() override {
    if (context_ == nullptr) return;
    if (MakeCurrent()) {
      if (texture_ != 0) glDeleteTextures(1, &texture_);
      if (program_ != 0) glDeleteProgram(program_);
      if (vbo_ != 0) glDeleteBuffers(1, &vbo_);
      if (vao_ != 0) glDeleteVertexArrays(1, &vao_);
      SDL_GL_MakeCurrent(window_, nullptr);
    }
    texture_ = program_ = vbo_ = vao_ = 0;
    tex_w_ = tex_h_ = 0;
    SDL_GL_DeleteContext(context_);
    context_ = nullptr;
  }

 private:
  bool MakeCurrent() {
    if (context_ == nullptr) return false;
    if (SDL_GL_GetCurrentContext() == context_ && SDL_GL_GetCurrentWindow() == window_) return true;
    return SDL_GL_MakeCurrent(window_, context_) == 0;
  }

  // The context, its capability check, the quad's vertices and the program of level_. 0, or
  // non-zero with `why` naming what failed (objects already made stay for Release).
  int Create(std::string_view* why) {
    if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_OPENGL) == 0) {
      *why = kNoObjectText;
      return 1;
    }
    // A context that reports a reset (the driver restarted, the GPU hung) is asked for first.
    for (const bool robust : {true, false}) {
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, robust ? SDL_GL_CONTEXT_ROBUST_ACCESS_FLAG : 0);
      SDL_GL_SetAttribute(
          SDL_GL_CONTEXT_RESET_NOTIFICATION,
          robust ? SDL_GL_CONTEXT_RESET_LOSE_CONTEXT : SDL_GL_CONTEXT_RESET_NO_NOTIFICATION);
      context_ = SDL_GL_CreateContext(window_);
      if (context_ != nullptr) {
        robust_ = robust;
        break;
      }
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_NO_NOTIFICATION);
    SDL_GL_ResetAttributes();
    if (context_ == nullptr) {
      *why = kNoDeviceText;
      return 1;
    }
    if (!MakeCurrent()) {
      *why = kNoDeviceText;
      return 1;
    }
    if (epoxy_gl_version() < 33 || epoxy_is_desktop_gl() == 0) {
      *why = kEnvironmentText;
      return 1;
    }
    if (robust_) {
      robust_ = epoxy_has_gl_extension("GL_ARB_robustness");
      if (robust_) {
        GLint strategy = 0;
        glGetIntegerv(GL_RESET_NOTIFICATION_STRATEGY_ARB, &strategy);
        robust_ = strategy == GL_LOSE_CONTEXT_ON_RESET_ARB;
      }
    }
    SDL_GL_SetSwapInterval(0);  // shown at once, as soon as drawn
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDisable(GL_DITHER);
    ClearErrors();

    static const float kCorners[8] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    if (vao_ == 0 || vbo_ == 0) {
      *why = kVertexText;
      return 1;
    }
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferData(GL_ARRAY_BUFFER, sizeof(kCorners), kCorners, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (glGetError() != GL_NO_ERROR) {
      *why = kVertexText;
      return 1;
    }

    if (level_ != 2 && level_ != 3) {
      *why = kShaderText;
      return 1;
    }
    const GLuint vs = CompileShader(GL_VERTEX_SHADER, {kVertexSource});
    const GLuint fs = CompileShader(
        GL_FRAGMENT_SHADER, {kFragmentHead, level_ == 2 ? kSharpBilinearBody : kBicubicBody});
    if (vs != 0 && fs != 0) {
      program_ = glCreateProgram();
      glAttachShader(program_, vs);
      glAttachShader(program_, fs);
      glLinkProgram(program_);
    }
    if (vs != 0) glDeleteShader(vs);
    if (fs != 0) glDeleteShader(fs);
    GLint linked = GL_FALSE;
    if (program_ != 0) glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
      *why = kShaderText;
      return 1;
    }
    u_quad_ = glGetUniformLocation(program_, "quad");
    u_target_ = glGetUniformLocation(program_, "target");
    u_origin_ = glGetUniformLocation(program_, "origin");
    u_texels_per_pixel_ = glGetUniformLocation(program_, "texels_per_pixel");
    u_target_height_ = glGetUniformLocation(program_, "target_height");
    u_screen_last_ = glGetUniformLocation(program_, "screen_last");
    u_sharpness_ = glGetUniformLocation(program_, "sharpness");
    u_texture_ = glGetUniformLocation(program_, "screen_texture");
    return 0;
  }

  SDL_Window* window_;  // not owned
  int level_ = 2;
  SDL_GLContext context_ = nullptr;
  bool robust_ = false;
  GLuint vao_ = 0;
  GLuint vbo_ = 0;
  GLuint program_ = 0;
  GLuint texture_ = 0;
  int32_t tex_w_ = 0;
  int32_t tex_h_ = 0;
  bool whole_upload_ = true;
  GLint u_quad_ = -1;
  GLint u_target_ = -1;
  GLint u_origin_ = -1;
  GLint u_texels_per_pixel_ = -1;
  GLint u_target_height_ = -1;
  GLint u_screen_last_ = -1;
  GLint u_sharpness_ = -1;
  GLint u_texture_ = -1;
};

}  // namespace

std::unique_ptr<GpuPresenter> CreateGlPresenter(SDL_Window* window) {
  return std::make_unique<GlPresenter>(window);
}

}  // namespace talven::sdl
