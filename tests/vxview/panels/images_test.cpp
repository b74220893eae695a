// The drawn images: every toolbar and level image is a 24 x 22 light-grey
// button with a raised or sunken bevel and a glyph of the right colour, the
// splash artwork has its size and colour tables, and the resources are
// registered under their ids.
#include <set>

#include "panels_fixture.h"
#include "vxview/panels/panel_images.h"
#include "vxview/panels/panel_resources.h"

namespace paneltest {
namespace {

int Count(const Raster& r, uint32_t colour) {
  int n = 0;
  for (uint32_t p : r.pixels) n += p == colour ? 1 : 0;
  return n;
}

// Outer bevel pixels: top-left light and bottom-right dark when raised.
void ExpectBevel(const Raster& r, bool raised) {
  ASSERT_EQ(r.width, 24);
  ASSERT_EQ(r.height, 22);
  const uint32_t light = raised ? COLOUR_WHITE : COLOUR_BLACK;
  const uint32_t dark = raised ? COLOUR_BLACK : COLOUR_WHITE;
  EXPECT_EQ(r.pixels[0 * 24 + 10], light);
  EXPECT_EQ(r.pixels[10 * 24 + 0], light);
  EXPECT_EQ(r.pixels[21 * 24 + 10], dark);
  EXPECT_EQ(r.pixels[10 * 24 + 23], dark);
  EXPECT_GT(Count(r, COLOUR_LIGHT_GREY), 200);  // a light-grey face
}

TEST(PanelImages, ToolbarImagesAreButtonsWithBlackOrGreyGlyphs) {
  for (int glyph = 0; glyph < 9; ++glyph) {
    const Raster up = MakeToolbarImage(glyph, ButtonLook::Up);
    const Raster pressed = MakeToolbarImage(glyph, ButtonLook::Pressed);
    const Raster off = MakeToolbarImage(glyph, ButtonLook::Off);
    ExpectBevel(up, true);
    ExpectBevel(pressed, false);
    ExpectBevel(off, true);
    // Glyph ink: black when up or pressed; the off glyph has no black
    // inside the face, only grey with its white emboss.
    auto faceBlack = [](const Raster& r) {
      int n = 0;
      for (int y = 2; y < 20; ++y)
        for (int x = 2; x < 22; ++x) n += r.pixels[y * 24 + x] == COLOUR_BLACK ? 1 : 0;
      return n;
    };
    EXPECT_GT(faceBlack(up), 10) << glyph;
    EXPECT_EQ(faceBlack(pressed) > 10, true) << glyph;
    EXPECT_EQ(faceBlack(off), 0) << glyph;
    EXPECT_GT(Count(off, COLOUR_DARK_GREY), Count(up, COLOUR_DARK_GREY) + 5) << glyph;
    // The pressed glyph sits one pixel lower right.
    EXPECT_NE(up.pixels, pressed.pixels);
  }
  // The nine glyphs differ from each other.
  std::set<std::vector<uint32_t>> distinct;
  for (int glyph = 0; glyph < 9; ++glyph) distinct.insert(MakeToolbarImage(glyph, ButtonLook::Up).pixels);
  EXPECT_EQ(distinct.size(), 9u);
}

TEST(PanelImages, LevelImagesCarryTheirNumberInBlackOrRed) {
  std::set<std::vector<uint32_t>> distinct;
  for (int level = 1; level <= 64; ++level) {
    const Raster on = MakeLevelImage(level, true);
    const Raster off = MakeLevelImage(level, false);
    ExpectBevel(on, true);
    ExpectBevel(off, true);
    EXPECT_GT(Count(on, COLOUR_BLACK), Count(off, COLOUR_BLACK) + 10) << level;
    EXPECT_EQ(Count(on, COLOUR_RED), 0) << level;
    EXPECT_GT(Count(off, COLOUR_RED), 10) << level;
    distinct.insert(on.pixels);
  }
  EXPECT_EQ(distinct.size(), 64u);
  const Raster target = MakeLevelPressedImage();
  ExpectBevel(target, false);
  EXPECT_GT(Count(target, COLOUR_BLACK), 40);
}

TEST(PanelImages, SplashArtworkInTwoDepths) {
  for (int bits : {8, 4}) {
    const IndexedRaster art = MakeSplashArt(bits);
    EXPECT_EQ(art.width, 512);
    EXPECT_EQ(art.height, 332);
    EXPECT_EQ(art.bitsPerPixel, bits);
    EXPECT_EQ(art.colourTable.size(), size_t(1) << bits);
    ASSERT_EQ(art.indices.size(), size_t(512 * 332));
    std::set<int> used(art.indices.begin(), art.indices.end());
    EXPECT_LT(*used.rbegin(), 1 << bits);
    EXPECT_GT(used.size(), bits == 8 ? 40u : 6u);
  }
  EXPECT_EQ(MakeSplashArt(24).width, 0);  // only palette depths
}

using PanelResourcesTest = DesktopTest;

TEST_F(PanelResourcesTest, EveryImageIsRegisteredUnderItsId) {
  for (const ToolbarImageIds& ids : kToolbarImageIds)
    for (int id : {ids.up, ids.pressed, ids.off}) {
      desk::Bitmap b = desk::LoadBitmap(inst, id);
      ASSERT_NE(b, nullptr) << id;
      int w = 0, h = 0;
      EXPECT_TRUE(desk::GetBitmapSize(b, &w, &h));
      EXPECT_EQ(w, 24);
      EXPECT_EQ(h, 22);
      desk::DeleteObject(b);
    }
  for (int level = 1; level <= 64; ++level)
    for (int id : {LevelUpImageId(level), LevelOffImageId(level)}) {
      desk::Bitmap b = desk::LoadBitmap(inst, id);
      EXPECT_NE(b, nullptr) << id;
      desk::DeleteObject(b);
    }
  desk::Bitmap pressed = desk::LoadBitmap(inst, LEVEL_PRESSED_IMAGE);
  EXPECT_NE(pressed, nullptr);
  desk::DeleteObject(pressed);
  const desk::PackedDib* art256 = desk::FindPackedDib(inst, SPLASH_ART_256);
  const desk::PackedDib* art16 = desk::FindPackedDib(inst, SPLASH_ART_16);
  ASSERT_NE(art256, nullptr);
  ASSERT_NE(art16, nullptr);
  EXPECT_EQ(art256->bitsPerPixel, 8);
  EXPECT_EQ(art256->colourCount, 256);
  EXPECT_EQ(art16->bitsPerPixel, 4);
  EXPECT_EQ(art16->colourCount, 16);
  EXPECT_NE(desk::LoadIcon(inst, ICON_PROGRAM), nullptr);
}

}  // namespace
}  // namespace paneltest
