// Every picture the demo game shows, drawn by code. artgen's main writes them into the game.
#pragma once

#include "canvas.h"

namespace artgen {

constexpr int kScreenWidth = 800;
constexpr int kScreenHeight = 600;
constexpr int kWindowWidth = 760;  // the message window
constexpr int kWindowHeight = 150;
constexpr int kTextWidth = 700;  // the text layer inside it
constexpr int kTextHeight = 110;
constexpr int kFireflyHeight = 320;  // the fireflies cover the lower part of the screen
constexpr int kCharacterWidth = 300;
constexpr int kCharacterHeight = 520;

Canvas SchoolAtSunset();
Canvas ParkAtNight();
Canvas SunsetHaze();
Canvas NightTint();
Canvas IrisMask();
Canvas MessageWindow();
Canvas TextArea();
Canvas FirefliesFrame(int frame, int frames);

// The two girls of the story: long dark hair and a navy uniform, or a chestnut bob and a grey
// blazer. Transparent around them.
struct CharacterStyle {
  Colour hair, hair_shadow, eyes, uniform, uniform_shadow, collar, ribbon, skirt;
  bool long_hair;
  bool smiling;
};
CharacterStyle Aoi();
CharacterStyle Hina();
Canvas Character(const CharacterStyle& style);

}  // namespace artgen
