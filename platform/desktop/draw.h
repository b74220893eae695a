// Drawing: device contexts over 32-bit framebuffers (a window's client area,
// a bitmap selected into a memory context, or the screen), bitmaps, solid
// pens and brushes, stock objects, lines, rectangles, fills, block copies,
// camera images, fonts found through fontconfig and drawn with FreeType,
// text clipped to rectangles, and palettes (kept as data; on a true-colour
// display selecting and realising them changes no pixel).
//
// Pixels in framebuffers and bitmaps are 0x00RRGGBB; colours passed to the
// drawing calls are ColorRef 0x00BBGGRR (RGB()). Rectangles exclude their
// right column and bottom row; Rectangle() outlines with the pen inside
// (left, top)-(right-1, bottom-1) and fills the inside with the brush.
#pragma once
#include <cstdint>

#include "platform/desktop/desktop.h"

namespace desk {

inline constexpr ColorRef RGB(int r, int g, int b) {
  return static_cast<ColorRef>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
inline constexpr ColorRef PaletteRGB(int r, int g, int b) { return 0x02000000u | RGB(r, g, b); }
inline constexpr int GetRValue(ColorRef c) { return static_cast<int>(c & 0xFF); }
inline constexpr int GetGValue(ColorRef c) { return static_cast<int>((c >> 8) & 0xFF); }
inline constexpr int GetBValue(ColorRef c) { return static_cast<int>((c >> 16) & 0xFF); }
// ColorRef <-> framebuffer pixel.
inline constexpr uint32_t PixelFromColor(ColorRef c) {
  return (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) |
         static_cast<uint32_t>(GetBValue(c));
}
inline constexpr ColorRef ColorFromPixel(uint32_t p) {
  return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

// ---- device contexts
DC GetDC(Window window);  // the client area; window null: the screen
int ReleaseDC(Window window, DC dc);
struct PaintStruct {
  DC dc = nullptr;
  bool erase = false;
  Rect paint;  // the invalid rectangle
};
// Erases the invalid part with the class brush when an erase is pending,
// validates the window and gives a context clipped to the invalid rectangle.
DC BeginPaint(Window window, PaintStruct* paint);
bool EndPaint(Window window, const PaintStruct* paint);
DC CreateCompatibleDC(DC dc);  // a memory context with a 1 x 1 bitmap selected
bool DeleteDC(DC dc);
Window WindowFromDC(DC dc);

// ---- objects
Pen CreatePen(int style, int width, ColorRef colour);  // PS_SOLID or PS_NULL
Brush CreateSolidBrush(ColorRef colour);
Brush GetSysColorBrush(int index);  // a stock brush
ColorRef GetSysColor(int index);
GdiObject GetStockObject(int id);  // stock objects are never freed; deleting one does nothing
// Selects a pen, brush, font or bitmap (memory contexts only) and returns
// the one it replaces; null when it cannot be selected.
GdiObject SelectObject(DC dc, GdiObject object);
// Frees a pen, brush, font, bitmap or palette. An object still selected into
// a context is not freed (false), as is a stock object.
bool DeleteObject(GdiObject object);

// ---- bitmaps
Bitmap CreateBitmap(int width, int height, const uint32_t* pixels);  // pixels may be null (black)
Bitmap CreateCompatibleBitmap(DC dc, int width, int height);
bool GetBitmapSize(Bitmap bitmap, int* width, int* height);
// Direct pixel access for a bitmap (0x00RRGGBB rows, stride = width).
uint32_t* BitmapPixels(Bitmap bitmap);
// Copies width x height pixels from src at (srcX, srcY) to dst at (x, y); only SRCCOPY.
bool BitBlt(DC dst, int x, int y, int width, int height, DC src, int srcX, int srcY, uint32_t rop);
// Puts 0x00RRGGBB pixels (rows of strideInPixels) at (x, y), clipped to the context.
void DcDrawPixels(DC dc, int x, int y, int width, int height, const uint32_t* pixels, int strideInPixels);
ColorRef GetPixel(DC dc, int x, int y);  // 0xFFFFFFFF outside
ColorRef SetPixel(DC dc, int x, int y, ColorRef colour);

// ---- lines and shapes
bool MoveToEx(DC dc, int x, int y, Point* previous);
bool MoveTo(DC dc, int x, int y);
// Draws from the current position to (x, y), the end point excluded, with the selected pen.
bool LineTo(DC dc, int x, int y);
bool Rectangle(DC dc, int left, int top, int right, int bottom);
int FillRect(DC dc, const Rect* rect, Brush brush);
int FrameRect(DC dc, const Rect* rect, Brush brush);

// ---- text
struct LogFont {
  int height = 0;  // > 0: cell height in pixels; < 0: character height; 0: a default of 13
  int width = 0;
  int escapement = 0;
  int orientation = 0;
  int weight = 0;
  uint8_t italic = 0;
  uint8_t underline = 0;
  uint8_t strikeOut = 0;
  uint8_t charSet = 0;
  uint8_t outPrecision = 0;
  uint8_t clipPrecision = 0;
  uint8_t quality = 0;
  uint8_t pitchAndFamily = 0;
  char faceName[32] = {};
};
Font CreateFontIndirect(const LogFont* logFont);  // null only when no font at all is installed
Font CreateFont(int height, const char* faceName, int weight = FW_NORMAL);
ColorRef SetTextColor(DC dc, ColorRef colour);  // returns the previous
ColorRef SetBkColor(DC dc, ColorRef colour);
int SetBkMode(DC dc, int mode);  // TRANSPARENT or OPAQUE; returns the previous
// Single line at (x, y) (top of the cell), not clipped beyond the context.
bool TextOut(DC dc, int x, int y, const char* text, int length);
// ETO_CLIPPED clips to rect, ETO_OPAQUE fills rect with the background colour first.
bool ExtTextOut(DC dc, int x, int y, uint32_t options, const Rect* rect, const char* text, int length);
// Formats text in rect with DT_ flags (lines split at '\n', DT_WORDBREAK
// wraps at blanks, DT_CENTER / DT_RIGHT align each line, clipped to rect
// unless DT_NOCLIP; DT_CALCRECT only measures and sets rect's bottom and
// right). length -1: up to the terminator. Returns the height of the text.
int DrawText(DC dc, const char* text, int length, Rect* rect, uint32_t format);
bool GetTextExtentPoint(DC dc, const char* text, int length, Size* size);
struct TextMetric {
  int height = 0;
  int ascent = 0;
  int descent = 0;
  int averageCharWidth = 0;
};
bool GetTextMetrics(DC dc, TextMetric* metric);

// ---- palettes
struct PaletteEntry {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  uint8_t flags = 0;
};
struct LogPalette {
  uint16_t version = 0x300;
  uint16_t numEntries = 0;
  const PaletteEntry* entries = nullptr;
};
Palette CreatePalette(const LogPalette* logPalette);
int GetPaletteEntries(Palette palette, int start, int count, PaletteEntry* entries);  // entries copied
Palette SelectPalette(DC dc, Palette palette, bool forceBackground);                  // returns the previous
int RealizePalette(DC dc);  // entries mapped into the system palette; 0 on a true-colour display
bool UpdateColors(DC dc);

// ---- display properties
// HORZRES / VERTRES (screen size), BITSPIXEL (24 unless the headless
// backend pretends otherwise), PLANES (1), RASTERCAPS (RC_PALETTE below
// 16 bits), SIZEPALETTE (256 or 16 below 16 bits, else 0), NUMCOLORS.
int GetDeviceCaps(DC dc, int index);

// A window's client framebuffer (0x00RRGGBB, stride in pixels). For a child
// control it is its parent's.
const uint32_t* WindowFramebuffer(Window window, int* width, int* height, int* stride);

}  // namespace desk
