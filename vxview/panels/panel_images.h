// The panels' pictures drawn by code: the 27 toolbar button images, the
// 64 x 2 + 1 level button images, the splash artwork in 256 and 16 colours
// and the program icon, as plain pixel arrays. panel_resources.cpp turns
// them into the desktop layer's bitmap resources.
#pragma once
#include <cstdint>
#include <vector>

#include "vxview/panels/button_set.h"

// 0x00RRGGBB pixels, rows top to bottom.
struct Raster {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

// Palette picture: one index per pixel into a colour table of 0x00RRGGBB.
struct IndexedRaster {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;               // 4 or 8
  std::vector<uint32_t> colourTable;  // 16 or 256 entries
  std::vector<uint8_t> indices;
};

inline constexpr int BUTTON_WIDTH = 24;
inline constexpr int BUTTON_HEIGHT = 22;

// The sixteen colours of the button images and the 16-colour artwork.
inline constexpr uint32_t COLOUR_BLACK = 0x000000;
inline constexpr uint32_t COLOUR_WHITE = 0xFFFFFF;
inline constexpr uint32_t COLOUR_LIGHT_GREY = 0xC0C0C0;
inline constexpr uint32_t COLOUR_DARK_GREY = 0x808080;
inline constexpr uint32_t COLOUR_RED = 0xFF0000;
inline constexpr uint32_t COLOUR_DARK_YELLOW = 0x808000;
inline constexpr uint32_t COLOUR_YELLOW = 0xFFFF00;

// Toolbar glyph 0..8 in table order (open, zoom in, zoom out, window area,
// fit, stop, play, reverse, rewind) with look Up, Pressed or Off.
Raster MakeToolbarImage(int glyph, ButtonLook look);
// Level 1..64: the number in black (on) or red (off) on a raised button.
Raster MakeLevelImage(int level, bool on);
// The one pressed image of all level buttons: a target on a sunken button.
Raster MakeLevelPressedImage();
// The 512 x 332 splash picture, 8 or 4 bits per pixel.
IndexedRaster MakeSplashArt(int bitsPerPixel);
// The 32 x 32 program icon.
Raster MakeProgramIcon();
// The same picture drawn at size x size (size > 0).
Raster MakeProgramIconAt(int size);
