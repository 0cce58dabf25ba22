// The two characters, drawn from ellipses, polygons and strokes on a transparent canvas (the
// composition uses their alpha). They stand 520 pixels tall, cut at the thighs like the usual
// half-figure portraits of the genre.
#include "pictures.h"

namespace artgen {

namespace {

const Colour kSkin = Rgb(0xffe4d2);
const Colour kSkinShadow = Rgb(0xf0c2ae);
const Colour kLine = Rgb(0x3a2430);

// Layers run from back to front: white, iris, lighter lower iris, pupil, highlights, then lid,
// lash and brow. `left` means left on the canvas and affects only the lash and the brow, so the
// highlights fall on the same side in both eyes.
void Eye(Canvas& c, float x, float y, const CharacterStyle& s, bool left) {
  c.FillEllipse(x, y, 13, 15, Rgb(0xffffff));
  c.FillEllipse(x, y + 2, 10, 13, s.eyes);
  c.FillEllipse(x, y + 6, 8, 7, Mix(s.eyes, Rgb(0xffffff), 0.35f));
  c.FillEllipse(x, y + 1, 5, 7, Rgb(0x181020));
  c.FillEllipse(x - 4, y - 4, 3.5f, 3.5f, Rgb(0xffffff));
  c.FillEllipse(x + 4, y + 6, 1.8f, 1.8f, Rgb(0xffffff, 0.8f));
  // Sends the lash away from the nose: for the left eye at x = 124 it runs from about 110 to 107.
  const float outer = left ? -15.0f : 15.0f;
  c.Stroke({x - 14, y - 12}, {x + 14, y - 12}, 3.5f, kLine);
  c.Stroke({x + outer * 0.93f, y - 12}, {x + outer * 1.15f, y - 6}, 3, kLine);  // a lash
  c.Stroke({x - 13, y - 29 + (left ? 1.0f : 0.0f)}, {x + 11, y - 30 + (left ? 0.0f : 1.0f)}, 2.5f,
           s.hair_shadow);
}

}  // namespace

// The initialiser is positional: eight colours in the order of CharacterStyle's fields, then
// long_hair and smiling. Reordering the fields would recolour the figure without a compile error.
CharacterStyle Aoi() {
  return {Rgb(0x2a2238), Rgb(0x18121f), Rgb(0x4a6ad0), Rgb(0xf4f4f8), Rgb(0xcfd2e0),
          Rgb(0x26305e), Rgb(0xd23a4a), Rgb(0x26305e), true,          false};
}

CharacterStyle Hina() {
  return {Rgb(0xa0602e), Rgb(0x6e3e1c), Rgb(0x3a9a6a), Rgb(0x7a7f8c), Rgb(0x5e6270),
          Rgb(0xf4f4f8), Rgb(0xe8a020), Rgb(0x4a4e6a), false,         true};
}

// Paints back to front on a transparent canvas, so the order of calls decides what hides what.
// Coordinates are absolute, centred on x = 150; changing the canvas size would not scale the
// figure.
Canvas Character(const CharacterStyle& s) {
  Canvas c(kCharacterWidth, kCharacterHeight);
  // Hair behind the body.
  if (s.long_hair) {
    c.FillPolygon({{72, 110}, {228, 110}, {246, 392}, {208, 404}, {150, 396}, {92, 404}, {54, 392}},
                  s.hair_shadow);
    c.FillEllipse(150, 112, 80, 88, s.hair);
  } else {
    // Reaches y = 216 while the lighter ellipse above it ends at 204, which leaves a dark rim at
    // the bottom.
    c.FillEllipse(150, 150, 86, 66, s.hair_shadow);
    c.FillEllipse(150, 118, 82, 86, s.hair);
  }
  // Arms, body and skirt.
  c.Stroke({86, 238}, {68, 392}, 32, s.uniform_shadow);
  c.Stroke({214, 238}, {232, 392}, 32, s.uniform_shadow);
  c.FillPolygon({{44, 372}, {256, 372}, {290, 520}, {10, 520}}, s.skirt);
  for (int i = 1; i < 8; ++i) {  // pleats, from the waist to the hem
    // Divides the waist (212 wide from x = 44) and the hem (280 wide from x = 10) into eighths.
    // Pleat 4 is vertical at 150, pleat 1 slants from 70.5 to 45.
    const float top = 44 + i * 212.0f / 8, bottom = 10 + i * 280.0f / 8;
    c.Stroke({top, 376}, {bottom, 520}, 2, Mix(s.skirt, Rgb(0x000000), 0.35f));
  }
  c.FillEllipse(66, 404, 15, 18, kSkin);
  c.FillEllipse(234, 404, 15, 18, kSkin);
  c.FillRect(132, 178, 168, 222, kSkinShadow);
  // Overlaps the skirt from y = 372 to 384, hiding the join and the tops of the middle pleats.
  c.FillPolygon({{82, 222}, {218, 222}, {208, 384}, {92, 384}}, s.uniform);
  c.FillPolygon({{170, 230}, {218, 222}, {208, 384}, {184, 384}}, s.uniform_shadow);
  // Collar and ribbon.
  c.FillPolygon({{84, 218}, {216, 218}, {206, 262}, {150, 306}, {94, 262}}, s.collar);
  c.FillPolygon({{108, 222}, {192, 222}, {150, 280}}, kSkin);
  c.Stroke({96, 258}, {150, 300}, 3, Rgb(0xffffff, 0.85f));
  c.Stroke({204, 258}, {150, 300}, 3, Rgb(0xffffff, 0.85f));
  c.FillPolygon({{150, 296}, {118, 282}, {122, 318}}, s.ribbon);
  c.FillPolygon({{150, 296}, {182, 282}, {178, 318}}, s.ribbon);
  c.FillPolygon({{146, 300}, {154, 300}, {166, 350}, {150, 340}, {134, 350}}, s.ribbon);
  // The knot comes last to cover the point where bows, tails and collar lines meet.
  c.FillEllipse(150, 298, 8, 7, Mix(s.ribbon, Rgb(0x000000), 0.2f));
  // Face.
  c.FillEllipse(150, 130, 58, 66, kSkin);
  // Tapers the round face to a chin at y = 198, just below the ellipse's end at 196.
  c.FillPolygon({{96, 140}, {204, 140}, {184, 182}, {150, 198}, {116, 182}}, kSkin);
  c.FillEllipse(116, 166, 13, 6, Rgb(0xff8a9a, 0.35f));
  c.FillEllipse(184, 166, 13, 6, Rgb(0xff8a9a, 0.35f));
  Eye(c, 124, 144, s, true);
  Eye(c, 176, 144, s, false);
  c.Stroke({151, 160}, {148, 165}, 2, kSkinShadow);
  if (s.smiling) {
    c.FillEllipse(150, 178, 11, 7, Rgb(0xb84a5a));
    // Skin painted over the mouth down to y = 179 leaves only its lower part, to 185, as a smiling
    // crescent.
    c.FillEllipse(150, 174, 13, 5, kSkin);
  } else {
    c.Stroke({143, 180}, {157, 180}, 2.5f, Rgb(0xb85a66));
  }
  // Hair in front: the cap, the fringe and the side locks.
  c.FillEllipse(150, 84, 66, 42, s.hair);
  // The fringe tips end at y = 126, just above the eye whites, which start at 129; being drawn
  // later, the fringe can cover parts of the brows.
  c.FillPolygon({{86, 118},
                 {92, 72},
                 {130, 52},
                 {172, 52},
                 {208, 72},
                 {214, 118},
                 {198, 100},
                 {186, 126},
                 {168, 96},
                 {152, 122},
                 {136, 96},
                 {118, 126},
                 {104, 100}},
                s.hair);
  // Only the inner tip depends on the hair length. The float literals are needed: a non-constant
  // int would be a narrowing conversion inside these braces.
  c.FillPolygon({{88, 100}, {104, 108}, {100, s.long_hair ? 250.0f : 190.0f}, {82, 214}}, s.hair);
  c.FillPolygon({{212, 100}, {196, 108}, {200, s.long_hair ? 250.0f : 190.0f}, {218, 214}}, s.hair);
  c.Stroke({112, 70}, {140, 62}, 5, Mix(s.hair, Rgb(0xffffff), 0.3f));  // a shine
  if (!s.long_hair) {
    c.FillEllipse(204, 92, 9, 5, s.ribbon);  // a hair clip
  }
  return c;
}

}  // namespace artgen
