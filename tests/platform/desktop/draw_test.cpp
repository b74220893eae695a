// Drawing on framebuffers: lines without their end point, rectangles with
// the exclusive right and bottom, fills, memory contexts and block copies,
// camera images, text on the expected pixels and clipped to its rectangle,
// fonts through fontconfig, palettes as no-ops on true colour, display
// properties, resources and PNG dumps.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/desktop/automation.h"
#include "desk_fixture.h"

namespace {

using desk::DC;

// Each test starts on a fresh window whose client area has been filled white, and holds one device
// context on it until TearDown. Tests draw through dc and read the result back from the window
// itself, with Px for single pixels and CountNot for areas. Because the baseline is white,
// CountNot(0xFFFFFF, r) gives the number of pixels drawn in r, which also catches stray pixels
// that single probes would miss.
class DrawTest : public DeskTest {
 protected:
  void SetUp() override {
    DeskTest::SetUp();
    window = MakeWindow(nullptr, 208, 246);  // client 200 x 220
    // Pending window work runs before the context is taken, so that the white fill below comes
    // after it and is not painted over.
    desk::HeadlessRunUntilIdle();
    dc = desk::GetDC(window);
    desk::Rect all = desk::GetClientRect(window);
    desk::FillRect(dc, &all, desk::GetStockObject(WHITE_BRUSH));
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the context is given back before the base fixture tears down.
    desk::ReleaseDC(window, dc);
    DeskTest::TearDown();
  }
  // Colours come back as 0xRRGGBB, so a brush of RGB(255, 0, 0) reads as 0xFF0000.
  uint32_t Px(int x, int y) { return desk::WindowPixel(window, x, y); }
  // Right and bottom are exclusive, as in the drawing calls, so an empty rectangle counts 0 and
  // {0, y, 200, y + 1} is exactly one row.
  int CountNot(uint32_t colour, desk::Rect r) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        if (Px(x, y) != colour) ++n;
    return n;
  }
  desk::Window window = nullptr;
  DC dc = nullptr;
};

TEST_F(DrawTest, ClientSizeFollowsTheFrameAllowance) {
  // The frame takes 8 pixels of width and 26 of height: 208 - 8 = 200 and 246 - 26 = 220. Later
  // tests rely on these client bounds.
  desk::Rect r = desk::GetClientRect(window);
  EXPECT_EQ(r.right, 200);
  EXPECT_EQ(r.bottom, 220);
}

TEST_F(DrawTest, LinesLeaveOutTheirEndPoint) {
  desk::Pen green = desk::CreatePen(PS_SOLID, 1, desk::RGB(0, 255, 0));
  desk::GdiObject old = desk::SelectObject(dc, green);
  // The previous pen is kept because the green one has to be deselected before it is deleted.
  ASSERT_NE(old, nullptr);
  desk::MoveTo(dc, 10, 10);
  desk::LineTo(dc, 20, 10);
  desk::LineTo(dc, 20, 20);
  EXPECT_EQ(Px(10, 10), 0x00FF00u);
  EXPECT_EQ(Px(19, 10), 0x00FF00u);
  EXPECT_EQ(Px(20, 10), 0x00FF00u);  // drawn as the start of the second line
  EXPECT_EQ(Px(20, 19), 0x00FF00u);
  EXPECT_EQ(Px(20, 20), 0xFFFFFFu);  // the last end point is not drawn
  EXPECT_EQ(Px(21, 10), 0xFFFFFFu);
  // The first line covers x 10 to 19 and the second y 10 to 19 at x 20, so 10 + 10 = 20 pixels.
  // The shared corner is counted once, since only the second line draws it.
  EXPECT_EQ(CountNot(0xFFFFFF, desk::Rect{0, 0, 200, 220}), 20);
  // A diagonal covers one pixel per step.
  desk::MoveTo(dc, 50, 50);
  desk::LineTo(dc, 60, 60);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Px(50 + i, 50 + i), 0x00FF00u) << i;
  desk::SelectObject(dc, old);
  EXPECT_TRUE(desk::DeleteObject(green));
  // A null pen draws nothing but moves.
  desk::SelectObject(dc, desk::GetStockObject(NULL_PEN));
  desk::Point prev;
  desk::MoveToEx(dc, 100, 100, &prev);
  // The diagonal left the position at (60, 60) although that pixel was not drawn, and changing
  // pens did not move it.
  EXPECT_EQ(prev.x, 60);
  desk::LineTo(dc, 110, 100);
  EXPECT_EQ(Px(105, 100), 0xFFFFFFu);
}

TEST_F(DrawTest, RectanglesExcludeRightAndBottom) {
  desk::Brush red = desk::CreateSolidBrush(desk::RGB(255, 0, 0));
  desk::SelectObject(dc, desk::GetStockObject(BLACK_PEN));
  desk::GdiObject oldBrush = desk::SelectObject(dc, red);
  // Covers columns 10 to 29 and rows 20 to 39, so (29, 39) is the last corner that belongs to it.
  ASSERT_TRUE(desk::Rectangle(dc, 10, 20, 30, 40));
  EXPECT_EQ(Px(10, 20), 0x000000u);  // outline
  EXPECT_EQ(Px(29, 39), 0x000000u);
  EXPECT_EQ(Px(29, 25), 0x000000u);
  EXPECT_EQ(Px(30, 25), 0xFFFFFFu);  // right edge excluded
  EXPECT_EQ(Px(15, 40), 0xFFFFFFu);  // bottom edge excluded
  EXPECT_EQ(Px(11, 21), 0xFF0000u);  // inside: brush
  EXPECT_EQ(Px(28, 38), 0xFF0000u);
  // The outline lies inside the 20 x 20 area and adds nothing to it; a border drawn around the
  // outside would raise the count above 400.
  EXPECT_EQ(CountNot(0xFFFFFF, desk::Rect{0, 0, 200, 220}), 20 * 20);
  // Deleting a selected brush fails; after deselecting it works.
  EXPECT_FALSE(desk::DeleteObject(red));
  desk::SelectObject(dc, oldBrush);
  EXPECT_TRUE(desk::DeleteObject(red));
  // FillRect covers [left, right) x [top, bottom) with the brush alone.
  desk::Rect r{50, 50, 53, 52};
  desk::FillRect(dc, &r, desk::GetStockObject(LTGRAY_BRUSH));
  // Three columns by two rows make 6. The counted area starts 5 pixels outside the fill so that a
  // spill on any side shows, and stays clear of the rectangle above, which ends at column 29.
  EXPECT_EQ(CountNot(0xFFFFFF, desk::Rect{45, 45, 60, 60}), 6);
  EXPECT_EQ(Px(52, 51), 0xC0C0C0u);
  // Palette-relative colours (top byte 0x02) draw as their RGB.
  desk::Brush pal = desk::CreateSolidBrush(desk::PaletteRGB(1, 2, 3));
  desk::Rect p{60, 60, 61, 61};
  desk::FillRect(dc, &p, pal);
  EXPECT_EQ(Px(60, 60), 0x010203u);
  desk::DeleteObject(pal);
  // Stock objects are never deleted.
  EXPECT_FALSE(desk::DeleteObject(desk::GetStockObject(BLACK_PEN)));
}

TEST_F(DrawTest, MemoryContextsBitmapsAndBlockCopies) {
  uint32_t px[4 * 3];
  // Every pixel gets its own value, from 0x000055 to 0xB00055, so a swapped row, column or offset
  // in a copy cannot go unnoticed.
  for (int i = 0; i < 12; ++i) px[i] = 0x100000u * static_cast<uint32_t>(i) + 0x55;
  desk::ResourceAddBitmap(109, 4, 3, px);
  desk::Bitmap b = desk::LoadBitmap(desk::GetInstance(), 109);
  ASSERT_NE(b, nullptr);
  // An id that was never added gives null rather than some other bitmap.
  EXPECT_EQ(desk::LoadBitmap(desk::GetInstance(), 110), nullptr);
  int w = 0, h = 0;
  ASSERT_TRUE(desk::GetBitmapSize(b, &w, &h));
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 3);
  DC mem = desk::CreateCompatibleDC(dc);
  // The returned object is what the context held before; it has to go back in later to free b for
  // deletion.
  desk::GdiObject old = desk::SelectObject(mem, b);
  ASSERT_NE(old, nullptr);
  ASSERT_TRUE(desk::BitBlt(dc, 100, 100, 4, 3, mem, 0, 0, SRCCOPY));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(Px(100 + x, 100 + y), px[y * 4 + x]);
  // First column to the right of the 4-pixel-wide copy.
  EXPECT_EQ(Px(104, 100), 0xFFFFFFu);
  // A copy larger than the source leaves the rest untouched; one off the window is clipped.
  EXPECT_TRUE(desk::BitBlt(dc, 198, 218, 4, 3, mem, 0, 0, SRCCOPY));
  EXPECT_EQ(Px(198, 218), px[0]);
  // Only 2 x 2 pixels fit between (198, 218) and the client's corner. The last of them comes from
  // source column 1, row 1, which is px[1 * 4 + 1].
  EXPECT_EQ(Px(199, 219), px[5]);
  EXPECT_FALSE(desk::BitBlt(dc, 0, 0, 4, 3, mem, 0, 0, 0x00EE0086));  // only source copy
  // A bitmap in one memory context cannot go into a second.
  DC mem2 = desk::CreateCompatibleDC(dc);
  EXPECT_EQ(desk::SelectObject(mem2, b), nullptr);
  desk::DeleteDC(mem2);
  // The refused selection changed nothing: b is still held by mem, so it cannot be deleted until
  // old is selected back there.
  EXPECT_FALSE(desk::DeleteObject(b));
  desk::SelectObject(mem, old);
  desk::DeleteDC(mem);
  EXPECT_TRUE(desk::DeleteObject(b));
  // Drawing into a memory bitmap and copying it back.
  desk::Bitmap canvas = desk::CreateCompatibleBitmap(dc, 10, 10);
  mem = desk::CreateCompatibleDC(dc);
  desk::SelectObject(mem, canvas);
  desk::Rect all{0, 0, 10, 10};
  desk::FillRect(mem, &all, desk::GetStockObject(BLACK_BRUSH));
  desk::BitBlt(dc, 0, 0, 10, 10, mem, 0, 0, SRCCOPY);
  // The last pixel of the copy. It was white before, so black proves that the fill reached the
  // bitmap and came back through the copy.
  EXPECT_EQ(Px(9, 9), 0u);
  desk::DeleteDC(mem);
  desk::DeleteObject(canvas);
}

TEST_F(DrawTest, CameraImagesLandAtTheirPositionClipped) {
  std::vector<uint32_t> img(8 * 4);
  // Values rise by one per pixel, so each check below identifies the exact source index.
  for (size_t i = 0; i < img.size(); ++i) img[i] = 0x123456u + static_cast<uint32_t>(i);
  // Six of the eight source columns are drawn, while rows still advance by eight. The last pixel,
  // (15, 29), is column 5 of row 3, so index 3 * 8 + 5 = 29; stepping by the width would give 23
  // instead.
  desk::DcDrawPixels(dc, 10, 26, 6, 4, img.data(), 8);  // stride wider than the width
  EXPECT_EQ(Px(10, 26), img[0]);
  EXPECT_EQ(Px(15, 29), img[3 * 8 + 5]);
  EXPECT_EQ(Px(16, 26), 0xFFFFFFu);
  desk::DcDrawPixels(dc, -2, -1, 8, 4, img.data(), 8);  // partly outside
  // With the image shifted by (-2, -1), the window's origin shows source column 2 of row 1, index
  // 10. Clipping must skip source pixels, not move the image to the edge.
  EXPECT_EQ(Px(0, 0), img[1 * 8 + 2]);
}

TEST_F(DrawTest, TextLandsInsideItsRectangleAndIsClipped) {
  desk::Font font = desk::CreateFont(12, "MS Sans Serif");
  ASSERT_NE(font, nullptr);
  desk::GdiObject oldFont = desk::SelectObject(dc, font);
  desk::SetBkMode(dc, TRANSPARENT);
  desk::SetTextColor(dc, desk::RGB(0, 0, 0));
  desk::Rect box{20, 30, 60, 46};
  ASSERT_TRUE(desk::ExtTextOut(dc, box.left + 4, box.top + 3, ETO_CLIPPED, &box,
                               "A text far longer than its pane is wide", -1));
  int inside = CountNot(0xFFFFFF, box);
  // Guards the comparison below, which would also hold if no text had been drawn at all.
  EXPECT_GT(inside, 20);
  // Nothing outside the rectangle, though the text is longer.
  EXPECT_EQ(CountNot(0xFFFFFF, desk::Rect{0, 0, 200, 220}), inside);
  // Nothing left of the starting point: transparent mode leaves the background.
  EXPECT_EQ(CountNot(0xFFFFFF, desk::Rect{20, 30, 24, 46}), 0);
  // Centred, word-wrapped text: two lines, each roughly centred.
  desk::Rect para{0, 100, 200, 160};
  int hgt = desk::DrawText(dc, "protected by the laws on intellectual property as in the About box", -1,
                           &para, DT_CENTER | DT_WORDBREAK);
  // The font is 12 high, so a height of 24 or more needs at least two lines.
  EXPECT_GE(hgt, 24);
  // Both start outside the range that the scan can find, so any inked pixel replaces them, and
  // rightmost stays at -1 if there is none.
  int leftmost = 200, rightmost = -1;
  for (int y = 100; y < 160; ++y)
    for (int x = 0; x < 200; ++x)
      if (Px(x, y) != 0xFFFFFFu) {
        leftmost = std::min(leftmost, x);
        rightmost = std::max(rightmost, x);
      }
  ASSERT_GE(rightmost, 0);
  // Compares the left margin with the right one, 199 being the last column. Ink from 30 to 168
  // gives margins of 30 and 31, a difference of 1; the tolerance allows for rounding and for blank
  // space within the letters.
  EXPECT_LE(std::abs(leftmost - (199 - rightmost)), 3);  // centred
  int rows = 0;
  for (int y = 100; y < 160; ++y)
    if (CountNot(0xFFFFFF, desk::Rect{0, y, 200, y + 1})) ++rows;
  // Counts rows that hold ink, as a check on the pixels themselves that the text went beyond one
  // line, independent of the height returned.
  EXPECT_GT(rows, 12);
  // Measuring changes no pixel.
  int before = CountNot(0xFFFFFF, desk::Rect{0, 0, 200, 220});
  // The height starts at 0 and the width at 1000; measuring writes the text's own extent back, so
  // right becomes the width of the word.
  desk::Rect calc{0, 0, 1000, 0};
  desk::DrawText(dc, "Fit", -1, &calc, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_GT(calc.right, 5);
  EXPECT_EQ(CountNot(0xFFFFFF, desk::Rect{0, 0, 200, 220}), before);
  desk::Size sz;
  ASSERT_TRUE(desk::GetTextExtentPoint(dc, "Fit", 3, &sz));
  // Both ways of measuring must agree, or layouts that mix them would drift apart.
  EXPECT_EQ(sz.cx, calc.right);
  // Opaque mode fills the background behind the text.
  desk::SetBkMode(dc, OPAQUE);
  desk::SetBkColor(dc, desk::RGB(0, 0, 255));
  desk::TextOut(dc, 10, 180, "x", 1);
  // The corner of the character cell, which the small letter leaves empty, so its colour can only
  // be the background.
  EXPECT_EQ(Px(10, 180), 0x0000FFu);
  desk::SelectObject(dc, oldFont);
  EXPECT_TRUE(desk::DeleteObject(font));
}

TEST_F(DrawTest, PaintContextIsClippedToTheInvalidRectangle) {
  desk::Rect part{0, 0, 50, 50};
  desk::InvalidateRect(window, &part, false);
  desk::PaintStruct ps;
  DC p = desk::BeginPaint(window, &ps);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(ps.paint.right, 50);
  desk::Rect all{0, 0, 200, 220};
  // Asks for the whole client area on purpose: only the clip of the paint context keeps the fill
  // within the 50 x 50 part.
  desk::FillRect(p, &all, desk::GetStockObject(BLACK_BRUSH));
  desk::EndPaint(window, &ps);
  EXPECT_EQ(Px(49, 49), 0u);
  EXPECT_EQ(Px(50, 50), 0xFFFFFFu);
  desk::Rect none;
  // The BeginPaint and EndPaint pair has validated the window, so no update area remains.
  EXPECT_FALSE(desk::GetUpdateRect(window, &none));
}

TEST_F(DrawTest, PalettesAndDisplayProperties) {
  EXPECT_EQ(desk::GetDeviceCaps(dc, BITSPIXEL), 24);
  EXPECT_EQ(desk::GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE, 0);
  EXPECT_EQ(desk::GetSystemMetrics(SM_CXSCREEN), 1024);
  EXPECT_EQ(desk::GetSystemMetrics(SM_CYSCREEN), 768);
  std::vector<desk::PaletteEntry> entries(16);
  // The largest value is 15 * 16 = 240, which still fits a byte; entry 3 holds 48, checked below.
  for (int i = 0; i < 16; ++i) entries[i] = desk::PaletteEntry{static_cast<uint8_t>(i * 16), 0, 0, 0};
  desk::LogPalette lp;
  lp.numEntries = 16;
  lp.entries = entries.data();
  desk::Palette pal = desk::CreatePalette(&lp);
  ASSERT_NE(pal, nullptr);
  desk::PaletteEntry got[16];
  EXPECT_EQ(desk::GetPaletteEntries(pal, 0, 16, got), 16);
  EXPECT_EQ(got[3].red, 48);
  desk::Rect r{0, 0, 10, 10};
  // Puts a known grey on the window first, so that a change caused by realizing the palette would
  // be seen.
  desk::FillRect(dc, &r, desk::GetStockObject(GRAY_BRUSH));
  desk::Palette old = desk::SelectPalette(dc, pal, true);
  EXPECT_NE(old, nullptr);
  EXPECT_EQ(desk::RealizePalette(dc), 0);  // true colour: nothing to map
  EXPECT_EQ(Px(5, 5), 0x808080u);          // no pixel changed
  EXPECT_FALSE(desk::DeleteObject(pal));   // still selected
  desk::SelectPalette(dc, old, true);
  EXPECT_TRUE(desk::DeleteObject(pal));
  EXPECT_EQ(desk::CreatePalette(nullptr), nullptr);

  desk::HeadlessSetDisplay(8, 1024, 768);
  // The same context answers with the new depth, so these properties follow the current display
  // and are not fixed when the context is obtained.
  EXPECT_EQ(desk::GetDeviceCaps(dc, BITSPIXEL), 8);
  EXPECT_EQ(desk::GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE, RC_PALETTE);
  // The size follows from the depth: 8 bits give 256 entries, and 4 bits give 16 below.
  EXPECT_EQ(desk::GetDeviceCaps(dc, SIZEPALETTE), 256);
  desk::HeadlessSetDisplay(4, 640, 480);
  EXPECT_EQ(desk::GetDeviceCaps(dc, SIZEPALETTE), 16);
  EXPECT_EQ(desk::GetSystemMetrics(SM_CXSCREEN), 640);
  desk::HeadlessSetDisplay(16, 0, 0);
  // Without a context the query answers for the display. At 16 bits the palette flag is off again.
  EXPECT_EQ(desk::GetDeviceCaps(nullptr, BITSPIXEL), 16);
  EXPECT_EQ(desk::GetDeviceCaps(nullptr, RASTERCAPS) & RC_PALETTE, 0);
}

TEST_F(DrawTest, StringTableCutsAndTerminates) {
  desk::ResourceAddString(1, "Korvex - Vistaro Viewer");
  char buf[8];
  // Eight bytes hold seven characters and the terminator. The return value counts the characters
  // copied, not the 23 of the full string.
  EXPECT_EQ(desk::LoadStringRes(1, buf, sizeof buf), 7);
  EXPECT_STREQ(buf, "Korvex ");
  char big[64];
  EXPECT_EQ(desk::LoadStringRes(desk::GetInstance(), 1, big, sizeof big), 23);
  EXPECT_STREQ(big, "Korvex - Vistaro Viewer");
  // Old content in the buffer makes sure that a missing id really writes an empty string instead
  // of leaving the buffer alone.
  strcpy(big, "junk");
  EXPECT_EQ(desk::LoadStringRes(2, big, sizeof big), 0);
  EXPECT_STREQ(big, "");
}

TEST_F(DrawTest, PackedPicturesGoThroughTheirColourTable) {
  const uint32_t table[2] = {0x112233, 0xAABBCC};
  // One byte per pixel, row by row, even though the picture declares 4 bits per pixel.
  const uint8_t idx[6] = {0, 1, 1, 0, 5, 1};  // 5 is past the table: black
  desk::PackedDib dib;
  dib.width = 3;
  dib.height = 2;
  dib.bitsPerPixel = 4;
  dib.colourTable = table;
  dib.colourCount = 2;
  dib.indices = idx;
  desk::ResourceAddPackedDib(278, &dib);
  const desk::PackedDib* found = desk::FindPackedDib(desk::GetInstance(), 278);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->bitsPerPixel, 4);
  desk::Bitmap b = desk::CreateDIBitmap(dc, found);
  ASSERT_NE(b, nullptr);
  const uint32_t* px = desk::BitmapPixels(b);
  EXPECT_EQ(px[0], 0x112233u);
  EXPECT_EQ(px[1], 0xAABBCCu);
  // Pixel 4 is column 1 of row 1, where the index is 5. If the rows came out upside down, index 1
  // from the first row would land here and give 0xAABBCC.
  EXPECT_EQ(px[4], 0u);
  desk::DeleteObject(b);
  // The same id also works through the ordinary bitmap loader, without a separate conversion by
  // the caller.
  desk::Bitmap viaLoad = desk::LoadBitmap(desk::GetInstance(), 278);
  ASSERT_NE(viaLoad, nullptr);
  desk::DeleteObject(viaLoad);
  EXPECT_EQ(desk::FindPackedDib(desk::GetInstance(), 279), nullptr);
}

TEST_F(DrawTest, FramebufferDumpsAsPngAndPngResourcesLoad) {
  desk::Rect r{0, 0, 200, 220};
  desk::FillRect(dc, &r, desk::GetStockObject(BLACK_BRUSH));
  // One odd pixel off the diagonal, with three different components, reveals swapped axes or
  // swapped colour channels after the round trip.
  desk::SetPixel(dc, 3, 4, desk::RGB(10, 20, 30));
  std::string path = scratch + "/shot.png";
  ASSERT_TRUE(desk::SaveWindowPng(window, path.c_str()));
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A PNG file opens with an 8-byte signature, so anything useful has to be longer.
  ASSERT_GT(data.size(), 8u);
  // Read back as a resource: same size and pixel.
  ASSERT_TRUE(desk::ResourceAddBitmapPng(500, data.data(), data.size()));
  desk::Bitmap b = desk::LoadBitmap(desk::GetInstance(), 500);
  ASSERT_NE(b, nullptr);
  int w = 0, h = 0;
  desk::GetBitmapSize(b, &w, &h);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 220);
  // Row 4, column 3 at 200 pixels per row is index 803; 10, 20 and 30 are 0x0A, 0x14 and 0x1E.
  EXPECT_EQ(desk::BitmapPixels(b)[4 * 200 + 3], 0x0A141Eu);
  desk::DeleteObject(b);
  // Not a PNG, and a truncated one.
  const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_FALSE(desk::ResourceAddBitmapPng(501, junk, sizeof junk));
  EXPECT_FALSE(desk::ResourceAddBitmapPng(502, data.data(), data.size() / 2));
  // A failed load must not leave a half-decoded bitmap registered under its id.
  EXPECT_EQ(desk::LoadBitmap(desk::GetInstance(), 502), nullptr);
  EXPECT_FALSE(desk::SaveWindowPng(window, "/nonexistent-dir/x.png"));
}

TEST_F(DrawTest, AmpersandMarksAnUnderlinedLetterUnlessNoPrefix) {
  desk::Font font = desk::CreateFont(-11, "MS Sans Serif");
  desk::GdiObject old = desk::SelectObject(dc, font);
  desk::Rect withPrefix{0, 0, 1000, 0}, without{0, 0, 1000, 0};
  desk::DrawText(dc, "&Off", -1, &withPrefix, DT_CALCRECT | DT_SINGLELINE);
  desk::DrawText(dc, "&Off", -1, &without, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  desk::Rect plain{0, 0, 1000, 0};
  desk::DrawText(dc, "Off", -1, &plain, DT_CALCRECT | DT_SINGLELINE);
  // The marker takes no width of its own; with DT_NOPREFIX it is measured as an ordinary
  // character, hence the wider result below.
  EXPECT_EQ(withPrefix.right, plain.right);
  EXPECT_GT(without.right, plain.right);
  // Drawn, the marked letter gets a line under it.
  desk::SetBkMode(dc, TRANSPARENT);
  desk::Rect r{10, 10, 100, 30};
  desk::DrawText(dc, "&Off", -1, &r, DT_SINGLELINE);
  desk::TextMetric tm;
  desk::GetTextMetrics(dc, &tm);
  int underline = 0;
  // Looks at six pixels, just under the baseline, where the first letter stands. Four black ones
  // are enough, so the exact width of the letter does not matter.
  for (int x = 10; x < 16; ++x)
    if (Px(x, 10 + tm.ascent + 1) == 0) ++underline;
  EXPECT_GE(underline, 4);
  desk::SelectObject(dc, old);
  desk::DeleteObject(font);
}

TEST_F(DrawTest, ScreenDumpPlacesWindowsAtTheirPositions) {
  desk::HeadlessSetDisplay(24, 320, 240);
  desk::WindowClass wc;
  wc.windowProc = desk::DefWindowProc;
  wc.className = "Screen";
  wc.background = desk::GetStockObject(WHITE_BRUSH);
  ASSERT_TRUE(desk::RegisterClass(&wc));
  // A pop-up without a frame, so its white client area fills the whole 20 x 10: columns 100 to 119
  // and rows 50 to 59 of the screen.
  desk::Window pop = desk::CreateWindowEx(0, "Screen", "p", WS_POPUP | WS_VISIBLE, 100, 50, 20, 10, nullptr,
                                          nullptr, desk::GetInstance(), nullptr);
  ASSERT_NE(pop, nullptr);
  // Lets the window paint before the dump; with the default procedure, its white comes from the
  // class background brush.
  desk::HeadlessRunUntilIdle();
  std::string path = scratch + "/screen.png";
  ASSERT_TRUE(desk::SaveScreenPng(path.c_str()));
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(desk::ResourceAddBitmapPng(900, data.data(), data.size()));
  desk::Bitmap b = desk::LoadBitmap(desk::GetInstance(), 900);
  ASSERT_NE(b, nullptr);
  int w = 0, h = 0;
  desk::GetBitmapSize(b, &w, &h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  const uint32_t* px = desk::BitmapPixels(b);
  // The dump has 320 pixels per row, so a screen position (x, y) is at y * 320 + x. The four
  // checks take the first and last pixels of the pop-up and the rows directly below and above it.
  EXPECT_EQ(px[50 * 320 + 100], 0xFFFFFFu);  // the pop-up's first pixel
  EXPECT_EQ(px[59 * 320 + 119], 0xFFFFFFu);
  EXPECT_EQ(px[60 * 320 + 119], 0u);  // just below it: desktop
  EXPECT_EQ(px[49 * 320 + 100], 0u);
  desk::DeleteObject(b);
}

}  // namespace
