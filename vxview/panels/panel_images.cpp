// Draws the panels' pictures into pixel arrays: light-grey 3D buttons with
// the glyphs of vxview/resources/images/glyphs.h, the level number buttons,
// the splash artwork and the program icon. Everything is plain integer
// drawing so the images come out identical on every run.
#include "vxview/panels/panel_images.h"

#include <cmath>
#include <cstdlib>

#include "vxview/resources/images/glyphs.h"

namespace {

void Fill(Raster& r, int x0, int y0, int x1, int y1, uint32_t colour) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (x >= 0 && y >= 0 && x < r.width && y < r.height) r.pixels[y * r.width + x] = colour;
}

void Put(Raster& r, int x, int y, uint32_t colour) { Fill(r, x, y, x, y, colour); }

// A light-grey button face with a two-pixel bevel: raised has white and
// light edges top-left, black and dark grey bottom-right; sunken the reverse.
Raster Button(bool sunken) {
  Raster r{BUTTON_WIDTH, BUTTON_HEIGHT,
           std::vector<uint32_t>(BUTTON_WIDTH * BUTTON_HEIGHT, COLOUR_LIGHT_GREY)};
  const int w = r.width - 1, h = r.height - 1;
  uint32_t outerLight = sunken ? COLOUR_BLACK : COLOUR_WHITE;
  uint32_t outerDark = sunken ? COLOUR_WHITE : COLOUR_BLACK;
  uint32_t innerLight = sunken ? COLOUR_DARK_GREY : COLOUR_LIGHT_GREY;
  uint32_t innerDark = sunken ? COLOUR_LIGHT_GREY : COLOUR_DARK_GREY;
  Fill(r, 0, 0, w, 0, outerLight);
  Fill(r, 0, 0, 0, h, outerLight);
  Fill(r, 0, h, w, h, outerDark);
  Fill(r, w, 0, w, h, outerDark);
  Fill(r, 1, 1, w - 1, 1, innerLight);
  Fill(r, 1, 1, 1, h - 1, innerLight);
  Fill(r, 1, h - 1, w - 1, h - 1, innerDark);
  Fill(r, w - 1, 1, w - 1, h - 1, innerDark);
  return r;
}

void DrawMask(Raster& r, const char* const* rows, int rowCount, int x0, int y0, uint32_t ink, uint32_t fill,
              bool useFill) {
  for (int y = 0; y < rowCount; ++y)
    for (int x = 0; rows[y][x] != '\0'; ++x) {
      if (rows[y][x] == '#')
        Put(r, x0 + x, y0 + y, ink);
      else if (rows[y][x] == 'o' && useFill)
        Put(r, x0 + x, y0 + y, fill);
    }
}

const char* const* ToolbarGlyph(int glyph) {
  static const char* const* const kGlyphs[9] = {glyphs::kOpenFolder,  glyphs::kPlus,     glyphs::kMinus,
                                                glyphs::kWindowFrame, glyphs::kMountain, glyphs::kSquare,
                                                glyphs::kPlay,        glyphs::kReverse,  glyphs::kRewind};
  return kGlyphs[glyph];
}

// Glyph fill colours: the folder is yellow, the window's inside white.
uint32_t GlyphFill(int glyph) { return glyph == 0 ? COLOUR_YELLOW : COLOUR_WHITE; }

}  // namespace

Raster MakeToolbarImage(int glyph, ButtonLook look) {
  if (glyph < 0 || glyph > 8) return {};
  const bool sunken = look == ButtonLook::Pressed;
  Raster r = Button(sunken);
  const int x0 = 4 + (sunken ? 1 : 0), y0 = 4 + (sunken ? 1 : 0);
  const char* const* rows = ToolbarGlyph(glyph);
  if (look == ButtonLook::Off) {
    // Disabled: a grey glyph embossed over its white shadow, no fill.
    DrawMask(r, rows, glyphs::GLYPH_HEIGHT, x0 + 1, y0 + 1, COLOUR_WHITE, 0, false);
    DrawMask(r, rows, glyphs::GLYPH_HEIGHT, x0, y0, COLOUR_DARK_GREY, 0, false);
  } else {
    DrawMask(r, rows, glyphs::GLYPH_HEIGHT, x0, y0, COLOUR_BLACK, GlyphFill(glyph), true);
  }
  return r;
}

Raster MakeLevelImage(int level, bool on) {
  Raster r = Button(false);
  if (level < 1 || level > 64) return r;
  const uint32_t ink = on ? COLOUR_BLACK : COLOUR_RED;
  const int digits[2] = {level / 10, level % 10};
  // Two 5 x 7 digits one pixel apart, centred: 11 x 7 at (6, 7).
  for (int d = 0; d < 2; ++d)
    DrawMask(r, glyphs::kDigits[digits[d]], glyphs::DIGIT_HEIGHT, 6 + d * 6, 7, ink, 0, false);
  return r;
}

Raster MakeLevelPressedImage() {
  Raster r = Button(true);
  // Centre of the face, shifted one pixel like every sunken glyph.
  const double cx = 12.0, cy = 11.0;
  for (int y = 2; y < r.height - 2; ++y)
    for (int x = 2; x < r.width - 2; ++x) {
      const double d = std::hypot(x - cx, y - cy);
      const bool ring = std::fabs(d - 7.0) < 0.6 || std::fabs(d - 3.5) < 0.6;
      const bool cross = (x == 12 && std::abs(y - 11) <= 8) || (y == 11 && std::abs(x - 12) <= 9);
      if (ring || cross) Put(r, x, y, COLOUR_BLACK);
    }
  Put(r, 12, 11, COLOUR_RED);
  return r;
}
