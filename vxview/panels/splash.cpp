// The start-up splash screen: a borderless pop-up at the centre of the
// screen showing the 256- or 16-colour artwork with its own palette and the
// notices drawn over it, closed again by its title or by a click on it.
#include "vxview/panels/splash.h"

#include "vxview/panels/panel_resources.h"

namespace {

// Puts a picture up once at start-up, drawing it straight on the window and not in answer to a
// paint message. ShowSplashScreen picks the artwork by colour depth, loads bitmap and palette,
// creates the window, copies the picture and lets DrawSplashText write the notices on top. The
// palette is shared through splashPalette with the window procedure, which uses it when system
// colours change and deletes it when the window goes. A non-null splashPalette also tells
// ShowSplashScreen that a splash is up. CloseSplashScreen keeps no handle and finds the window by
// its title.
constexpr const char* SPLASH_CLASS = "Korvex Splash";
constexpr const char* SPLASH_TITLE = "Vistaro Splash Screen Title";
constexpr const char* MAKER_NOTICE = "Copyright Korvex\nAll rights reserved.";
constexpr const char* PROTECTION_NOTICE =
    "This program is protected by the laws on intellectual property, as explained in the "
    "About box.";

// The splash palette lives as long as the splash window.
desk::Palette splashPalette = nullptr;

// A palette from a packed picture's colour table: 2^bits entries for 8 bits
// or fewer, none otherwise.
desk::Palette PaletteFromDib(const desk::PackedDib* dib, int* count) {
  *count = dib->bitsPerPixel <= 8 ? 1 << dib->bitsPerPixel : 0;
  if (*count == 0) return nullptr;
  // Zeroed, so a picture whose table is shorter than 2^bits gets black for the remaining entries.
  desk::PaletteEntry entries[256] = {};
  for (int i = 0; i < *count && i < dib->colourCount; ++i) {
    const uint32_t c = dib->colourTable[i];
    // Table colours hold red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0x800000
    // becomes (128, 0, 0).
    entries[i] = {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c), 0};
  }
  desk::LogPalette logPalette;
  logPalette.version = 0x300;
  logPalette.numEntries = static_cast<uint16_t>(*count);
  logPalette.entries = entries;
  return desk::CreatePalette(&logPalette);
}

// Loads a palette picture as a bitmap for the screen, with its palette.
desk::Bitmap LoadPaletteBitmap(desk::Instance instance, int id, desk::Palette* palette) {
  *palette = nullptr;
  const desk::PackedDib* dib = desk::FindPackedDib(instance, id);
  if (dib == nullptr) return nullptr;
  int count = 0;
  desk::DC screen = desk::GetDC(nullptr);
  *palette = PaletteFromDib(dib, &count);
  // The palette goes into the screen context before the bitmap is made, because the conversion to
  // device pixels matches colours against the palette selected there.
  if (*palette != nullptr) {
    desk::SelectPalette(screen, *palette, false);
    desk::RealizePalette(screen);
  }
  desk::Bitmap bitmap = desk::CreateDIBitmap(screen, dib);
  desk::ReleaseDC(nullptr, screen);
  return bitmap;
}

// The caller owns the font and deletes it once it is no longer selected.
desk::Font NoticeFont(int height) {
  desk::LogFont logFont;
  logFont.height = height;
  logFont.charSet = DEFAULT_CHARSET;
  logFont.pitchAndFamily = VARIABLE_PITCH | FF_SWISS;  // 0x22
  const char face[] = "MS Sans Serif";
  // sizeof counts the terminating zero, so the copied name is closed.
  for (size_t i = 0; i < sizeof face; ++i) logFont.faceName[i] = face[i];
  return desk::CreateFontIndirect(&logFont);
}

void DrawSplashText(desk::Window window) {
  desk::DC dc = desk::GetDC(window);
  if (dc == nullptr) return;
  const desk::Rect client = desk::GetClientRect(window);
  desk::SetBkMode(dc, TRANSPARENT);
  desk::SetTextColor(dc, desk::RGB(0, 0, 0));

  desk::Font maker = NoticeFont(15);
  desk::SelectObject(dc, maker);
  // For a 512 x 332 client area this is (290, 246) to (429, 285).
  desk::Rect makerRect{client.left + 290, client.top + 246, client.right - 83, client.bottom - 47};
  desk::DrawText(dc, MAKER_NOTICE, -1, &makerRect, DT_LEFT | DT_TOP);

  desk::Font protection = NoticeFont(14);
  desk::SelectObject(dc, protection);
  // The first font is deleted only now that the second has taken its place, since a selected
  // object must not be deleted.
  desk::DeleteObject(maker);
  desk::Rect protectionRect{client.left + 13, client.top + 292, client.right - 13, client.bottom - 8};
  desk::DrawText(dc, PROTECTION_NOTICE, -1, &protectionRect, DT_CENTER | DT_WORDBREAK);

  // The stock font displaces the notice font so that it can be deleted.
  desk::SelectObject(dc, desk::GetStockObject(SYSTEM_FONT));
  desk::DeleteObject(protection);
  desk::ReleaseDC(window, dc);
  desk::UpdateWindow(window);
}

intptr_t SplashWindowProc(desk::Window window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case WM_DESTROY: {
      desk::DC dc = desk::GetDC(window);
      desk::SelectPalette(dc, desk::GetStockObject(DEFAULT_PALETTE), false);
      desk::ReleaseDC(window, dc);
      if (splashPalette != nullptr) desk::DeleteObject(splashPalette);
      // Cleared so that a later ShowSplashScreen does not take the splash for still being up.
      splashPalette = nullptr;
      return 0;
    }
    case WM_PALETTECHANGED: {
      // wParam names the window that realised its palette. Answering one's own change would set
      // off another, without end.
      if (reinterpret_cast<desk::Window>(wParam) == window || splashPalette == nullptr) return 0;
      desk::DC dc = desk::GetDC(window);
      desk::Palette previous = desk::SelectPalette(dc, splashPalette, false);
      desk::RealizePalette(dc);
      // Remaps the pixels already on screen to the changed system palette, so the picture need not
      // be copied again.
      desk::UpdateColors(dc);
      desk::SelectPalette(dc, previous, false);
      desk::ReleaseDC(window, dc);
      return 0;
    }
    case WM_LBUTTONDOWN: desk::DestroyWindow(window); return 0;
    default: return desk::DefWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace

int DisplayColourCount() {
  desk::DC screen = desk::GetDC(nullptr);
  int count;
  if ((desk::GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE) != 0) {
    count = desk::GetDeviceCaps(screen, SIZEPALETTE);
  } else {
    const int bits = desk::GetDeviceCaps(screen, PLANES) * desk::GetDeviceCaps(screen, BITSPIXEL);
    // Four planes of one bit give 1 << 4 = 16 colours. From 8 bits up the answer stays 256, which
    // also keeps a 32-bit display from overflowing the shift.
    count = bits > 7 ? 256 : 1 << bits;
  }
  desk::ReleaseDC(nullptr, screen);
  return count;
}

void ShowSplashScreen(desk::Instance instance) {
  desk::WindowClass windowClass;
  windowClass.style = 0;
  windowClass.windowProc = SplashWindowProc;
  windowClass.instance = instance;
  windowClass.background = reinterpret_cast<desk::Brush>(static_cast<intptr_t>(COLOR_WINDOW + 1));
  windowClass.className = SPLASH_CLASS;
  desk::RegisterClass(&windowClass);  // already there on a second start-up in one process

  if (splashPalette != nullptr) return;  // a splash is already up
  const int art = DisplayColourCount() > 16 ? SPLASH_ART_256 : SPLASH_ART_16;
  desk::Bitmap bitmap = LoadPaletteBitmap(instance, art, &splashPalette);
  // The palette is made before the bitmap, so it can exist even when the bitmap failed.
  if (bitmap == nullptr) {
    if (splashPalette != nullptr) desk::DeleteObject(splashPalette);
    splashPalette = nullptr;
    return;
  }
  int w = 0, h = 0;
  desk::GetBitmapSize(bitmap, &w, &h);
  // On a 1024 x 768 screen, 512 x 332 artwork lands at (256, 218).
  const int x = (desk::GetSystemMetrics(SM_CXSCREEN) - w) / 2;
  const int y = (desk::GetSystemMetrics(SM_CYSCREEN) - h) / 2;
  desk::Window window = desk::CreateWindowEx(WS_EX_NOPARENTNOTIFY, SPLASH_CLASS, SPLASH_TITLE,
                                             WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS, x, y, w, h, nullptr,
                                             nullptr, instance, nullptr);
  if (window == nullptr) {
    desk::DeleteObject(bitmap);
    // Without a window no WM_DESTROY will come to free the palette.
    if (splashPalette != nullptr) desk::DeleteObject(splashPalette);
    splashPalette = nullptr;
    return;
  }
  // Showing a window erases it with its class background first; let that
  // happen now, so the artwork copied next is not erased by the first paint.
  desk::UpdateWindow(window);
  desk::DC dc = desk::GetDC(window);
  desk::DC memory = desk::CreateCompatibleDC(dc);
  // Both contexts get the same palette, so the copy keeps its colour indices.
  if (splashPalette != nullptr) {
    desk::SelectPalette(dc, splashPalette, false);
    desk::RealizePalette(dc);
    desk::SelectPalette(memory, splashPalette, false);
    desk::RealizePalette(memory);
  }
  desk::GdiObject previous = desk::SelectObject(memory, bitmap);
  desk::BitBlt(dc, 0, 0, w, h, memory, 0, 0, SRCCOPY);
  // The bitmap has to leave the memory context before it can be deleted.
  desk::SelectObject(memory, previous);
  desk::DeleteDC(memory);
  desk::DeleteObject(bitmap);
  desk::ReleaseDC(window, dc);
  desk::UpdateWindow(window);
  desk::ShowWindow(window, SW_SHOWNORMAL);
  DrawSplashText(window);
}

// Does nothing if a click has already closed the splash; otherwise WM_DESTROY frees the palette.
void CloseSplashScreen() {
  desk::Window window = desk::FindWindow(nullptr, SPLASH_TITLE);
  if (window != nullptr) desk::DestroyWindow(window);
}
