// vxview-icon-gen SIZE OUT.png: writes the viewer's program icon (the
// panels' own artwork, vxview/panels/splash_art.cpp) as a SIZE x SIZE RGBA
// PNG for the desktop's icon theme. The picture is drawn four times as large
// and averaged down, so the edges of the block are smooth at every size,
// and its corners are rounded off through the alpha channel.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "vxview/panels/panel_images.h"

namespace {

constexpr int kSamples = 4;  // per pixel side

// True when sample point (x, y) of a side x side square lies inside the
// square with corners rounded to radius.
bool InsideRounded(double x, double y, double side, double radius) {
  double cx = x < radius ? radius : (x > side - radius ? side - radius : x);
  double cy = y < radius ? radius : (y > side - radius ? side - radius : y);
  double dx = x - cx, dy = y - cy;
  return dx * dx + dy * dy <= radius * radius;
}

// Failure: false with a message on stderr.
bool WritePng(const char* path, int size, const std::vector<unsigned char>& rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = unsigned(size);
  image.height = unsigned(size);
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&image, path, 0, rgba.data(), 0, nullptr)) {
    std::fprintf(stderr, "vxview-icon-gen: cannot write %s: %s\n", path, image.message);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int size = argc == 3 ? std::atoi(argv[1]) : 0;
  if (size < 8 || size > 1024) {
    std::fprintf(stderr, "usage: vxview-icon-gen SIZE OUT.png (SIZE 8..1024)\n");
    return 2;
  }
  const int big = size * kSamples;
  Raster art = MakeProgramIconAt(big);
  const double radius = big / 8.0;
  std::vector<unsigned char> rgba(size_t(size) * size * 4);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      unsigned sum[3] = {0, 0, 0}, covered = 0;
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx) {
          int bx = x * kSamples + sx, by = y * kSamples + sy;
          if (!InsideRounded(bx + 0.5, by + 0.5, big, radius)) continue;
          uint32_t c = art.pixels[size_t(by) * big + bx];
          sum[0] += c >> 16 & 0xFF;
          sum[1] += c >> 8 & 0xFF;
          sum[2] += c & 0xFF;
          ++covered;
        }
      unsigned char* p = &rgba[(size_t(y) * size + x) * 4];
      for (int k = 0; k < 3; ++k) p[k] = covered ? static_cast<unsigned char>(sum[k] / covered) : 0;
      p[3] = static_cast<unsigned char>(covered * 255 / (kSamples * kSamples));
    }
  return WritePng(argv[2], size, rgba) ? 0 : 1;
}
