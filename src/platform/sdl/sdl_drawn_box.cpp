/*
 * Runs one modal box from a snapshot of the window to the index of the chosen button. The run loop
 * alternates drawing and waiting: an event handler changes the focus, hover, edit line or choice
 * and reports whether a redraw is due, and each redraw starts from the dimmed snapshot and lays
 * the whole box out anew. Drawing also records the button rectangles that later mouse events are
 * tested against. The edit line keeps UTF-8 text but counts its length in Shift-JIS bytes. On
 * leaving, the loop puts the old picture, text input state and window visibility back before it
 * returns.
 */
#include "platform/sdl/sdl_drawn_box.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/sdl/sdl_box_text.h"
#include "platform/text_codec.h"

namespace talven::sdl {

namespace {

// The ceiling for the edit line in Shift-JIS bytes; a request can lower it but not raise it.
constexpr size_t kLineLimitBytes = 4095;
constexpr Uint32 kCaretBlinkMs = 500;
// After a key chose a button, how long the box waits for that key to come up, so the game does
// not see it held.
constexpr Uint32 kKeyReleaseWaitMs = 1000;

// Colours are 0xAARRGGBB, matching the ARGB8888 surfaces below. This one is black at alpha 0x99,
// 153 of 255 or 60 percent.
constexpr uint32_t kDim = 0x99000000u;
constexpr uint32_t kPanel = 0xF0181C28u;
constexpr uint32_t kCaptionStrip = 0xFF2C344Au;
constexpr uint32_t kFrameLight = 0xFFC8CDDCu;
constexpr uint32_t kTextColour = 0xFFEBEBF0u;
constexpr uint32_t kField = 0xFF0C0E14u;
constexpr uint32_t kFieldFrame = 0xFF8890A8u;
constexpr uint32_t kButton = 0xFF343C54u;
constexpr uint32_t kButtonFocus = 0xFF5A6EA0u;
constexpr uint32_t kButtonHover = 0xFF44506Eu;
constexpr uint32_t kComposition = 0xFFFFE08Au;

// Half-open on the right and bottom: x = 10 with w = 5 covers 10 to 14. A default rectangle is
// empty and contains no point.
struct Rect {
  int32_t x = 0, y = 0, w = 0, h = 0;
  bool Contains(int32_t px, int32_t py) const {
    return px >= x && py >= y && px < x + w && py < y + h;
  }
};

// The edit line as characters (UTF-8 each) with their Shift-JIS sizes.
struct EditLine {
  // chars and sizes run in parallel, one entry per character, so both must change together.
  std::vector<std::string> chars;
  std::vector<size_t> sizes;
  // An index into chars, from 0 to chars.size(); it counts characters, not bytes.
  size_t caret = 0;
  // The sum of sizes, kept up to date by Insert and Erase and held at or below limit.
  size_t bytes = 0;
  size_t limit = kLineLimitBytes;

  // Inserts typed text at the caret: characters without a Shift-JIS form are left out, and
  // typing stops at the limit.
  void Insert(std::string_view utf8) {
    for (size_t pos = 0; pos < utf8.size();) {
      const size_t start = pos;
      // NextCodePoint moves pos past the character, so start to pos is its UTF-8 slice.
      const char32_t code = NextCodePoint(utf8, &pos);
      // Control characters, line breaks and tabs among them, never enter the single line.
      if (code < 0x20 || code == 0x7F) continue;
      const std::string one(utf8.substr(start, pos - start));
      std::string sjis;
      if (!Utf8ToCp932(one, sjis) || sjis.empty()) continue;
      // With limit 5 and bytes 4, a two-byte character would make 6, so it and the rest of the
      // text are dropped. Skipping just that one would let a later, narrower character in and
      // leave a hole in the text.
      if (bytes + sjis.size() > limit) return;
      chars.insert(chars.begin() + static_cast<std::ptrdiff_t>(caret), one);
      sizes.insert(sizes.begin() + static_cast<std::ptrdiff_t>(caret), sjis.size());
      bytes += sjis.size();
      ++caret;
    }
  }
  // Leaves the caret where it is: Backspace steps it back before calling, Delete needs no move. An
  // index past the end does nothing, which covers Delete at the end of the line.
  void Erase(size_t at) {
    if (at >= chars.size()) return;
    bytes -= sizes[at];
    chars.erase(chars.begin() + static_cast<std::ptrdiff_t>(at));
    sizes.erase(sizes.begin() + static_cast<std::ptrdiff_t>(at));
  }
  std::string Text(size_t from, size_t to) const {
    std::string out;
    for (size_t i = from; i < to && i < chars.size(); ++i) out += chars[i];
    return out;
  }
};

class DrawnBox {
 public:
  DrawnBox(SDL_Window* window, FontSource* fonts, const DrawnBoxRequest& request)
      : window_(window), fonts_(fonts), request_(request) {
    const int count = static_cast<int>(request_.buttons.size());
    // With 3 buttons a default of 7 becomes 2. The inner max keeps the upper bound from falling
    // below 0 when there are no buttons, as std::clamp requires.
    focus_ = std::clamp(request_.default_index, 0, std::max(count - 1, 0));
    // Set before the initial text goes in, so that text is cut to the same limit. The caret ends
    // up behind it.
    if (request_.max_bytes > 0) line_.limit = std::min(request_.max_bytes, kLineLimitBytes);
    line_.Insert(request_.initial);
  }

  int Run(std::string* line) {
    // Without buttons nothing could end the loop, and moving the focus would divide by zero. The
    // snapshot is taken before the window is shown or raised.
    if (request_.buttons.empty() || !Backdrop()) return -1;
    const bool was_hidden = (SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN) == 0;
    if (was_hidden) SDL_ShowWindow(window_);
    SDL_RaiseWindow(window_);
    // Remembered so that text input the game had already started stays on after the box.
    const bool text_was_active = SDL_IsTextInputActive() == SDL_TRUE;
    if (request_.input) SDL_StartTextInput();
    std::vector<SDL_Event> kept;  // close requests, handed back afterwards
    // Stays unknown when the mouse chooses, and then there is no key to wait for.
    SDL_Scancode closing_key = SDL_SCANCODE_UNKNOWN;
    Uint32 blink_at = SDL_GetTicks() + kCaretBlinkMs;
    bool dirty = true;
    while (chosen_ < 0) {
      // A failed draw leaves chosen_ negative, so the caller gets -1 rather than a button.
      if (dirty && !Draw()) break;
      dirty = false;
      SDL_Event e;
      const Uint32 now = SDL_GetTicks();
      // With now at 1000 and blink_at at 1500 this waits 500 ms. A moment already past gives 0, as
      // the unsigned difference would wrap to a huge value.
      const int timeout = static_cast<int>(blink_at > now ? blink_at - now : 0);
      // 0 means no event came in time. Without an edit line nothing blinks, so a fixed interval
      // serves and the timeout causes no redraw.
      if (SDL_WaitEventTimeout(&e, request_.input ? timeout : 250) == 0) {
        if (request_.input && SDL_TICKS_PASSED(SDL_GetTicks(), blink_at)) {
          caret_on_ = !caret_on_;
          blink_at = SDL_GetTicks() + kCaretBlinkMs;
          dirty = true;
        }
        continue;
      }
      dirty = Handle(e, &kept, &closing_key);
      if (dirty) {
        // Each redraw caused by an event shows the caret and restarts its interval, so it stays
        // solid while the user types.
        caret_on_ = true;
        blink_at = SDL_GetTicks() + kCaretBlinkMs;
      }
    }
    // The box goes at once: the game screen as it was until the game draws its next frame.
    if (SDL_Surface* target = SDL_GetWindowSurface(window_)) {
      // After a resize the saved picture no longer fits and is not put back.
      if (target->w == original_.width_px && target->h == original_.height_px) {
        // Present shows canvas_, so the saved picture has to be copied there first.
        canvas_ = original_;
        Present(target);
      }
    }
    if (closing_key != SDL_SCANCODE_UNKNOWN) WaitForRelease(closing_key);
    if (request_.input && !text_was_active) SDL_StopTextInput();
    if (was_hidden) SDL_HideWindow(window_);
    // Pushed back only after the loop has ended; inside it, the loop would receive the same events
    // again and again.
    for (SDL_Event& e : kept) SDL_PushEvent(&e);
    if (chosen_ < 0) return -1;
    // Filled in whichever button was chosen, the Escape button included, so the caller must look
    // at the index. On -1 the string is left untouched.
    if (line != nullptr) *line = line_.Text(0, line_.chars.size());
    return chosen_;
  }

 private:
  // The game screen as the window shows it now, dimmed: the box's background.
  bool Backdrop() {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) {
      std::fprintf(stderr, "talven: cannot draw a box in the window (%s)\n", SDL_GetError());
      return false;
    }
    backdrop_.Resize(surface->w, surface->h);
    // Converts whatever format the window uses to the 32-bit layout of the canvas.
    if (SDL_Surface* copy = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0)) {
      SDL_LockSurface(copy);
      for (int y = 0; y < copy->h; ++y) {
        // Copied row by row, because the surface's pitch may be larger than its width times 4.
        std::memcpy(
            &backdrop_.pixels[static_cast<size_t>(y) * static_cast<size_t>(copy->w)],
            static_cast<const uint8_t*>(copy->pixels) + static_cast<ptrdiff_t>(y) * copy->pitch,
            static_cast<size_t>(copy->w) * 4);
      }
      SDL_UnlockSurface(copy);
      SDL_FreeSurface(copy);
    }
    // Saved before dimming, since Run puts this undimmed picture back at the end.
    original_ = backdrop_;
    backdrop_.Fill(0, 0, backdrop_.width_px, backdrop_.height_px, kDim);
    return true;
  }

  // Lays the box out for the window's size and shows it. False when the window has no surface.
  bool Draw() {
    // Fetched for each draw, because SDL invalidates the window surface when the window is
    // resized.
    SDL_Surface* target = SDL_GetWindowSurface(window_);
    if (target == nullptr) return false;
    if (target->w != backdrop_.width_px || target->h != backdrop_.height_px) {
      backdrop_.Resize(target->w, target->h);  // resized: the old picture no longer fits
    }
    // Starting from the backdrop removes the previous caret, hover and focus, so no part needs
    // erasing.
    canvas_ = backdrop_;
    const int32_t w = canvas_.width_px, h = canvas_.height_px;
    // The smaller ratio to 640 x 480 decides: 1280 x 720 gives min(2.0, 1.5) = 1.5 and a text cell
    // of 24 pixels. Smaller windows stay at 1.0, and 3840 x 2160 is held at 2.5.
    const double scale = std::clamp(std::min(w / 640.0, h / 480.0), 1.0, 2.5);
    const auto px = [scale](double v) { return static_cast<int32_t>(std::lround(v * scale)); };
    const int32_t cell = px(16);
    // Kept between draws and made again only when the cell height changes.
    if (!text_ || text_->cell_height_px() != cell) text_ = std::make_unique<BoxText>(fonts_, cell);
    BoxText& text = *text_;

    const int32_t pad = px(16), gap = px(12), line_h = cell + px(6);
    const int32_t caption_h = cell + px(12), button_h = cell + px(14), field_h = cell + px(12);
    const int32_t border = std::max(1, px(1));
    const int32_t max_content = std::max(w - 2 * pad - px(24), px(120));

    std::vector<int32_t> button_w;
    int32_t buttons_total = 0;
    for (const std::string& label : request_.buttons) {
      button_w.push_back(std::max(px(88), text.Measure(label) + px(28)));
      buttons_total += button_w.back();
    }
    // Cannot underflow, as Run refuses a request without buttons.
    buttons_total += gap * static_cast<int32_t>(request_.buttons.size() - 1);
    const std::vector<std::string> lines = text.Wrap(request_.text, max_content);
    // The widest of buttons, text lines, edit field and caption sets the content width, and the
    // window's limit is applied last so that it wins. At scale 1, three 88-pixel buttons need 3 *
    // 88 + 2 * 12 = 288.
    int32_t content = std::max(buttons_total, px(240));
    for (const std::string& l : lines) content = std::max(content, text.Measure(l));
    if (request_.input) content = std::max(content, px(360));
    content = std::min(std::max(content, text.Measure(request_.caption) + px(8)), max_content);

    const int32_t panel_w = content + 2 * pad;
    const int32_t panel_h = caption_h + pad + static_cast<int32_t>(lines.size()) * line_h +
                            (request_.input ? gap + field_h : 0) + gap + button_h + pad;
    // A panel taller than the window starts at the top edge, so the caption and first lines stay
    // visible and the bottom is cut.
    const int32_t x0 = (w - panel_w) / 2, y0 = std::max((h - panel_h) / 2, 0);

    canvas_.Fill(x0 + px(4), y0 + px(4), panel_w, panel_h, 0x60000000u);  // shadow
    canvas_.Fill(x0, y0, panel_w, panel_h, kPanel);
    canvas_.Fill(x0, y0, panel_w, caption_h, kCaptionStrip);
    canvas_.Fill(x0, y0 + caption_h, panel_w, border, kFieldFrame);
    canvas_.Frame(x0, y0, panel_w, panel_h, kFrameLight, border);
    // Keeps a caption wider than the panel from running over the frame.
    canvas_.clip_x1 = x0 + border;
    canvas_.clip_x2 = x0 + panel_w - border;
    text.Draw(&canvas_, x0 + pad, y0 + (caption_h - cell) / 2, request_.caption, kTextColour);

    int32_t y = y0 + caption_h + pad;
    for (const std::string& l : lines) {
      text.Draw(&canvas_, x0 + (panel_w - text.Measure(l)) / 2, y, l, kTextColour);
      y += line_h;
    }
    if (request_.input) {
      // line_h includes spacing below the last line; taking it off sets the field one gap below
      // the text itself.
      y += gap - (line_h - cell);
      field_ = {x0 + pad, y, content, field_h};
      canvas_.Fill(field_.x, field_.y, field_.w, field_.h, kField);
      canvas_.Frame(field_.x, field_.y, field_.w, field_.h, kFrameLight, border);
      DrawEditLine(text, cell, border);
      y += field_h;
    }
    y += gap;
    int32_t bx = x0 + (panel_w - buttons_total) / 2;
    // Rebuilt in the order of request_.buttons, so an index found by ButtonAt is also the answer
    // Run returns.
    buttons_.clear();
    for (size_t i = 0; i < request_.buttons.size(); ++i) {
      const Rect r{bx, y, button_w[i], button_h};
      buttons_.push_back(r);
      const bool focused = static_cast<int>(i) == focus_;
      // Focus takes precedence over hover, so the button Return would press stays recognisable
      // under the mouse.
      canvas_.Fill(
          r.x, r.y, r.w, r.h,
          focused ? kButtonFocus : (static_cast<int>(i) == hover_ ? kButtonHover : kButton));
      canvas_.Frame(r.x, r.y, r.w, r.h, focused ? kFrameLight : kFieldFrame,
                    focused ? border * 2 : border);
      const std::string& label = request_.buttons[i];
      text.Draw(&canvas_, r.x + (r.w - text.Measure(label)) / 2, r.y + (r.h - cell) / 2, label,
                kTextColour);
      bx += r.w + gap;
    }
    canvas_.clip_x1 = 0;
    canvas_.clip_x2 = INT32_MAX;
    return Present(target);
  }

  // The edit line's text, scrolled so the caret stays inside, the input method's composition at
  // the caret (underlined) and the caret.
  void DrawEditLine(BoxText& text, int32_t cell, int32_t border) {
    const int32_t inner_x = field_.x + border * 4;
    const int32_t inner_w = field_.w - border * 8;
    const std::string before = line_.Text(0, line_.caret);
    const std::string after = line_.Text(line_.caret, line_.chars.size());
    const int32_t caret_x = text.Measure(before) + text.Measure(composition_);
    // With an inner width of 352, a border of 1 and the caret at 400, the text moves left by 400 -
    // 352 + 2 = 50. The caret then stands at 350 and its 2 pixels just fit.
    const int32_t scroll = std::max(caret_x - inner_w + border * 2, 0);
    const int32_t ty = field_.y + (field_.h - cell) / 2;
    canvas_.clip_x1 = inner_x;
    canvas_.clip_x2 = inner_x + inner_w;
    int32_t x = text.Draw(&canvas_, inner_x - scroll, ty, before, kTextColour);
    if (!composition_.empty()) {
      const int32_t end = text.Draw(&canvas_, x, ty, composition_, kComposition);
      canvas_.Fill(x, ty + cell, end - x, border, kComposition);
      x = end;
    }
    if (caret_on_) canvas_.Fill(x, ty, std::max(border, 2), cell, kTextColour);
    // Starts at the caret's own x, not behind it, so the text does not shift as the caret blinks.
    text.Draw(&canvas_, x, ty, after, kTextColour);
    SDL_Rect ime{field_.x, field_.y, field_.w, field_.h};
    // Tells the input method where the field is, so it can place its candidate list nearby.
    SDL_SetTextInputRect(&ime);
  }

  bool Present(SDL_Surface* target) {
    // Wraps the canvas pixels without copying them: canvas_ must not be resized before the surface
    // is freed, and freeing it leaves the pixels alone.
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
        canvas_.pixels.data(), canvas_.width_px, canvas_.height_px, 32, canvas_.width_px * 4,
        SDL_PIXELFORMAT_ARGB8888);
    if (source == nullptr) return false;
    // Surfaces with alpha blend by default, which would mix the canvas with the window's previous
    // contents.
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    const int rc = SDL_BlitSurface(source, nullptr, target, nullptr);
    SDL_FreeSurface(source);
    return rc == 0 && SDL_UpdateWindowSurface(window_) == 0;
  }

  // Tests against the layout of the latest Draw; -1 for gaps and for points outside the buttons.
  int ButtonAt(int32_t x, int32_t y) const {
    for (size_t i = 0; i < buttons_.size(); ++i) {
      if (buttons_[i].Contains(x, y)) return static_cast<int>(i);
    }
    return -1;
  }

  // One event; true when the box must be drawn again.
  bool Handle(const SDL_Event& e, std::vector<SDL_Event>* kept, SDL_Scancode* closing_key) {
    const int count = static_cast<int>(request_.buttons.size());
    switch (e.type) {
      case SDL_QUIT:
        // A close request does not answer the box; the user still has to choose.
        kept->push_back(e);
        return false;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
          kept->push_back(e);
          return false;
        }
        return e.window.event == SDL_WINDOWEVENT_EXPOSED ||
               e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
               e.window.event == SDL_WINDOWEVENT_RESTORED;
      case SDL_TEXTEDITING:
        // Each event replaces the whole composition. An empty text ends it and gives the keys back
        // to the box.
        composition_ = e.edit.text;
        return true;
      case SDL_TEXTINPUT:
        if (!request_.input) return false;
        // The committed text takes the composition's place; keeping both would show it twice.
        composition_.clear();
        line_.Insert(e.text.text);
        return true;
      case SDL_MOUSEMOTION: {
        const int over = ButtonAt(e.motion.x, e.motion.y);
        // Motion within one button, or within the space around them, costs no redraw.
        if (over == hover_) return false;
        hover_ = over;
        return true;
      }
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT) pressed_ = ButtonAt(e.button.x, e.button.y);
        if (pressed_ >= 0) focus_ = pressed_;
        return pressed_ >= 0;
      case SDL_MOUSEBUTTONUP:
        // The release must hit the button that was pressed, so dragging off it before letting go
        // cancels the click.
        if (e.button.button == SDL_BUTTON_LEFT && pressed_ >= 0 &&
            ButtonAt(e.button.x, e.button.y) == pressed_) {
          chosen_ = pressed_;
        }
        pressed_ = -1;
        return false;
      case SDL_KEYDOWN:
        break;
      default:
        return false;
    }
    // Keys. While the input method composes, the keys are its own.
    if (!composition_.empty()) return false;
    const SDL_Keycode key = e.key.keysym.sym;
    const bool shift = (e.key.keysym.mod & KMOD_SHIFT) != 0;
    const auto move_focus = [&](int step) {
      // The remainder of a negative number is negative in C++, hence the added count: from 0 of 3,
      // a step of -1 gives (-1 + 3) % 3 = 2. From 2, a step of 1 gives 0.
      focus_ = ((focus_ + step) % count + count) % count;
      return true;
    };
    switch (key) {
      case SDLK_RETURN:
      case SDLK_KP_ENTER:
        chosen_ = focus_;
        *closing_key = e.key.keysym.scancode;
        return false;
      case SDLK_SPACE:
        // In an input box the space arrives as typed text, so the key itself must not press a
        // button.
        if (request_.input) return false;
        chosen_ = focus_;
        *closing_key = e.key.keysym.scancode;
        return false;
      case SDLK_ESCAPE:
        if (request_.escape_index < 0) return false;
        chosen_ = request_.escape_index;
        *closing_key = e.key.keysym.scancode;
        return false;
      case SDLK_TAB:
        return move_focus(shift ? -1 : 1);
      case SDLK_UP:
        return move_focus(-1);
      case SDLK_DOWN:
        return move_focus(1);
      case SDLK_LEFT:
        // With an edit line, Left and Right belong to the caret; Tab, Up and Down still move the
        // focus.
        if (!request_.input) return move_focus(-1);
        if (line_.caret > 0) --line_.caret;
        return true;
      case SDLK_RIGHT:
        if (!request_.input) return move_focus(1);
        if (line_.caret < line_.chars.size()) ++line_.caret;
        return true;
      case SDLK_HOME:
        line_.caret = 0;
        return request_.input;
      case SDLK_END:
        line_.caret = line_.chars.size();
        return request_.input;
      case SDLK_BACKSPACE:
        if (!request_.input || line_.caret == 0) return false;
        line_.Erase(--line_.caret);
        return true;
      case SDLK_DELETE:
        if (!request_.input) return false;
        line_.Erase(line_.caret);
        return true;
      case SDLK_v:
        if (request_.input && (e.key.keysym.mod & KMOD_CTRL) != 0) {
          if (char* pasted = SDL_GetClipboardText()) {
            std::string text(pasted);
            SDL_free(pasted);
            // Pasting stops at the first line break: "abc\r\ndef" inserts "abc". Without one, end
            // is npos and substr takes the whole text.
            const size_t end = text.find_first_of("\r\n");
            line_.Insert(text.substr(0, end));
          }
          return true;
        }
        return false;
      default:
        return false;
    }
  }

  // Waits (a bounded time) until the key that chose the button is up again.
  static void WaitForRelease(SDL_Scancode key) {
    const Uint32 until = SDL_GetTicks() + kKeyReleaseWaitMs;
    while (!SDL_TICKS_PASSED(SDL_GetTicks(), until)) {
      // SDL updates the keyboard state only while events are pumped; without this the key would
      // seem held until the time runs out.
      SDL_PumpEvents();
      if (SDL_GetKeyboardState(nullptr)[key] == 0) break;
      SDL_Delay(10);
    }
    // Drops the key and text events queued meanwhile, repeats and the release included, so they do
    // not reach the game.
    SDL_FlushEvents(SDL_KEYDOWN, SDL_TEXTINPUT);
  }

  SDL_Window* window_;  // not owned
  FontSource* fonts_;   // not owned; may be null
  // A reference, so the request must outlive the box.
  const DrawnBoxRequest& request_;
  BoxCanvas original_;  // the window's picture when the box opened
  BoxCanvas backdrop_;  // the same, dimmed
  BoxCanvas canvas_;
  std::unique_ptr<BoxText> text_;
  std::vector<Rect> buttons_;
  Rect field_;
  EditLine line_;
  std::string composition_;  // UTF-8; what the input method composes, not yet typed
  int focus_ = 0;
  // -1 in hover_, pressed_ and chosen_ means no button; the loop runs while chosen_ is negative.
  int hover_ = -1;
  int pressed_ = -1;
  int chosen_ = -1;
  bool caret_on_ = true;
};

}  // namespace

// Each call builds a fresh box, so no focus, text or choice carries over to the next.
int RunDrawnBox(SDL_Window* window, FontSource* fonts, const DrawnBoxRequest& request,
                std::string* line) {
  if (window == nullptr) return -1;
  DrawnBox box(window, fonts, request);
  return box.Run(line);
}

}  // namespace talven::sdl
