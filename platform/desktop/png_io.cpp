// PNG reading (embedded bitmap resources) and writing (framebuffer dumps)
// through libpng.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/desktop/automation.h"
#include "platform/desktop/core.h"

namespace desk {

// Converts between 32-bit pixels, with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7,
// and PNG data, and gives access to what windows have drawn. Child windows are read from the
// framebuffer of their top-level window at an offset, so that window's width is the stride.
// Strides count pixels, not bytes. Saving a window or the whole screen ends in WritePng.
bool WritePng(const char* path, const uint32_t* pixels, int width, int height, int stride) {
  if (!path || !pixels || width <= 0 || height <= 0) return false;
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  // Created before setjmp, so an error jump does not skip its construction or destruction, and the
  // normal return frees it.
  std::vector<png_byte> row(static_cast<size_t>(width) * 3);
  // libpng reports errors in the calls below by jumping back here with a nonzero value, so this
  // branch has to release everything opened so far.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    const uint32_t* src = pixels + static_cast<size_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      // For example 0x00336699 becomes the bytes 33, 66, 99 in hex. The top byte is dropped.
      row[static_cast<size_t>(x) * 3] = static_cast<png_byte>((src[x] >> 16) & 0xFF);
      row[static_cast<size_t>(x) * 3 + 1] = static_cast<png_byte>((src[x] >> 8) & 0xFF);
      row[static_cast<size_t>(x) * 3 + 2] = static_cast<png_byte>(src[x] & 0xFF);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing flushes the last buffered bytes, so a full disk may show only here.
  return std::fclose(f) == 0;
}

bool ReadPngMemory(const uint8_t* data, size_t size, int* width, int* height, std::vector<uint32_t>* pixels) {
  if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) return false;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return false;
  // Checked before the buffers are sized from the header, which keeps the RGB buffer to at most
  // 16384 x 16384 x 3 bytes, about 805 million.
  if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384) {
    png_image_free(&image);
    return false;
  }
  // libpng converts palette, gray and 16-bit images to this format, so the loop below handles a
  // single layout.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  // Reached only after a complete read, so a failure leaves the caller's outputs untouched.
  pixels->resize(static_cast<size_t>(*width) * *height);
  for (size_t i = 0; i < pixels->size(); ++i)
    (*pixels)[i] = (static_cast<uint32_t>(rgb[i * 3]) << 16) | (static_cast<uint32_t>(rgb[i * 3 + 1]) << 8) |
                   rgb[i * 3 + 2];
  return true;
}

// For a child this is the whole top-level framebuffer with that window's size. The pointer belongs
// to the window and must not be freed.
const uint32_t* WindowFramebuffer(Window window, int* width, int* height, int* stride) {
  if (!IsLiveWindow(window)) return nullptr;
  WindowObj* top = TopLevelOf(window);
  if (width) *width = top->clientW;
  if (height) *height = top->clientH;
  if (stride) *stride = top->clientW;
  return top->fb.empty() ? nullptr : top->fb.data();
}

uint32_t WindowPixel(Window window, int x, int y) {
  if (!IsLiveWindow(window)) return 0xFFFFFFFF;
  WindowObj* top = TopLevelOf(window);
  Point o = ClientOriginInTop(window);
  if (x < 0 || y < 0 || x >= window->clientW || y >= window->clientH) return 0xFFFFFFFF;
  int sx = x + o.x, sy = y + o.y;
  // A child may reach past the edge of its top-level window, where there are no pixels to read.
  if (sx >= top->clientW || sy >= top->clientH) return 0xFFFFFFFF;
  return top->fb[static_cast<size_t>(sy) * top->clientW + sx];
}

bool SaveWindowPng(Window window, const char* path) {
  if (!IsLiveWindow(window)) return false;
  WindowObj* top = TopLevelOf(window);
  if (top->fb.empty()) return false;
  if (window->child) {
    Point o = ClientOriginInTop(window);
    // Starts at the child's first pixel and steps by the full width of the top-level window from
    // row to row.
    return WritePng(path, top->fb.data() + static_cast<size_t>(o.y) * top->clientW + o.x, window->clientW,
                    window->clientH, top->clientW);
  }
  return WritePng(path, top->fb.data(), top->clientW, top->clientH, top->clientW);
}

bool SaveScreenPng(const char* path) {
  if (!IsInitialised()) return false;
  DeskState& st = State();
  int sw = st.screenW, sh = st.screenH;
  // Areas without a window stay 0, which is black. Only client areas are copied, and a later
  // window in the list covers an earlier one.
  std::vector<uint32_t> screen(static_cast<size_t>(sw) * sh, 0);
  for (WindowObj* w : st.windows) {
    if (w->child || w->destroying || !w->visible || w->minimised || w->fb.empty()) continue;
    Rect wr = GetWindowRect(w);
    int x0 = wr.left, y0 = wr.top;
    if ((w->style & WS_CAPTION) == WS_CAPTION || !(w->style & WS_POPUP)) {
      x0 += FRAME_WIDTH;
      y0 += FRAME_WIDTH + CAPTION_HEIGHT + (w->menu ? MENU_BAR_HEIGHT : 0);
    }
    for (int y = 0; y < w->clientH; ++y) {
      int sy = y0 + y;
      // Parts off the screen are skipped: with y0 at -5, the first five rows are not copied.
      if (sy < 0 || sy >= sh) continue;
      for (int x = 0; x < w->clientW; ++x) {
        int sx = x0 + x;
        if (sx < 0 || sx >= sw) continue;
        screen[static_cast<size_t>(sy) * sw + sx] = w->fb[static_cast<size_t>(y) * w->clientW + x];
      }
    }
  }
  return WritePng(path, screen.data(), sw, sh, sw);
}

}  // namespace desk
