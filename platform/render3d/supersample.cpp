// Anti-aliasing by supersampling: a camera with 16 samples has its scene
// drawn 16 times, each pass with the image moved by a sub-pixel step of a
// 4 x 4 grid, and every pixel takes the mean of its 16 colours. The step is
// made through the camera's view offset, so everything a pass draws
// (triangles, either shading, edge lines) moves alike and nothing in the
// rasterizer needs to know; each pass uses the camera's own one-sample depth
// buffer, so the cost in memory is an accumulator and a copy of the image
// and depth the frame started from, not a 16-times depth buffer.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/render3d/internal.h"

namespace r3d {

namespace {

constexpr int kSamples = 16;
constexpr int kBandRows = 64;

// Sample positions relative to the pixel centre, in pixels (x right, y
// down): the 4 x 4 grid at -3/8, -1/8, 1/8, 3/8, ending with (1/8, 1/8) so
// the depth left behind is that of a sample next to the centre.
struct Offset {
  float x, y;
};
constexpr Offset kGrid[kSamples] = {
    {-0.375f, -0.375f}, {-0.125f, -0.375f}, {0.125f, -0.375f}, {0.375f, -0.375f},
    {-0.375f, -0.125f}, {-0.125f, -0.125f}, {0.125f, -0.125f}, {0.375f, -0.125f},
    {-0.375f, 0.125f},  {-0.125f, 0.125f},  {0.375f, 0.125f},  {-0.375f, 0.375f},
    {-0.125f, 0.375f},  {0.125f, 0.375f},   {0.375f, 0.375f},  {0.125f, 0.125f},
};

// A pixel's channels spread into 16-bit lanes of one word (blue at bit 0,
// green at 16, red at 32), so 16 colours add up without carrying over.
inline uint64_t Spread(uint32_t p) {
  return uint64_t(p & 0xFFu) | (uint64_t(p & 0xFF00u) << 8) | (uint64_t(p & 0xFF0000u) << 16);
}

// The rounded mean of 16 spread colours.
inline uint32_t Mean(uint64_t sum) {
  uint32_t b = uint32_t(((sum & 0xFFFFu) + 8) >> 4);
  uint32_t g = uint32_t((((sum >> 16) & 0xFFFFu) + 8) >> 4);
  uint32_t r = uint32_t((((sum >> 32) & 0xFFFFu) + 8) >> 4);
  return (r << 16) | (g << 8) | b;
}

// Puts the camera's view offset back on every way out of the passes.
struct OffsetRestore {
  Camera* cam;
  float x, y;
  ~OffsetRestore() {
    cam->offsetX = x;
    cam->offsetY = y;
  }
};

}  // namespace

bool CameraSetSamples(Camera* c, int samples) {
  if (!c || (samples != 1 && samples != kSamples)) {
    SetError(ERROR_BAD_ARGUMENT);
    return false;
  }
  c->samples = samples;
  ClearError();
  return true;
}

int CameraGetSamples(const Camera* c) { return c ? c->samples : 0; }

bool RenderSupersampled(Scene* s, Camera* cam) {
  const int W = cam->vpW, H = cam->vpH, stride = cam->image.width;
  assert(W >= 1 && H >= 1 && stride >= W);
  const size_t pixels = size_t(W) * size_t(H);
  std::vector<uint64_t> sum;
  std::vector<uint32_t> baseColour;
  std::vector<float> baseDepth;
  try {
    sum.assign(pixels, 0);
    baseColour.resize(pixels);
    baseDepth.resize(pixels);
  } catch (const std::bad_alloc&) {
    return RenderPass(s, false);  // no room to anti-alias: one sample
  }
  const int bands = (H + kBandRows - 1) / kBandRows;
  const int threads = pixels >= 256 * 256 ? RenderThreads() : 1;
  uint32_t* image = cam->image.pixels.data();
  float* depth = cam->depth.data();
  // Each band's rows, in the camera's image (stride) and in the packed buffers (W).
  auto eachRow = [&](int band, auto&& rowFn) {
    for (int y = band * kBandRows, y1 = std::min(H, y + kBandRows); y < y1; ++y)
      rowFn(size_t(y) * size_t(stride), size_t(y) * size_t(W));
  };
  RunRenderJobs(threads, bands, [&](int band) {
    eachRow(band, [&](size_t at, size_t to) {
      std::copy_n(image + at, W, baseColour.data() + to);
      std::copy_n(depth + at, W, baseDepth.data() + to);
    });
  });
  // One pixel step in view-offset units: the normalised image spans 2 over
  // the viewport, and the offset is in units of the view window.
  const float stepX = 2.0f * cam->windowW / float(W), stepY = 2.0f * cam->windowH / float(H);
  OffsetRestore restore{cam, cam->offsetX, cam->offsetY};
  for (int pass = 0; pass < kSamples; ++pass) {
    // Sampling at centre + (dx, dy) is drawing the image moved by (-dx, -dy):
    // x grows with the offset, y (downward) shrinks.
    cam->offsetX = restore.x - kGrid[pass].x * stepX;
    cam->offsetY = restore.y + kGrid[pass].y * stepY;
    if (!RenderPass(s, pass > 0)) return false;  // abandoned or out of memory: error set
    const bool last = pass == kSamples - 1;
    RunRenderJobs(threads, bands, [&](int band) {
      eachRow(band, [&](size_t at, size_t to) {
        uint32_t* px = image + at;
        float* dp = depth + at;
        uint64_t* acc = sum.data() + to;
        const uint32_t* bc = baseColour.data() + to;
        const float* bd = baseDepth.data() + to;
        if (last) {
          for (int x = 0; x < W; ++x) px[x] = Mean(acc[x] + Spread(px[x]));
          return;
        }
        for (int x = 0; x < W; ++x) {
          acc[x] += Spread(px[x]);
          px[x] = bc[x];
          dp[x] = bd[x];
        }
      });
    });
  }
  CameraDamageAll(cam);
  ClearError();
  return true;
}

}  // namespace r3d
