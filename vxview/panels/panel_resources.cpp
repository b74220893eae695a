// Registers the panels' resources with the desktop layer at start-up: the
// 27 toolbar images, the 129 level button images, the splash artwork in two
// colour depths, the program icon (all drawn by panel_images.cpp and
// splash_art.cpp) and the dialog templates of dialog_templates.cpp.
#include "vxview/panels/panel_resources.h"

#include "vxview/panels/dialog_templates.h"
#include "vxview/panels/panel_images.h"
#include "vxview/panels/panels.h"

namespace {

void AddBitmap(int id, const Raster& r) { desk::ResourceAddBitmap(id, r.width, r.height, r.pixels.data()); }

void AddSplash(int id, int bitsPerPixel) {
  const IndexedRaster art = MakeSplashArt(bitsPerPixel);
  desk::PackedDib dib;
  dib.width = art.width;
  dib.height = art.height;
  dib.bitsPerPixel = art.bitsPerPixel;
  dib.colourTable = art.colourTable.data();
  dib.colourCount = static_cast<int>(art.colourTable.size());
  dib.indices = art.indices.data();
  desk::ResourceAddPackedDib(id, &dib);
}

}  // namespace

void RegisterPanelResources(desk::Instance /*instance*/) {
  static const ButtonLook kLooks[3] = {ButtonLook::Up, ButtonLook::Pressed, ButtonLook::Off};
  for (int glyph = 0; glyph < 9; ++glyph) {
    const ToolbarImageIds& ids = kToolbarImageIds[glyph];
    const int id[3] = {ids.up, ids.pressed, ids.off};
    for (int look = 0; look < 3; ++look) AddBitmap(id[look], MakeToolbarImage(glyph, kLooks[look]));
  }
  for (int level = 1; level <= 64; ++level) {
    AddBitmap(LevelUpImageId(level), MakeLevelImage(level, true));
    AddBitmap(LevelOffImageId(level), MakeLevelImage(level, false));
  }
  AddBitmap(LEVEL_PRESSED_IMAGE, MakeLevelPressedImage());
  AddSplash(SPLASH_ART_256, 8);
  AddSplash(SPLASH_ART_16, 4);
  const Raster icon = MakeProgramIcon();
  desk::ResourceAddIcon(ICON_PROGRAM, icon.width, icon.height, icon.pixels.data());
  RegisterPanelDialogs();
}
