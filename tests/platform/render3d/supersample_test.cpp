// Anti-aliased frames (CameraSetSamples 16): the setting's range, coverage
// of a half-covered pixel column, edges that take colours between the two
// sides while every other pixel keeps the one-sample frame's colour (opaque,
// translucent and background alike), the depth left behind, abandoning by
// the render check, and images that do not depend on the thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/platform/render3d/test_scenes.h"

namespace {

// One world unit a pixel: world x -> column x + W/2, world z -> row H/2 - z.
r3d::Camera* PixelCamera(int w, int h) {
  r3d::Camera* c = FrontCamera(w, h);
  r3d::CameraSetProjection(c, r3d::PROJECTION_PARALLEL);
  r3d::CameraSetViewWindow(c, float(w) / 2, float(h) / 2);
  return c;
}

struct SceneScope {
  LibraryScope lib;
  r3d::Scene* scene = r3d::SceneCreate();
  SceneScope() { AddFullAmbient(scene); }
  ~SceneScope() { r3d::SceneDestroy(scene); }
  void Add(r3d::Clump* c) { r3d::SceneAddClump(scene, c); }
};

std::vector<uint32_t> Pixels(r3d::Camera* cam) {
  int x, y, w, h;
  r3d::CameraGetViewport(cam, &x, &y, &w, &h);
  std::vector<uint32_t> out;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) out.push_back(PixelAt(cam, i, j));
  return out;
}

std::vector<uint32_t> Render(r3d::Camera* cam, r3d::Scene* scene, int samples) {
  EXPECT_TRUE(r3d::CameraSetSamples(cam, samples));
  RenderFrame(cam, scene);
  return Pixels(cam);
}

TEST(Supersample, OnlyOneAndSixteenSamplesAreTaken) {
  LibraryScope lib;
  r3d::Camera* cam = PixelCamera(8, 8);
  EXPECT_EQ(r3d::CameraGetSamples(cam), 1);
  EXPECT_TRUE(r3d::CameraSetSamples(cam, 16));
  for (int bad : {0, -1, 2, 4, 8, 15, 17, 64, 256}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(r3d::CameraSetSamples(cam, bad));
    EXPECT_EQ(r3d::LastError(), r3d::ERROR_BAD_ARGUMENT);
    EXPECT_EQ(r3d::CameraGetSamples(cam), 16);
  }
  EXPECT_TRUE(r3d::CameraSetSamples(cam, 1));
  EXPECT_EQ(r3d::CameraGetSamples(cam), 1);
  EXPECT_FALSE(r3d::CameraSetSamples(nullptr, 16));
  r3d::CameraDestroy(cam);
}

// A square whose left side runs down the middle of pixel column 40: two of
// the four sample columns of those pixels are inside, so they come out an
// even mix of red and black; the columns either side are whole.
TEST(Supersample, HalfCoveredColumnIsAnEvenMix) {
  SceneScope s;
  r3d::Camera* cam = PixelCamera(100, 100);
  const float sq[4][2] = {{-9.5f, -10}, {10, -10}, {10, 10}, {-9.5f, 10}};
  s.Add(FlatPolygon(sq, 4, 0, 1, 0, 0, 0));
  Render(cam, s.scene, 16);
  const uint32_t half = ((8 * 255 + 8) >> 4) << 16;  // 0x800000
  for (int row = 40; row < 60; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(PixelAt(cam, 39, row), 0x000000u);
    EXPECT_EQ(PixelAt(cam, 40, row), half);
    EXPECT_EQ(PixelAt(cam, 41, row), 0xFF0000u);
    EXPECT_EQ(PixelAt(cam, 59, row), 0xFF0000u);
    EXPECT_EQ(PixelAt(cam, 60, row), 0x000000u);
  }
  EXPECT_EQ(PixelAt(cam, 50, 39), 0x000000u);  // top and bottom sides on pixel edges
  EXPECT_EQ(PixelAt(cam, 50, 60), 0x000000u);
  r3d::CameraDestroy(cam);
}

// Slanted edges between an opaque triangle, a nearer half-transparent
// square over part of it, and a coloured background.
void SlantedScene(SceneScope& s) {
  const float tri[3][2] = {{-70, -50}, {60, -35}, {-10, 55}};
  s.Add(FlatPolygon(tri, 3, 0, 0.9f, 0.6f, 0.1f, 0));
  const float sq[4][2] = {{-20, -20}, {30, -10}, {20, 40}, {-30, 30}};
  r3d::Clump* c = FlatPolygon(sq, 4, -2, 0.1f, 0.3f, 1.0f, 0);
  r3d::ClumpForAllPolygons(
      c,
      [](r3d::Polygon* p, long) -> r3d::Polygon* {
        r3d::PolygonSetOpacity(p, 0.5f);
        return p;
      },
      0L);
  s.Add(c);
}

uint8_t Channel(uint32_t p, int c) { return uint8_t(p >> (8 * c)); }

TEST(Supersample, EdgesTakeIntermediateColoursAndEverythingElseIsUnchanged) {
  for (int projection : {r3d::PROJECTION_PARALLEL, r3d::PROJECTION_PERSPECTIVE}) {
    SCOPED_TRACE(projection);
    SceneScope s;
    SlantedScene(s);
    const int W = 160, H = 130;
    r3d::Camera* cam = PixelCamera(W, H);
    if (projection == r3d::PROJECTION_PERSPECTIVE) {
      r3d::CameraSetProjection(cam, projection);
      r3d::CameraSetViewWindow(cam, 8.0f, 8.0f * H / W);  // at distance 10 about the same size
    }
    r3d::CameraSetBackground(cam, 0.2f, 0.4f, 0.3f);
    const std::vector<uint32_t> one = Render(cam, s.scene, 1);
    const std::vector<uint32_t> aa = Render(cam, s.scene, 16);
    auto at = [&](const std::vector<uint32_t>& img, int x, int y) { return img[size_t(y) * W + size_t(x)]; };
    int edgePixels = 0, mixed = 0, interior = 0;
    for (int y = 1; y + 1 < H; ++y)
      for (int x = 1; x + 1 < W; ++x) {
        // The one-sample colours of the pixel and its eight neighbours.
        uint8_t lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
        bool uniform = true;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            uint32_t p = at(one, x + dx, y + dy);
            uniform = uniform && p == at(one, x, y);
            for (int c = 0; c < 3; ++c) {
              lo[c] = std::min(lo[c], Channel(p, c));
              hi[c] = std::max(hi[c], Channel(p, c));
            }
          }
        uint32_t p = at(aa, x, y);
        if (uniform) {
          // No edge comes within 3/8 pixel of a sample of this pixel.
          ++interior;
          ASSERT_EQ(p, at(one, x, y)) << x << "," << y;
          continue;
        }
        ++edgePixels;
        for (int c = 0; c < 3; ++c) {
          ASSERT_GE(Channel(p, c), lo[c]) << x << "," << y;
          ASSERT_LE(Channel(p, c), hi[c]) << x << "," << y;
        }
        bool between = true;  // not one of the colours either side
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) between = between && p != at(one, x + dx, y + dy);
        mixed += between;
      }
    EXPECT_GT(interior, W * H / 2);
    EXPECT_GT(edgePixels, 300);
    // Edge pixels are those an edge crosses and their whole neighbours (about
    // as many); nearly all of the first kind take a colour of neither side.
    EXPECT_GT(mixed, 300);
    EXPECT_GT(mixed, edgePixels / 3) << mixed << " of " << edgePixels;
    r3d::CameraDestroy(cam);
  }
}

TEST(Supersample, DepthIsLeftAsAOneSampleFrameWouldLeaveIt) {
  SceneScope s;
  const float sq[4][2] = {{-3, -3}, {3, -3}, {3, 3}, {-3, 3}};
  s.Add(FlatPolygon(sq, 4, 5, 1, 1, 1, 0));
  r3d::Camera* cam = FrontCamera(120, 100);  // perspective, eye at y = -10
  Render(cam, s.scene, 16);
  float d = 0;
  ASSERT_TRUE(r3d::CameraDepthAt(cam, 60, 50, &d));
  EXPECT_NEAR(d, 15.0f, 1e-3f);
  EXPECT_FALSE(r3d::CameraDepthAt(cam, 2, 2, &d));  // background
  r3d::CameraDestroy(cam);
}

bool AlwaysStop(void* calls) {
  ++*static_cast<int*>(calls);
  return true;
}

TEST(Supersample, RenderCheckAbandonsTheFrameAndTheViewIsKept) {
  SceneScope s;
  SlantedScene(s);
  r3d::Camera* cam = PixelCamera(160, 130);
  r3d::CameraSetViewOffset(cam, 1.25f, -0.5f);
  const std::vector<uint32_t> whole = Render(cam, s.scene, 16);
  int calls = 0;
  r3d::SetRenderCheck(AlwaysStop, &calls, 0);
  r3d::CameraBeginUpdate(cam);
  r3d::CameraClear(cam);
  EXPECT_FALSE(r3d::SceneRender(s.scene));
  EXPECT_EQ(r3d::LastError(), r3d::ERROR_ABANDONED);
  r3d::CameraEndUpdate(cam);
  r3d::SetRenderCheck(nullptr, nullptr, 0);
  EXPECT_EQ(calls, 1);  // the first pass stopped, no other pass began
  float ox = 0, oy = 0;
  r3d::CameraGetViewOffset(cam, &ox, &oy);
  EXPECT_EQ(ox, 1.25f);
  EXPECT_EQ(oy, -0.5f);
  // The next frame is whole again and the same as before.
  EXPECT_EQ(Render(cam, s.scene, 16), whole);
  r3d::CameraDestroy(cam);
}

TEST(Supersample, ImageIsTheSameOnOneThreadAndOnAll) {
  SceneScope s;
  // Enough triangles (a fan of 5000 slivers) that the frame uses the pool.
  r3d::Clump* c = r3d::ClumpCreate();
  int centre = r3d::ClumpAddVertex(c, {0, 0, 0});
  const int n = 5000;
  int prev = r3d::ClumpAddVertex(c, {60, 0, 0});
  for (int i = 1; i <= n; ++i) {
    float a = 6.2831853f * float(i) / n, r = 20.0f + 40.0f * float(i % 7) / 7;
    int v = r3d::ClumpAddVertex(c, {r * std::cos(a), 0, r * std::sin(a)});
    const int t[3] = {centre, prev, v};
    r3d::ClumpAddPolygon(c, t, 3, float(i % 5) / 5, float(i % 3) / 3, 0.5f, 0);
    prev = v;
  }
  s.Add(c);
  r3d::Camera* cam = PixelCamera(200, 150);
  r3d::SetRenderThreads(1);
  const std::vector<uint32_t> single = Render(cam, s.scene, 16);
  r3d::SetRenderThreads(0);
  EXPECT_EQ(Render(cam, s.scene, 16), single);
  EXPECT_NE(Render(cam, s.scene, 1), single);
  r3d::CameraDestroy(cam);
}

}  // namespace
