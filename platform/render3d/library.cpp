// Library state: open and close for a device, the last error code, device
// information and the palette, and the scene resource context.
#include <cstring>

#include "platform/render3d/internal.h"

namespace r3d {

namespace {

// Keeps the library's shared state: nested open counts for the library and for scene resources,
// the display depth, the palette and the last error. The library has to be open before scene
// resources can be. The palette is built by the first open, device query or palette write.
int openCount = 0;
int resourceCount = 0;
int displayDepth = 24;
// Each thread has its own slot, so an error set on a worker is not visible to LastError on the
// calling thread.
thread_local int lastError = ERROR_NONE;
uint8_t palette[256 * 4];
bool paletteReady = false;

// A fixed 6 x 6 x 6 colour cube in entries 10 to 225, greys after it.
void InitPalette() {
  if (paletteReady) return;
  memset(palette, 0, sizeof palette);
  int n = 10;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b, ++n) {
        palette[4 * n] = uint8_t(r * 51);
        palette[4 * n + 1] = uint8_t(g * 51);
        palette[4 * n + 2] = uint8_t(b * 51);
      }
  // The cube's 216 entries leave n at 226, so the greys run from 0 there to 19 * 255 / 19 = 255 at
  // entry 245.
  for (; n < 246; ++n) {
    uint8_t v = uint8_t((n - 226) * 255 / 19);
    palette[4 * n] = palette[4 * n + 1] = palette[4 * n + 2] = v;
  }
  paletteReady = true;
}

}  // namespace

void SetError(int code) { lastError = code; }
void ClearError() { lastError = ERROR_NONE; }
int LastError() { return lastError; }

bool LibraryOpen(const char* device) {
  if (!device || strcmp(device, "MSWindows") != 0) {
    SetError(ERROR_BAD_ARGUMENT);
    return false;
  }
  InitPalette();
  ++openCount;
  ClearError();
  return true;
}

void LibraryClose() {
  if (openCount > 0) --openCount;
}

bool LibraryIsOpen() { return openCount > 0; }

void SetDisplayDepth(int bitsPerPixel) {
  if (bitsPerPixel > 0 && bitsPerPixel <= 32) displayDepth = bitsPerPixel;
}

long DeviceInfo(int index) {
  InitPalette();
  switch (index) {
    case DEVICE_PIXEL_DEPTH: return displayDepth;
    case DEVICE_USES_PALETTE: return displayDepth <= 8 ? 1 : 0;
    case DEVICE_PALETTE: return long(reinterpret_cast<intptr_t>(palette));
    case DEVICE_FIRST_PALETTE_ENTRY: return 10;
    case DEVICE_LAST_PALETTE_ENTRY: return 245;
    default: SetError(ERROR_BAD_ARGUMENT); return 0;
  }
}

bool SetPaletteEntries(int first, int count, const uint8_t* entries) {
  if (!entries || first < 0 || count < 0 || first > 256 || count > 256 - first) {
    SetError(ERROR_BAD_ARGUMENT);
    return false;
  }
  // Must precede the copy: a first build happening later would overwrite the caller's entries.
  InitPalette();
  memcpy(palette + 4 * first, entries, size_t(count) * 4);
  return true;
}

bool SceneResourcesOpen() {
  if (openCount <= 0) {
    SetError(ERROR_NOT_OPEN);
    return false;
  }
  ++resourceCount;
  return true;
}

void SceneResourcesClose() {
  // Stopping at zero keeps a surplus close from cancelling the next open.
  if (resourceCount > 0) --resourceCount;
}

bool ResourcesOpen() { return resourceCount > 0; }

}  // namespace r3d
