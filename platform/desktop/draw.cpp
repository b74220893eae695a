// Device contexts and drawing objects over 32-bit framebuffers: window,
// paint, memory and screen contexts; pens, brushes, bitmaps, palettes and
// stock objects; lines (end point excluded), rectangles, fills, block
// copies, pixel access and camera images; display capabilities.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/desktop/core.h"

namespace desk {
namespace {

// Stock objects don't enter State().objects, so the caller must store them in the stock or
// sysBrushes table, where LiveObject and FreeAllDrawing find them.
GdiObj* MakeStock(GdiKind kind) {
  auto* o = new GdiObj();
  o->kind = kind;
  o->stock = true;
  return o;
}

// Handles are compared, never followed, until they are known to be ours.
bool LiveObject(GdiObj* o) {
  // An object is live if it is in the stock table, the system brushes or the list of created
  // objects. The search compares addresses only, so a deleted handle can be tested without being
  // read.
  if (!o || !IsInitialised()) return false;
  DeskState& s = State();
  if (std::find(std::begin(s.stock), std::end(s.stock), o) != std::end(s.stock)) return true;
  if (std::find(std::begin(s.sysBrushes), std::end(s.sysBrushes), o) != std::end(s.sysBrushes)) return true;
  return std::find(s.objects.begin(), s.objects.end(), o) != s.objects.end();
}

// Every context is in this list from NewDc until FreeDc, so a released handle fails the test.
bool LiveDc(DcObj* dc) {
  if (!dc || !IsInitialised()) return false;
  auto& v = State().dcs;
  return std::find(v.begin(), v.end(), dc) != v.end();
}

// The count says how many contexts hold the object; DeleteObject refuses while it is above zero.
void Retain(GdiObj* o) {
  if (o) o->selected++;
}
void Unretain(GdiObj* o) {
  if (o && o->selected > 0) o->selected--;
}

// Needs the stock objects to exist. Each default is counted like a selected object, so
// SelectObject and FreeDc can release whatever they find in a slot without a special case.
DcObj* NewDc() {
  auto* dc = new DcObj();
  DeskState& s = State();
  dc->pen = s.stock[BLACK_PEN];
  dc->brush = s.stock[WHITE_BRUSH];
  dc->font = s.stock[SYSTEM_FONT];
  dc->palette = s.stock[DEFAULT_PALETTE];
  Retain(dc->pen);
  Retain(dc->brush);
  Retain(dc->font);
  Retain(dc->palette);
  s.dcs.push_back(dc);
  return dc;
}

void FreeDc(DcObj* dc) {
  Unretain(dc->pen);
  Unretain(dc->brush);
  Unretain(dc->font);
  Unretain(dc->palette);
  // Only memory contexts hold a bitmap, counted once in CreateCompatibleDC and then by
  // SelectObject.
  if (dc->memory) Unretain(dc->bitmap);
  auto& v = State().dcs;
  v.erase(std::remove(v.begin(), v.end(), dc), v.end());
  delete dc;
}

// Coordinates are relative to the context; the origin turns them into surface coordinates. The
// clip lies within the buffer, so this one test also keeps the write inside it.
inline void PutPixel(const Surface& s, int x, int y, uint32_t p) {
  int sx = x + s.origin.x, sy = y + s.origin.y;
  if (sx < s.clip.left || sx >= s.clip.right || sy < s.clip.top || sy >= s.clip.bottom) return;
  s.pixels[static_cast<size_t>(sy) * s.stride + sx] = p;
}

// Memory and screen contexts have no window, so there is nothing to mark for them.
void MarkDcDirty(DcObj* dc) {
  if (dc->window) MarkDirty(dc->window);
}

}  // namespace

// The object belongs to State().objects until DeleteObject or FreeAllDrawing frees it. Callers
// check IsInitialised first.
GdiObj* NewObject(GdiKind kind) {
  auto* o = new GdiObj();
  o->kind = kind;
  State().objects.push_back(o);
  return o;
}

// Must run before the first context is made, because NewDc takes its pen, brush, font and palette
// from this table.
void InitStockObjects() {
  DeskState& s = State();
  auto brush = [&](int id, ColorRef c, bool null = false) {
    GdiObj* o = MakeStock(GdiKind::Brush);
    o->colour = c;
    o->nullBrush = null;
    s.stock[id] = o;
  };
  brush(WHITE_BRUSH, RGB(255, 255, 255));
  brush(LTGRAY_BRUSH, RGB(192, 192, 192));
  brush(GRAY_BRUSH, RGB(128, 128, 128));
  brush(DKGRAY_BRUSH, RGB(64, 64, 64));
  brush(BLACK_BRUSH, RGB(0, 0, 0));
  // The colour is never used: the flag makes Rectangle skip the fill and FillRect fail.
  brush(NULL_BRUSH, 0, true);
  auto pen = [&](int id, ColorRef c, int style) {
    GdiObj* o = MakeStock(GdiKind::Pen);
    o->colour = c;
    o->penStyle = style;
    s.stock[id] = o;
  };
  pen(WHITE_PEN, RGB(255, 255, 255), PS_SOLID);
  pen(BLACK_PEN, 0, PS_SOLID);
  pen(NULL_PEN, 0, PS_NULL);
  auto font = [&](int id, int height, int weight) {
    GdiObj* o = MakeStock(GdiKind::Font);
    o->logFont.height = height;
    o->logFont.weight = weight;
    std::strcpy(o->logFont.faceName, "MS Sans Serif");
    s.stock[id] = o;
  };
  font(SYSTEM_FONT, 16, FW_BOLD);
  font(ANSI_VAR_FONT, 13, FW_NORMAL);
  font(DEFAULT_GUI_FONT, 13, FW_NORMAL);
  GdiObj* pal = MakeStock(GdiKind::Palette);
  static const uint8_t base[20][3] = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},
                                      {0, 0, 128},     {128, 0, 128},   {0, 128, 128},   {192, 192, 192},
                                      {192, 220, 192}, {166, 202, 240}, {255, 251, 240}, {160, 160, 164},
                                      {128, 128, 128}, {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
                                      {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
  // These twenty entries are what a context starts with, so on a palette display RealizePalette
  // reports 20 until another palette is selected.
  for (auto& b : base) pal->entries.push_back(PaletteEntry{b[0], b[1], b[2], 0});
  s.stock[DEFAULT_PALETTE] = pal;
  GdiObj* one = MakeStock(GdiKind::Bitmap);  // the bitmap of a fresh memory context
  one->width = 1;
  one->height = 1;
  one->pixels.assign(1, 0);
  // Slot 19 lies just past the ids that GetStockObject accepts, so callers can't ask for this
  // bitmap by number; CreateCompatibleDC picks it up directly.
  s.stock[19] = one;
}

// Contexts are deleted without FreeDc, as the counts no longer matter when the objects go too. The
// table slots are set to null so that GetSysColorBrush would make a new brush and not return a
// freed one.
void FreeAllDrawing() {
  DeskState& s = State();
  for (DcObj* dc : s.dcs) delete dc;
  s.dcs.clear();
  for (GdiObj* o : s.objects) delete o;
  s.objects.clear();
  for (GdiObj*& o : s.stock) {
    delete o;
    o = nullptr;
  }
  for (GdiObj*& o : s.sysBrushes) {
    delete o;
    o = nullptr;
  }
  FreeAllDrops();
}

// Finds the pixels behind a context, with the origin and clip in surface coordinates. False means
// there is nothing to draw on; most drawing calls then still report success or leave quietly.
bool ResolveSurface(DcObj* dc, Surface* s) {
  *s = Surface{};
  if (dc->memory) {
    GdiObj* b = dc->bitmap;
    // Without a bitmap that has pixels, a memory context can't be drawn on.
    if (!b || b->pixels.empty()) return false;
    s->pixels = b->pixels.data();
    s->width = b->width;
    s->height = b->height;
    s->stride = b->width;
    s->clip = Rect{0, 0, b->width, b->height};
    return true;
  }
  // A screen context has no pixels here, and a window may have been destroyed while its context
  // lived on.
  if (dc->screen || !dc->window || !IsLiveWindow(dc->window)) return false;
  // Child windows have no buffer of their own: they draw into that of their top-level window,
  // shifted by their origin within it.
  WindowObj* top = TopLevelOf(dc->window);
  if (!top || top->fb.empty()) return false;
  s->pixels = top->fb.data();
  s->width = top->clientW;
  s->height = top->clientH;
  s->stride = top->clientW;
  Point o = ClientOriginInTop(dc->window);
  s->origin = o;
  Rect clip{o.x, o.y, o.x + dc->window->clientW, o.y + dc->window->clientH};
  // Children are clipped by their ancestors.
  for (WindowObj* a = dc->window; a && a->child; a = a->parent) {
    // Each ancestor's client area narrows the clip. A child covering 90..140 in a parent covering
    // 10..110 keeps 90..110.
    Point po = ClientOriginInTop(a->parent);
    clip = RectIntersect(clip, Rect{po.x, po.y, po.x + a->parent->clientW, po.y + a->parent->clientH});
  }
  if (dc->paint) {
    // The paint rectangle is in client coordinates and has to be shifted before it can be compared
    // with the clip.
    Rect pc{dc->paintClip.left + o.x, dc->paintClip.top + o.y, dc->paintClip.right + o.x,
            dc->paintClip.bottom + o.y};
    clip = RectIntersect(clip, pc);
  }
  // The last cut to the buffer's size is the rule the pixel loops rely on: inside the clip means
  // inside the memory.
  s->clip = RectIntersect(clip, Rect{0, 0, s->width, s->height});
  return true;
}

// The right and bottom edges are excluded. The pixel must already be in the buffer's format, as no
// colour conversion happens here.
void FillSurfaceRect(const Surface& s, int l, int t, int r, int b, uint32_t pixel) {
  Rect rr{l + s.origin.x, t + s.origin.y, r + s.origin.x, b + s.origin.y};
  rr = RectIntersect(rr, s.clip);
  for (int y = rr.top; y < rr.bottom; ++y) {
    uint32_t* row = s.pixels + static_cast<size_t>(y) * s.stride;
    std::fill(row + rr.left, row + rr.right, pixel);
  }
}

DcObj* NewWindowDc(WindowObj* w) {
  DcObj* dc = NewDc();
  dc->window = w;
  return dc;
}

// A null window gives a screen context, on which ResolveSurface fails, so drawing changes no
// pixels. Each call makes a new context that ReleaseDC has to free.
DC GetDC(Window window) {
  if (!IsInitialised()) return nullptr;
  if (!window) {
    DcObj* dc = NewDc();
    dc->screen = true;
    return dc;
  }
  if (!IsLiveWindow(window)) return nullptr;
  return NewWindowDc(window);
}

int ReleaseDC(Window, DC dc) {
  // Memory contexts are refused; they end with DeleteDC. The window argument isn't used, as the
  // context knows its own.
  if (!LiveDc(dc) || dc->memory) return 0;
  MarkDcDirty(dc);
  FreeDc(dc);
  return 1;
}

DC BeginPaint(Window window, PaintStruct* paint) {
  if (!IsLiveWindow(window)) return nullptr;
  // A window with nothing invalid gets an empty rectangle, so its drawing is clipped away
  // entirely.
  Rect r = window->invalid ? window->invalidRect : Rect{};
  bool erase = window->invalid && window->erase;
  // The invalid state moves into r and the context's clip. The window counts as painted from here
  // on, so an invalidation after this call asks for a new WM_PAINT.
  window->invalid = false;
  window->erase = false;
  window->invalidRect = Rect{};
  DcObj* dc = NewWindowDc(window);
  dc->paint = true;
  dc->paintClip = r;
  if (erase) {
    window->invalidRect = r;  // WM_ERASEBKGND reads the rectangle being painted
    // The context already carries the paint clip, so the erasing stays within the rectangle too.
    intptr_t erased = SendMessage(window, WM_ERASEBKGND, reinterpret_cast<uintptr_t>(dc), 0);
    // The handler may have destroyed the window, so it is checked before the rectangle is cleared
    // again.
    if (IsLiveWindow(window)) window->invalidRect = Rect{};
    (void)erased;
  }
  if (paint) {
    paint->dc = dc;
    paint->erase = false;
    paint->paint = r;
  }
  return dc;
}

bool EndPaint(Window, const PaintStruct* paint) {
  // The context comes from the paint record. A second call with the same record fails here,
  // because the context is no longer in the list.
  if (!paint || !LiveDc(paint->dc)) return false;
  MarkDcDirty(paint->dc);
  FreeDc(paint->dc);
  return true;
}

// The argument isn't used, since all surfaces have 32-bit pixels. The new context draws on a
// bitmap of one pixel until another is selected.
DC CreateCompatibleDC(DC) {
  if (!IsInitialised()) return nullptr;
  DcObj* dc = NewDc();
  dc->memory = true;
  dc->bitmap = State().stock[19];
  // Counted by hand because NewDc knows nothing of bitmaps; FreeDc takes the count back for memory
  // contexts.
  Retain(dc->bitmap);
  return dc;
}

bool DeleteDC(DC dc) {
  if (!LiveDc(dc)) return false;
  FreeDc(dc);
  return true;
}

Window WindowFromDC(DC dc) { return LiveDc(dc) ? dc->window : nullptr; }

Pen CreatePen(int style, int width, ColorRef colour) {
  if (!IsInitialised()) return nullptr;
  GdiObj* o = NewObject(GdiKind::Pen);
  // Every style other than PS_NULL draws solid, and a width of 0 or less becomes 1.
  o->penStyle = style == PS_NULL ? PS_NULL : PS_SOLID;
  o->penWidth = std::max(1, width);
  o->colour = colour & 0xFFFFFF;
  return o;
}

Brush CreateSolidBrush(ColorRef colour) {
  if (!IsInitialised()) return nullptr;
  GdiObj* o = NewObject(GdiKind::Brush);
  o->colour = colour & 0xFFFFFF;
  return o;
}

ColorRef GetSysColor(int index) {
  switch (index) {
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
    case COLOR_BTNFACE: return RGB(192, 192, 192);
    case COLOR_BTNSHADOW: return RGB(128, 128, 128);
    case COLOR_GRAYTEXT: return RGB(128, 128, 128);
    case COLOR_BTNTEXT: return RGB(0, 0, 0);
    case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
    case COLOR_HIGHLIGHT: return RGB(0, 0, 128);
    case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
    case COLOR_BACKGROUND: return RGB(0, 128, 128);
    case COLOR_SCROLLBAR: return RGB(192, 192, 192);
    default: return RGB(192, 192, 192);
  }
}

// Brushes are made on first use and shared afterwards. Being stock objects, they can't be deleted
// by callers.
Brush GetSysColorBrush(int index) {
  if (!IsInitialised() || index < 0 || index >= 32) return nullptr;
  GdiObj*& b = State().sysBrushes[index];
  if (!b) {
    b = MakeStock(GdiKind::Brush);
    b->colour = GetSysColor(index);
  }
  return b;
}

GdiObject GetStockObject(int id) {
  // Stops at 18, which keeps the start bitmap of memory contexts out of reach.
  if (!IsInitialised() || id < 0 || id >= 19) return nullptr;
  return State().stock[id];
}

// Returns the object that was selected before, so the caller can put it back. Null means a dead
// handle or a bitmap that can't go into this context, and then nothing has changed.
GdiObject SelectObject(DC dc, GdiObject object) {
  if (!LiveDc(dc) || !LiveObject(object)) return nullptr;
  GdiObj** slot = nullptr;
  switch (object->kind) {
    case GdiKind::Pen: slot = &dc->pen; break;
    case GdiKind::Brush: slot = &dc->brush; break;
    case GdiKind::Font: slot = &dc->font; break;
    case GdiKind::Bitmap:
      if (!dc->memory) return nullptr;
      // A bitmap can be in one memory context at a time.
      if (object->selected > 0 && dc->bitmap != object) return nullptr;
      slot = &dc->bitmap;
      break;
    case GdiKind::Palette: return SelectPalette(dc, object, false);
  }
  GdiObj* old = *slot;
  // The new object is counted and the old one released; selecting the same object again leaves its
  // count as it was.
  Retain(object);
  Unretain(old);
  *slot = object;
  return old;
}

bool DeleteObject(GdiObject object) {
  if (!LiveObject(object) || object->stock) return false;
  // Contexts keep plain pointers, so an object in use must stay. Callers select the previous
  // object back first, then delete.
  if (object->selected > 0) return false;
  auto& v = State().objects;
  v.erase(std::remove(v.begin(), v.end(), object), v.end());
  // Otherwise a new palette at the same address would look as if it had been realised already, and
  // RealizePalette would send no message.
  if (State().systemPalette == object) State().systemPalette = nullptr;
  delete object;
  return true;
}

// Sides are limited to 16384, so the number of pixels stays at or below 268435456.
Bitmap CreateBitmap(int width, int height, const uint32_t* pixels) {
  if (!IsInitialised() || width <= 0 || height <= 0 || width > 16384 || height > 16384) return nullptr;
  GdiObj* o = NewObject(GdiKind::Bitmap);
  o->width = width;
  o->height = height;
  size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (pixels) {
    o->pixels.resize(n);
    // The top byte must be zero in every stored pixel, because BitBlt uses it to mark places
    // outside the source.
    for (size_t i = 0; i < n; ++i) o->pixels[i] = pixels[i] & 0xFFFFFF;
  } else {
    o->pixels.assign(n, 0);
  }
  return o;
}

Bitmap CreateCompatibleBitmap(DC, int width, int height) { return CreateBitmap(width, height, nullptr); }

bool GetBitmapSize(Bitmap bitmap, int* width, int* height) {
  if (!LiveObject(bitmap) || bitmap->kind != GdiKind::Bitmap) return false;
  if (width) *width = bitmap->width;
  if (height) *height = bitmap->height;
  return true;
}

// The pointer goes straight to the bitmap's storage and ends with the bitmap. Pixels written with
// a non-zero top byte are left out by BitBlt. Stock bitmaps are refused because they are shared.
uint32_t* BitmapPixels(Bitmap bitmap) {
  if (!LiveObject(bitmap) || bitmap->kind != GdiKind::Bitmap || bitmap->stock) return nullptr;
  return bitmap->pixels.data();
}

// Copies without scaling, and SRCCOPY is the only operation accepted. Parts outside the source or
// the destination's clip are left out, and the call still succeeds.
bool BitBlt(DC dst, int x, int y, int width, int height, DC src, int srcX, int srcY, uint32_t rop) {
  if (!LiveDc(dst) || !LiveDc(src) || rop != SRCCOPY || width <= 0 || height <= 0) return false;
  // The cap bounds the row buffer; no bitmap is larger than this anyway.
  width = std::min(width, 16384);
  height = std::min(height, 16384);
  Surface d, s;
  if (!ResolveSurface(dst, &d) || !ResolveSurface(src, &s)) return false;
  // Rows are copied through a buffer, so overlapping copies within one surface are safe.
  std::vector<uint32_t> row(static_cast<size_t>(width));
  for (int j = 0; j < height; ++j) {
    int sy = srcY + j + s.origin.y;
    int dy = y + j + d.origin.y;
    if (dy < d.clip.top || dy >= d.clip.bottom) continue;
    bool any = false;
    for (int i = 0; i < width; ++i) {
      int sx = srcX + i + s.origin.x;
      bool in = sx >= s.clip.left && sx < s.clip.right && sy >= s.clip.top && sy < s.clip.bottom;
      // A place outside the source gets a marker that no stored pixel equals. With a source 10
      // wide, srcX = 8 and width = 5, places 0 and 1 are copied and 2 to 4 leave the destination
      // as it was.
      row[static_cast<size_t>(i)] = in ? s.pixels[static_cast<size_t>(sy) * s.stride + sx] : 0xFF000000u;
      any = any || in;
    }
    if (!any) continue;
    for (int i = 0; i < width; ++i) {
      uint32_t p = row[static_cast<size_t>(i)];
      if (p & 0xFF000000u) continue;  // outside the source: left as it was
      int dx = x + i + d.origin.x;
      if (dx < d.clip.left || dx >= d.clip.right) continue;
      d.pixels[static_cast<size_t>(dy) * d.stride + dx] = p;
    }
  }
  MarkDcDirty(dst);
  return true;
}

// Draws a caller's image without a bitmap object. The stride counts pixels, not bytes, and may be
// larger than the width.
void DcDrawPixels(DC dc, int x, int y, int width, int height, const uint32_t* pixels, int stride) {
  if (!LiveDc(dc) || !pixels || width <= 0 || height <= 0 || stride < width) return;
  Surface s;
  if (!ResolveSurface(dc, &s)) return;
  for (int j = 0; j < height; ++j) {
    int dy = y + j + s.origin.y;
    if (dy < s.clip.top || dy >= s.clip.bottom) continue;
    // Clipping the columns once per row spares a test for each pixel.
    int x0 = std::max(x + s.origin.x, s.clip.left), x1 = std::min(x + width + s.origin.x, s.clip.right);
    if (x0 >= x1) continue;
    // Skips the source pixels cut off on the left: with x = -3, origin 0 and clip left 0, x0 is 0
    // and the copy starts at source column 3.
    const uint32_t* src = pixels + static_cast<size_t>(j) * stride + (x0 - x - s.origin.x);
    uint32_t* dst = s.pixels + static_cast<size_t>(dy) * s.stride + x0;
    // Camera data may use the top byte; it is cleared to keep the rule that BitBlt depends on.
    for (int i = 0; i < x1 - x0; ++i) dst[i] = src[i] & 0xFFFFFF;
  }
  MarkDcDirty(dc);
}

// 0xFFFFFFFF can't be a colour, as those use 24 bits, so it marks every failure: a dead context,
// no surface or a point outside the clip. In a paint context that includes points outside the
// paint rectangle.
ColorRef GetPixel(DC dc, int x, int y) {
  if (!LiveDc(dc)) return 0xFFFFFFFF;
  Surface s;
  if (!ResolveSurface(dc, &s)) return 0xFFFFFFFF;
  int sx = x + s.origin.x, sy = y + s.origin.y;
  if (!PtInRect(s.clip, sx, sy)) return 0xFFFFFFFF;
  return ColorFromPixel(s.pixels[static_cast<size_t>(sy) * s.stride + sx]);
}

ColorRef SetPixel(DC dc, int x, int y, ColorRef colour) {
  if (!LiveDc(dc)) return 0xFFFFFFFF;
  Surface s;
  if (!ResolveSurface(dc, &s)) return 0xFFFFFFFF;
  int sx = x + s.origin.x, sy = y + s.origin.y;
  if (!PtInRect(s.clip, sx, sy)) return 0xFFFFFFFF;
  PutPixel(s, x, y, PixelFromColor(colour));
  MarkDcDirty(dc);
  return colour & 0xFFFFFF;
}

// Only stores the position, in the context's own coordinates. It may lie outside the clip, because
// LineTo clips each pixel.
bool MoveToEx(DC dc, int x, int y, Point* previous) {
  if (!LiveDc(dc)) return false;
  if (previous) *previous = dc->pos;
  dc->pos = Point{x, y};
  return true;
}

bool MoveTo(DC dc, int x, int y) { return MoveToEx(dc, x, y, nullptr); }

static void PenDot(const Surface& s, int x, int y, int width, uint32_t p) {
  if (width <= 1) {
    PutPixel(s, x, y, p);
    return;
  }
  // The dot is a square round the point: width 3 covers -1..1, and an even width leans to the left
  // and top, 4 covering -2..1.
  int h = width / 2;
  for (int j = -h; j < width - h; ++j)
    for (int i = -h; i < width - h; ++i) PutPixel(s, x + i, y + j, p);
}

bool LineTo(DC dc, int x, int y) {
  if (!LiveDc(dc)) return false;
  Point from = dc->pos;
  // The position moves before anything can return early, so a chain of lines stays correct with a
  // null pen or a window that has no buffer yet.
  dc->pos = Point{x, y};
  GdiObj* pen = dc->pen;
  if (!pen || pen->penStyle == PS_NULL) return true;
  Surface s;
  if (!ResolveSurface(dc, &s)) return true;
  uint32_t p = PixelFromColor(pen->colour);
  int x0 = from.x, y0 = from.y;
  // dy is kept negative, so err can hold the balance of both axes in one number and all directions
  // share the loop.
  int dx = std::abs(x - x0), sx = x0 < x ? 1 : -1;
  int dy = -std::abs(y - y0), sy = y0 < y ? 1 : -1;
  int err = dx + dy;
  // Bresenham, the end point not drawn.
  while (x0 != x || y0 != y) {
    PenDot(s, x0, y0, pen->penWidth, p);
    // From (0,0) to (3,1), err starts at 3 - 1 = 2. The points drawn are (0,0), (1,0) and (2,1);
    // the loop then stands on (3,1) and stops. Both tests must use the e2 taken before err
    // changes.
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
  MarkDcDirty(dc);
  return true;
}

// The right and bottom edges are excluded, and edges given in the wrong order are swapped. The
// brush fills first and the pen draws over it.
bool Rectangle(DC dc, int left, int top, int right, int bottom) {
  if (!LiveDc(dc)) return false;
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  Surface s;
  if (!ResolveSurface(dc, &s)) return true;
  GdiObj* pen = dc->pen;
  bool outline = pen && pen->penStyle != PS_NULL;
  if (dc->brush && !dc->brush->nullBrush) {
    uint32_t fill = PixelFromColor(dc->brush->colour);
    // With an outline the fill leaves out the border pixels. With a null pen it still ends one
    // pixel short at the right and bottom, as in Win32: 0..10 fills columns 0 to 8.
    if (outline)
      FillSurfaceRect(s, left + 1, top + 1, right - 1, bottom - 1, fill);
    else
      FillSurfaceRect(s, left, top, right - 1, bottom - 1, fill);
  }
  if (outline) {
    uint32_t p = PixelFromColor(pen->colour);
    int w = std::max(1, pen->penWidth);
    // The pen's whole width lies inside the rectangle, unlike LineTo, which centres it on the
    // line. The min and max keep a pen wider than the rectangle from reaching past the opposite
    // edge.
    FillSurfaceRect(s, left, top, right, std::min(bottom, top + w), p);
    FillSurfaceRect(s, left, std::max(top, bottom - w), right, bottom, p);
    FillSurfaceRect(s, left, top, std::min(right, left + w), bottom, p);
    FillSurfaceRect(s, std::max(left, right - w), top, right, bottom, p);
  }
  MarkDcDirty(dc);
  return true;
}

static bool BrushColour(Brush brush, uint32_t* pixel) {
  uintptr_t v = reinterpret_cast<uintptr_t>(brush);
  // Following Win32, a small number in place of a handle means a system colour index plus one.
  // This must be tested before LiveObject, which would reject such a value.
  if (v > 0 && v <= 32) {
    *pixel = PixelFromColor(GetSysColor(static_cast<int>(v) - 1));
    return true;
  }
  if (!LiveObject(brush) || brush->kind != GdiKind::Brush || brush->nullBrush) return false;
  *pixel = PixelFromColor(brush->colour);
  return true;
}

// Returns 0 for a dead context, a missing rectangle or a brush without colour. A context with no
// surface still returns 1, as the request itself was valid.
int FillRect(DC dc, const Rect* rect, Brush brush) {
  if (!LiveDc(dc) || !rect) return 0;
  uint32_t p;
  if (!BrushColour(brush, &p)) return 0;
  Surface s;
  if (!ResolveSurface(dc, &s)) return 1;
  FillSurfaceRect(s, rect->left, rect->top, rect->right, rect->bottom, p);
  MarkDcDirty(dc);
  return 1;
}

// Draws a border one pixel wide inside the rectangle with the brush's colour; the selected pen
// plays no part.
int FrameRect(DC dc, const Rect* rect, Brush brush) {
  if (!LiveDc(dc) || !rect) return 0;
  uint32_t p;
  if (!BrushColour(brush, &p)) return 0;
  Surface s;
  if (!ResolveSurface(dc, &s)) return 1;
  const Rect& r = *rect;
  FillSurfaceRect(s, r.left, r.top, r.right, std::min(r.bottom, r.top + 1), p);
  FillSurfaceRect(s, r.left, std::max(r.top, r.bottom - 1), r.right, r.bottom, p);
  FillSurfaceRect(s, r.left, r.top, std::min(r.right, r.left + 1), r.bottom, p);
  FillSurfaceRect(s, std::max(r.left, r.right - 1), r.top, r.right, r.bottom, p);
  MarkDcDirty(dc);
  return 1;
}

// Returns the previous colour for restoring it later. The failure value 0xFFFFFFFF can't be
// confused with a colour, since stored colours are cut to 24 bits.
ColorRef SetTextColor(DC dc, ColorRef colour) {
  if (!LiveDc(dc)) return 0xFFFFFFFF;
  ColorRef old = dc->textColour;
  dc->textColour = colour & 0xFFFFFF;
  return old;
}

ColorRef SetBkColor(DC dc, ColorRef colour) {
  if (!LiveDc(dc)) return 0xFFFFFFFF;
  ColorRef old = dc->bkColour;
  dc->bkColour = colour & 0xFFFFFF;
  return old;
}

int SetBkMode(DC dc, int mode) {
  // An unknown mode is refused with 0 and the old one stays.
  if (!LiveDc(dc) || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  int old = dc->bkMode;
  dc->bkMode = mode;
  return old;
}

// Only version 0x300 is accepted, the value Win32 prescribes for logical palettes. The entries are
// copied, so the caller's array isn't needed afterwards.
Palette CreatePalette(const LogPalette* lp) {
  if (!IsInitialised() || !lp || !lp->entries || lp->numEntries == 0 || lp->version != 0x300) return nullptr;
  GdiObj* o = NewObject(GdiKind::Palette);
  o->entries.assign(lp->entries, lp->entries + lp->numEntries);
  return o;
}

int GetPaletteEntries(Palette palette, int start, int count, PaletteEntry* entries) {
  if (!LiveObject(palette) || palette->kind != GdiKind::Palette || start < 0 || count <= 0) return 0;
  // The count is cut to what is left: from a palette of 20, start 16 and count 10 give 4. With a
  // null entries pointer the number is still returned.
  int n = std::min(count, static_cast<int>(palette->entries.size()) - start);
  if (n <= 0) return 0;
  if (entries) std::copy(palette->entries.begin() + start, palette->entries.begin() + start + n, entries);
  return n;
}

// Unlike bitmaps, palettes can be selected into every kind of context. The background flag has no
// effect until RealizePalette reads it.
Palette SelectPalette(DC dc, Palette palette, bool forceBackground) {
  if (!LiveDc(dc) || !LiveObject(palette) || palette->kind != GdiKind::Palette) return nullptr;
  GdiObj* old = dc->palette;
  dc->paletteBackground = forceBackground;
  Retain(palette);
  Unretain(old);
  dc->palette = palette;
  return old;
}

int RealizePalette(DC dc) {
  if (!LiveDc(dc)) return -1;
  DeskState& s = State();
  // Displays of 16 bits and more have no system palette, so nothing is mapped and no window is
  // told.
  if (s.displayBits >= 16 || !dc->palette) return 0;
  int mapped = static_cast<int>(std::min<size_t>(dc->palette->entries.size(), 256));
  // A foreground palette that is not the one realised last changes the
  // system palette: every top-level window hears of it.
  if (!dc->paletteBackground && dc->palette != s.systemPalette) {
    // Recorded before the messages go out, so a handler that realises the same palette again
    // doesn't start another round.
    s.systemPalette = dc->palette;
    Window changer = dc->window ? TopLevelOf(dc->window) : nullptr;
    // The windows are gathered first, because a handler may create or destroy windows and change
    // the list during the loop.
    std::vector<WindowObj*> tops;
    for (WindowObj* w : s.windows)
      if (!w->child && !w->destroying) tops.push_back(w);
    for (WindowObj* w : tops) SendMessage(w, WM_PALETTECHANGED, reinterpret_cast<uintptr_t>(changer), 0);
  }
  return mapped;
}

// Reports only whether the context is live; no pixels are changed.
bool UpdateColors(DC dc) { return LiveDc(dc); }

// The answers depend on the display settings alone, so the context isn't looked at. Fewer than 16
// bits per pixel makes it a palette display.
int GetDeviceCaps(DC, int index) {
  DeskState& s = State();
  bool palette = s.displayBits < 16;
  switch (index) {
    case HORZRES: return s.screenW;
    case VERTRES: return s.screenH;
    case BITSPIXEL: return s.displayBits;
    case PLANES: return 1;
    case RASTERCAPS: return palette ? RC_PALETTE : 0;
    case SIZEPALETTE: return palette ? (s.displayBits <= 4 ? 16 : 256) : 0;
    case NUMRESERVED: return palette ? 20 : 0;
    // Win32 uses -1 here for displays with more colours than a palette holds; with a palette it is
    // 16 colours up to 4 bits and 20 above that.
    case NUMCOLORS: return palette ? (s.displayBits <= 4 ? 16 : 20) : -1;
    default: return 0;
  }
}

}  // namespace desk
