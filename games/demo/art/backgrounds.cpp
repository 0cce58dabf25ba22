// The demo's backgrounds and the pictures its effects use: the school at sunset, the park at
// night, the sunset haze (screen mode), the night tint (multiply mode), the transition mask, the
// message window and the fireflies' frames (add mode).
#include <cmath>
#include <numbers>

#include "pictures.h"

namespace artgen {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// A vertical gradient through several colour stops (positions 0..1 from the top).
Colour Gradient(const std::vector<std::pair<float, Colour>>& stops, float t) {
  if (t <= stops.front().first) return stops.front().second;
  for (size_t i = 1; i < stops.size(); ++i) {
    if (t <= stops[i].first) {
      const float span = stops[i].first - stops[i - 1].first;
      return Mix(stops[i - 1].second, stops[i].second, (t - stops[i - 1].first) / span);
    }
  }
  return stops.back().second;
}

void Cloud(Canvas& c, float x, float y, float w, const Colour& colour) {
  c.FillEllipse(x, y, w * 0.5f, w * 0.09f, colour);
  c.FillEllipse(x - w * 0.18f, y - w * 0.05f, w * 0.2f, w * 0.08f, colour);
  c.FillEllipse(x + w * 0.12f, y - w * 0.07f, w * 0.22f, w * 0.1f, colour);
}

void Tree(Canvas& c, float x, float ground, float size, const Colour& leaves, const Colour& trunk,
          Random& rnd) {
  c.FillRect(x - size * 0.06f, ground - size * 0.9f, x + size * 0.06f, ground, trunk);
  for (int i = 0; i < 7; ++i) {
    const float a = rnd.Range(0, 2 * kPi);
    const float r = rnd.Range(0.1f, 0.35f) * size;
    c.FillEllipse(x + std::cos(a) * r, ground - size * 1.05f + std::sin(a) * r * 0.7f,
                  size * rnd.Range(0.28f, 0.4f), size * rnd.Range(0.25f, 0.34f), leaves);
  }
}

}  // namespace

Canvas SchoolAtSunset() {
  Canvas c(kScreenWidth, kScreenHeight, Rgb(0x000000));
  const std::vector<std::pair<float, Colour>> sky = {{0.0f, Rgb(0x1d2559)},
                                                     {0.32f, Rgb(0x6a3f7a)},
                                                     {0.55f, Rgb(0xe0755e)},
                                                     {0.72f, Rgb(0xffbe7a)}};
  c.Shade([&](float, float y) { return Gradient(sky, y / kScreenHeight); });
  c.Glow(610, 372, 330, Rgb(0xffb070, 0.55f), 1.6f, true);
  c.FillEllipse(610, 372, 46, 46, Rgb(0xfff2c8));
  Cloud(c, 200, 150, 300, Rgb(0xf7a0a0, 0.55f));
  Cloud(c, 560, 95, 260, Rgb(0xd98ab0, 0.45f));
  Cloud(c, 700, 250, 220, Rgb(0xffc59a, 0.5f));
  Cloud(c, 90, 270, 180, Rgb(0xffb0a0, 0.4f));
  // Far hills and town.
  c.FillPolygon(
      {{0, 420}, {140, 380}, {300, 405}, {470, 370}, {640, 400}, {800, 375}, {800, 460}, {0, 460}},
      Rgb(0x5b3a66));
  // The school: a long block with a clock tower.
  const Colour wall = Rgb(0x3b2c4a);
  c.FillRect(40, 330, 580, 500, wall);
  c.FillRect(30, 322, 590, 334, Rgb(0x2c2038));
  c.FillRect(250, 240, 370, 330, wall);
  c.FillPolygon({{240, 244}, {310, 196}, {380, 244}}, Rgb(0x2c2038));
  c.FillEllipse(310, 285, 30, 30, Rgb(0xf3e6c8));
  c.Stroke({310, 285}, {310, 264}, 4, Rgb(0x3b2c4a));
  c.Stroke({310, 285}, {326, 291}, 4, Rgb(0x3b2c4a));
  Random rnd(7);
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 12; ++col) {
      const float x = 58 + col * 43.0f;
      const float y = 350 + row * 48.0f;
      const bool lit = rnd.Next() < 0.35f;
      c.FillRect(x, y, x + 28, y + 30, lit ? Rgb(0xffd27a) : Rgb(0x6d5a86));
      c.FillRect(x + 13, y, x + 15, y + 30, Rgb(0x2c2038));
      if (!lit) c.FillRect(x, y, x + 28, y + 8, Rgb(0xf6a070, 0.35f));  // the sky in the glass
    }
  }
  // Ground, path and fence.
  c.Shade([&](float, float y) {
    if (y < 500) return Colour{0, 0, 0, 0};
    return Mix(Rgb(0x4a3450), Rgb(0x241a2c), (y - 500) / 100);
  });
  c.FillPolygon({{360, 500}, {440, 500}, {560, 600}, {240, 600}}, Rgb(0x8a5a6a, 0.7f));
  for (int i = 0; i < 40; ++i) {
    const float x = i * 20.0f + 4;
    if (x > 350 && x < 450) continue;
    c.FillRect(x, 478, x + 4, 512, Rgb(0x1e1626));
  }
  c.FillRect(0, 484, 350, 488, Rgb(0x1e1626));
  c.FillRect(450, 484, 800, 488, Rgb(0x1e1626));
  Random trees(11);
  Tree(c, 680, 505, 150, Rgb(0x3a2440), Rgb(0x24182a), trees);
  Tree(c, 770, 510, 120, Rgb(0x33203a), Rgb(0x24182a), trees);
  return c;
}

Canvas ParkAtNight() {
  Canvas c(kScreenWidth, kScreenHeight, Rgb(0x000000));
  const std::vector<std::pair<float, Colour>> sky = {
      {0.0f, Rgb(0x050816)}, {0.45f, Rgb(0x142050)}, {0.7f, Rgb(0x2d3f78)}};
  c.Shade([&](float, float y) { return Gradient(sky, y / kScreenHeight); });
  Random rnd(3);
  for (int i = 0; i < 180; ++i) {
    const float x = rnd.Range(0, kScreenWidth);
    const float y = rnd.Range(0, 380);
    const float size = rnd.Range(0.6f, 1.7f);
    c.FillEllipse(x, y, size, size, Rgb(0xffffff, rnd.Range(0.4f, 1.0f) * (1 - y / 460)));
  }
  // A crescent moon with its halo.
  c.Glow(640, 110, 160, Rgb(0x8090d0, 0.5f), 2.0f, true);
  c.FillRegion(
      600, 70, 680, 150,
      [](float x, float y) {
        const float a = std::hypot(x - 640, y - 110), b = std::hypot(x - 656, y - 100);
        return a <= 38 && b > 32;
      },
      Rgb(0xfff4c8));
  // A skyline with lit windows.
  Random city(5);
  float x = 0;
  while (x < kScreenWidth) {
    const float w = city.Range(30, 70);
    const float h = city.Range(40, 130);
    c.FillRect(x, 400 - h, x + w, 420, Rgb(0x10142c));
    for (float wy = 400 - h + 8; wy < 410; wy += 12) {
      for (float wx = x + 5; wx < x + w - 6; wx += 10) {
        if (city.Next() < 0.22f) c.FillRect(wx, wy, wx + 4, wy + 5, Rgb(0xffd98a, 0.8f));
      }
    }
    x += w + city.Range(0, 10);
  }
  // Grass, the path and trees.
  c.Shade([](float, float y) {
    if (y < 415) return Colour{0, 0, 0, 0};
    return Mix(Rgb(0x16301f), Rgb(0x0a160f), (y - 415) / 185);
  });
  c.FillPolygon({{330, 415}, {420, 415}, {700, 600}, {120, 600}}, Rgb(0x4a4a5a));
  c.FillPolygon({{336, 415}, {414, 415}, {660, 600}, {160, 600}}, Rgb(0x5a5a6c));
  Random trees(9);
  Tree(c, 90, 470, 210, Rgb(0x0f2a1a), Rgb(0x0a140d), trees);
  Tree(c, 230, 430, 130, Rgb(0x13301e), Rgb(0x0a140d), trees);
  Tree(c, 760, 480, 220, Rgb(0x0d2617), Rgb(0x0a140d), trees);
  // A bench and a street lamp with its warm pool of light.
  c.FillRect(560, 470, 680, 480, Rgb(0x3a2a20));
  c.FillRect(560, 452, 680, 460, Rgb(0x3a2a20));
  c.FillRect(566, 480, 572, 505, Rgb(0x20160f));
  c.FillRect(668, 480, 674, 505, Rgb(0x20160f));
  c.FillRect(517, 250, 523, 520, Rgb(0x1a1a22));
  c.FillRoundRect(505, 236, 535, 262, 6, Rgb(0x2a2a34));
  c.FillEllipse(520, 255, 10, 8, Rgb(0xfff0c0));
  c.Glow(520, 255, 260, Rgb(0xffc070, 0.55f), 2.2f, true);
  c.Glow(520, 520, 200, Rgb(0xffb060, 0.25f), 1.5f, true);
  return c;
}

Canvas SunsetHaze() {
  // Drawn in screen mode: black leaves the picture as it is, light brightens it.
  Canvas c(kScreenWidth, kScreenHeight, Rgb(0x000000));
  c.Glow(610, 372, 520, Rgb(0xff9a50, 0.7f), 1.8f, true);
  for (int i = 0; i < 5; ++i) {
    const float x = 610 - 140.0f * i, y = 372 + 60.0f * i;
    c.Glow(x, y, 40 + 18.0f * i, Rgb(0xffd0a0, 0.25f), 1.5f, true);  // a lens flare
  }
  return c;
}

Canvas NightTint() {
  // Drawn in multiply mode over the characters: cool moonlight, warm near the lamp.
  Canvas c(kScreenWidth, kScreenHeight, Rgb(0x9ca6e4));
  c.Glow(520, 300, 420, Rgb(0xfff0d8, 0.9f), 1.3f, false);
  return c;
}

Canvas IrisMask() {
  // The blue channel is what the composition reads: high values are revealed first, so the new
  // picture opens from the centre outwards with a wavy, petal-like edge.
  Canvas c(kScreenWidth, kScreenHeight);
  const float cx = kScreenWidth / 2.0f, cy = kScreenHeight / 2.0f;
  const float reach = std::hypot(cx, cy);
  c.Shade([&](float x, float y) {
    const float angle = std::atan2(y - cy, x - cx);
    float t = std::hypot(x - cx, y - cy) / reach + 0.05f * std::sin(6 * angle);
    t = std::clamp(t / 1.05f, 0.0f, 1.0f);
    const float v = 1 - t;
    return Colour{v, v, v, 1};
  });
  return c;
}

Canvas MessageWindow() {
  // A light rim around a translucent dark-blue panel; the text is typed on a layer above it.
  Canvas c(kWindowWidth, kWindowHeight);
  c.FillRoundRect(0, 0, kWindowWidth, kWindowHeight, 18, Rgb(0xc8d4ff, 0.8f));
  Canvas panel(kWindowWidth, kWindowHeight);
  panel.FillRoundRect(4, 4, kWindowWidth - 4, kWindowHeight - 4, 14, Rgb(0xffffff));
  for (int y = 0; y < kWindowHeight; ++y) {
    const Colour fill =
        Mix(Rgb(0x24305c, 0.82f), Rgb(0x0c1024, 0.9f), static_cast<float>(y) / kWindowHeight);
    for (int x = 0; x < kWindowWidth; ++x) {
      const float cover = panel.at(x, y).a;
      if (cover > 0) c.at(x, y) = Mix(c.at(x, y), fill, cover);
    }
  }
  c.FillEllipse(kWindowWidth - 30, kWindowHeight - 24, 6, 6, Rgb(0xffe0a0, 0.9f));
  return c;
}

Canvas TextArea() {
  return Canvas(kTextWidth, kTextHeight);
}

Canvas FirefliesFrame(int frame, int frames) {
  Canvas c(kScreenWidth, kFireflyHeight, Rgb(0x000000));
  Random rnd(21);
  const float phase = 2 * kPi * static_cast<float>(frame) / static_cast<float>(frames);
  for (int i = 0; i < 28; ++i) {
    const float bx = rnd.Range(20, kScreenWidth - 20);
    const float by = rnd.Range(30, kFireflyHeight - 30);
    const float ax = rnd.Range(10, 40), ay = rnd.Range(6, 24);
    const float offset = rnd.Range(0, 2 * kPi);
    const int kx = 1 + static_cast<int>(rnd.Next() * 2), ky = 1 + static_cast<int>(rnd.Next() * 2);
    const float x = bx + ax * std::sin(kx * phase + offset);
    const float y = by + ay * std::sin(ky * phase + offset * 1.7f);
    const float blink = 0.35f + 0.65f * (0.5f + 0.5f * std::sin(phase + offset * 3));
    c.Glow(x, y, 26, Rgb(0xb8ff60, 0.5f * blink), 2.2f, true);
    c.Glow(x, y, 5, Rgb(0xf8ffc0, blink), 1.0f, true);
  }
  return c;
}

}  // namespace artgen
