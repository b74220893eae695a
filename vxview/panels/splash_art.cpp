// Draws the 512 x 332 splash artwork (sky, a perspective ground grid, three
// shaded blocks, the product title and a light band below for the notices
// the splash screen writes over it) and the program icon (32 x 32 in the
// program, any size for the desktop's icon files). The
// picture is drawn in true colour and reduced to a 256-colour table (16
// standard colours and a 6 x 8 x 5 colour cube) or to the 16 standard
// colours, both with ordered dithering.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "vxview/panels/panel_images.h"
#include "vxview/resources/images/glyphs.h"

namespace {

constexpr int ART_WIDTH = 512;
constexpr int ART_HEIGHT = 332;
constexpr int HORIZON = 150;
constexpr int BAND_TOP = 238;  // the light band the notices are written on

// The 16 standard colours, in their usual order.
constexpr uint32_t kStandardColours[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                           0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                           0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// 4 x 4 ordered-dither thresholds, 0..15.
constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

uint32_t Rgb(int r, int g, int b) {
  auto c = [](int v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
  return c(r) << 16 | c(g) << 8 | c(b);
}
int Red(uint32_t c) { return c >> 16 & 0xFF; }
int Green(uint32_t c) { return c >> 8 & 0xFF; }
int Blue(uint32_t c) { return c & 0xFF; }

uint32_t Mix(uint32_t a, uint32_t b, int t, int scale) {
  return Rgb(Red(a) + (Red(b) - Red(a)) * t / scale, Green(a) + (Green(b) - Green(a)) * t / scale,
             Blue(a) + (Blue(b) - Blue(a)) * t / scale);
}

void Set(Raster& r, int x, int y, uint32_t c) {
  if (x >= 0 && y >= 0 && x < r.width && y < r.height) r.pixels[y * r.width + x] = c;
}

// Fills the convex quadrilateral p0..p3 (any winding) with colour c.
void FillQuad(Raster& r, const int (&p)[4][2], uint32_t c) {
  int minX = r.width, maxX = -1, minY = r.height, maxY = -1;
  for (auto& v : p) {
    minX = std::min(minX, v[0]);
    maxX = std::max(maxX, v[0]);
    minY = std::min(minY, v[1]);
    maxY = std::max(maxY, v[1]);
  }
  for (int y = minY; y <= maxY; ++y)
    for (int x = minX; x <= maxX; ++x) {
      int positive = 0, negative = 0;
      for (int i = 0; i < 4; ++i) {
        const int* a = p[i];
        const int* b = p[(i + 1) % 4];
        long e = static_cast<long>(b[0] - a[0]) * (y - a[1]) - static_cast<long>(b[1] - a[1]) * (x - a[0]);
        if (e > 0) ++positive;
        if (e < 0) ++negative;
      }
      if (positive == 0 || negative == 0) Set(r, x, y, c);
    }
}

// An isometric block standing on the ground at base (x, y): width w, depth d
// and height h in pixels; top, left and right faces shaded from colour c.
void Block(Raster& r, int x, int y, int w, int d, int h, uint32_t c) {
  const int right[4][2] = {{x, y}, {x + w, y - w / 2}, {x + w, y - w / 2 - h}, {x, y - h}};
  const int left[4][2] = {{x, y}, {x - d, y - d / 2}, {x - d, y - d / 2 - h}, {x, y - h}};
  const int top[4][2] = {
      {x, y - h}, {x + w, y - w / 2 - h}, {x + w - d, y - w / 2 - d / 2 - h}, {x - d, y - d / 2 - h}};
  FillQuad(r, left, Mix(c, 0x000000, 25, 100));
  FillQuad(r, right, Mix(c, 0x000000, 55, 100));
  FillQuad(r, top, Mix(c, 0xFFFFFF, 30, 100));
}

void Title(Raster& r, const char* text, int x, int y, int scale, uint32_t c, uint32_t shadow) {
  for (int pass = 0; pass < 2; ++pass) {
    const int off = pass == 0 ? std::max(1, scale / 2) : 0;
    const uint32_t ink = pass == 0 ? shadow : c;
    int cx = x;
    for (const char* t = text; *t; ++t, cx += 6 * scale) {
      const char* slot = std::strchr(glyphs::kTitleLetters, *t);
      if (*t == ' ' || slot == nullptr) continue;
      const auto& rows = glyphs::kLetters[slot - glyphs::kTitleLetters];
      for (int gy = 0; gy < glyphs::DIGIT_HEIGHT; ++gy)
        for (int gx = 0; gx < glyphs::DIGIT_WIDTH; ++gx)
          if (rows[gy][gx] == '#')
            for (int sy = 0; sy < scale; ++sy)
              for (int sx = 0; sx < scale; ++sx)
                Set(r, cx + gx * scale + sx + off, y + gy * scale + sy + off, ink);
    }
  }
}

Raster TrueColourArt() {
  Raster r{ART_WIDTH, ART_HEIGHT, std::vector<uint32_t>(ART_WIDTH * ART_HEIGHT)};
  // Sky: deep blue at the top to pale blue at the horizon.
  for (int y = 0; y < HORIZON; ++y)
    for (int x = 0; x < ART_WIDTH; ++x) Set(r, x, y, Mix(0x0A1E5A, 0x9EC4E8, y, HORIZON));
  // Ground: grey-green, darker towards the viewer, with a grid in perspective.
  for (int y = HORIZON; y < BAND_TOP; ++y)
    for (int x = 0; x < ART_WIDTH; ++x)
      Set(r, x, y, Mix(0x8A9A8A, 0x4A5A4A, y - HORIZON, BAND_TOP - HORIZON));
  const int vanishX = ART_WIDTH / 2;
  for (int i = -12; i <= 12; ++i) {
    const int bottomX = vanishX + i * 48;
    for (int y = HORIZON; y < BAND_TOP; ++y) {
      const int x = vanishX + (bottomX - vanishX) * (y - HORIZON) / (BAND_TOP - HORIZON);
      Set(r, x, y, 0x2E3A2E);
    }
  }
  for (int k = 1; k < 12; ++k) {
    const int y = HORIZON + (BAND_TOP - HORIZON) * k * k / 121;
    for (int x = 0; x < ART_WIDTH; ++x) Set(r, x, y, 0x2E3A2E);
  }
  Block(r, 300, 220, 70, 50, 60, 0xC84A32);
  Block(r, 400, 200, 40, 60, 100, 0x3C78C8);
  Block(r, 210, 226, 50, 36, 34, 0xD2B43C);
  Title(r, "VISTARO", 24, 28, 6, 0xFFFFFF, 0x101830);
  Title(r, "KORVEX", 26, 86, 3, 0xE8E8E8, 0x101830);
  // The light band with a dark rule along its top.
  for (int y = BAND_TOP; y < ART_HEIGHT; ++y)
    for (int x = 0; x < ART_WIDTH; ++x)
      Set(r, x, y, y < BAND_TOP + 2 ? 0x202838 : Mix(0xE4E4E4, 0xC8C8C8, y - BAND_TOP, 100));
  return r;
}

int NearestStandard(int red, int green, int blue) {
  int best = 0;
  long bestDistance = -1;
  for (int i = 0; i < 16; ++i) {
    const long dr = red - Red(kStandardColours[i]), dg = green - Green(kStandardColours[i]),
               db = blue - Blue(kStandardColours[i]);
    const long d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
    if (bestDistance < 0 || d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

}  // namespace

IndexedRaster MakeSplashArt(int bitsPerPixel) {
  IndexedRaster out;
  if (bitsPerPixel != 4 && bitsPerPixel != 8) return out;
  const Raster art = TrueColourArt();
  out.width = art.width;
  out.height = art.height;
  out.bitsPerPixel = bitsPerPixel;
  out.colourTable.assign(kStandardColours, kStandardColours + 16);
  out.indices.resize(art.pixels.size());
  if (bitsPerPixel == 8) {
    // Cube levels: red 6, green 8, blue 5.
    for (int ri = 0; ri < 6; ++ri)
      for (int gi = 0; gi < 8; ++gi)
        for (int bi = 0; bi < 5; ++bi) out.colourTable.push_back(Rgb(ri * 51, gi * 255 / 7, bi * 255 / 4));
  }
  for (int y = 0; y < art.height; ++y)
    for (int x = 0; x < art.width; ++x) {
      const uint32_t c = art.pixels[y * art.width + x];
      const int t = kBayer[y & 3][x & 3];
      uint8_t index;
      if (bitsPerPixel == 8) {
        // Dither within one cube step on each channel.
        auto level = [t](int v, int steps) {
          const int scaled = v * (steps - 1) * 16 / 255;  // sixteenths of a step
          return std::min(steps - 1, (scaled + t) / 16);
        };
        index =
            static_cast<uint8_t>(16 + (level(Red(c), 6) * 8 + level(Green(c), 8)) * 5 + level(Blue(c), 5));
      } else {
        const int spread = (t - 8) * 6;
        index = static_cast<uint8_t>(NearestStandard(Red(c) + spread, Green(c) + spread, Blue(c) + spread));
      }
      out.indices[y * art.width + x] = index;
    }
  return out;
}

Raster MakeProgramIconAt(int size) {
  assert(size > 0);
  Raster r{size, size, std::vector<uint32_t>(size_t(size) * size, COLOUR_LIGHT_GREY)};
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) Set(r, x, y, Mix(0x0A1E5A, 0x9EC4E8, y, size));
  Block(r, size / 2, size * 28 / 32, size * 12 / 32, size * 12 / 32, size * 12 / 32, 0xC84A32);
  return r;
}

Raster MakeProgramIcon() { return MakeProgramIconAt(32); }
