// Pixels drawn by the rasterizer: coverage with the top-left rule (no
// cracks, no pixel twice), depth order, near-plane cutting, opacity,
// backdrop placement, projection sizes, view offset, lighting, threads, and
// the AVX2 code beside the plain loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "tests/platform/render3d/test_scenes.h"

namespace {

// The background the tests expect where nothing is drawn, compared with PixelAt as a 0xRRGGBB
// value.
constexpr uint32_t kBlack = 0x000000;

// A parallel camera where one world unit is one pixel: world x -> column
// x + W/2, world z -> row H/2 - z.
r3d::Camera* PixelCamera(int w, int h) {
  r3d::Camera* c = FrontCamera(w, h);
  r3d::CameraSetProjection(c, r3d::PROJECTION_PARALLEL);
  // The window takes half extents, so 50 for a 100-pixel frame shows world -50 to 50: 100 units
  // over 100 columns, one unit a pixel.
  r3d::CameraSetViewWindow(c, float(w) / 2, float(h) / 2);
  return c;
}

// Member order matters here: lib is declared before scene, so the library is up before SceneCreate
// runs, and the destructor body destroys the scene before lib goes away. A test destroys its
// camera by hand before the scope ends. Clumps passed to Add are not destroyed by the tests.
struct SceneScope {
  LibraryScope lib;
  r3d::Scene* scene = r3d::SceneCreate();
  // Ambient light at full strength keeps shading out of the result, so a polygon given (1, 0, 0)
  // can be checked as exactly 0xFF0000.
  SceneScope() { AddFullAmbient(scene); }
  ~SceneScope() { r3d::SceneDestroy(scene); }
  void Add(r3d::Clump* c) { r3d::SceneAddClump(scene, c); }
};

// Each side of the square lies on a boundary between pixels, not on pixel centres. World -10 to 10
// becomes columns and rows 40 to 59, since column = x + 50 and row = 50 - z, and that is 20 * 20 =
// 400 pixels.
TEST(RenderCoverage, SquareOnPixelEdgesCoversExactlyItsPixels) {
  SceneScope s;
  r3d::Camera* cam = PixelCamera(100, 100);
  const float sq[4][2] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
  s.Add(FlatPolygon(sq, 4, 0, 1, 0, 0, 0));
  RenderFrame(cam, s.scene);
  // The count alone would also pass for a square shifted by a pixel; the four checks below pin two
  // opposite corners from inside and outside.
  EXPECT_EQ(CountPixels(cam, 0xFF0000), 400);
  EXPECT_EQ(PixelAt(cam, 40, 40), 0xFF0000u);  // world (-10, 10) corner pixel
  EXPECT_EQ(PixelAt(cam, 39, 40), kBlack);
  EXPECT_EQ(PixelAt(cam, 59, 59), 0xFF0000u);
  EXPECT_EQ(PixelAt(cam, 60, 59), kBlack);
  r3d::CameraDestroy(cam);
}

// Half-transparent triangles of one colour over black: a pixel drawn once is
// 0x80 grey, a crack stays black and a pixel drawn twice comes out lighter.
void ExpectEachPixelOnce(r3d::Camera* cam, int x0, int y0, int x1, int y1) {
  // The box is half open: x1 and y1 are not visited. The polygons must be white at opacity 0.5
  // over black, because one layer gives 255 * 0.5, or 0x80, and a second layer lifts that to about
  // 0xC0.
  int once = 0, other = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      uint32_t p = PixelAt(cam, x, y);
      if (p == 0x808080)
        ++once;
      else
        ++other;
    }
  // Any pixel that is not exactly 0x808080 lands in "other", both cracks and double hits. Pixels
  // outside the box are not looked at, so callers also count the grey pixels of the whole frame to
  // catch spills.
  EXPECT_EQ(other, 0);
  EXPECT_EQ(once, (x1 - x0) * (y1 - y0));
}

// The diagonal from (-10, -10) to (10, 10) runs through 20 pixel centres, such as (-9.5, -9.5) at
// column 40, row 59. Both triangles touch those centres, so the fill rule has to give each to one
// triangle.
TEST(RenderCoverage, SharedDiagonalThroughPixelCentresDrawsEachPixelOnce) {
  SceneScope s;
  r3d::Camera* cam = PixelCamera(100, 100);
  r3d::Clump* c = r3d::ClumpCreate();
  int a = r3d::ClumpAddVertex(c, {-10, 0, -10}), b = r3d::ClumpAddVertex(c, {10, 0, -10});
  int d = r3d::ClumpAddVertex(c, {10, 0, 10}), e = r3d::ClumpAddVertex(c, {-10, 0, 10});
  // Both triangles have the same winding, so the shared edge runs from d to a in the first and
  // from a to d in the second.
  const int t1[3] = {a, b, d}, t2[3] = {a, d, e};
  r3d::ClumpAddPolygon(c, t1, 3, 1, 1, 1, 0);
  r3d::ClumpAddPolygon(c, t2, 3, 1, 1, 1, 0);
  r3d::ClumpForAllPolygons(
      c,
      [](r3d::Polygon* p, long) -> r3d::Polygon* {
        r3d::PolygonSetOpacity(p, 0.5f);
        return p;
      },
      0L);
  s.Add(c);
  RenderFrame(cam, s.scene);
  ExpectEachPixelOnce(cam, 40, 40, 60, 60);
  // With the box already known to be full, a total of 400 in the whole frame means no grey pixel
  // lies outside it.
  EXPECT_EQ(CountPixels(cam, 0x808080), 400);
  r3d::CameraDestroy(cam);
}

TEST(RenderCoverage, JitteredMeshInPerspectiveHasNoCracksOrOverlaps) {
  SceneScope s;
  r3d::Camera* cam = FrontCamera(160, 120);
  // The window has the 4:3 shape of the 160 x 120 frame, so pixels are square: at distance 10 it
  // shows 16 x 12 units, or 10 pixels a unit both ways.
  r3d::CameraSetViewWindow(cam, 0.8f, 0.6f);
  // A 12 x 12 grid whose inner vertices are moved off the regular lattice,
  // tilted in depth, inside a fixed square border x, z in [-4, 4].
  r3d::Clump* c = r3d::ClumpCreate();
  const int n = 12;
  std::vector<int> v;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      float x = -4 + 8.0f * i / n, z = -4 + 8.0f * j / n;
      // Border vertices stay on the lattice so that the covered area is an exact square. Inner
      // ones move by at most 0.21 and 0.19, less than half the 0.667 cell, so neighbours along a
      // row or column keep their order.
      if (i > 0 && i < n && j > 0 && j < n) {
        x += 0.21f * std::sin(float(i * 7 + j * 3));
        z += 0.19f * std::cos(float(i * 5 + j * 11));
      }
      // Vertices are stored row by row, n + 1 = 13 to a row, so grid point (i, j) is v[j * 13 +
      // i].
      v.push_back(r3d::ClumpAddVertex(c, {x, 0.0f, z}));
    }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      int p00 = v[size_t(j * (n + 1) + i)], p10 = v[size_t(j * (n + 1) + i + 1)];
      int p01 = v[size_t((j + 1) * (n + 1) + i)], p11 = v[size_t((j + 1) * (n + 1) + i + 1)];
      // Alternate the diagonal and the winding.
      const int a1[3] = {p00, p10, p11}, a2[3] = {p00, p11, p01};
      const int b1[3] = {p10, p00, p01}, b2[3] = {p10, p01, p11};
      // Cells with an even i + j are split along p00-p11 and wound one way; the others are split
      // along p10-p01 and wound the other way. Neighbouring triangles therefore meet in both the
      // same and opposite edge directions, and neither may change which one owns a pixel on the
      // edge.
      bool alt = (i + j) % 2;
      r3d::ClumpAddPolygon(c, alt ? b1 : a1, 3, 1, 1, 1, 0);
      r3d::ClumpAddPolygon(c, alt ? b2 : a2, 3, 1, 1, 1, 0);
    }
  r3d::ClumpForAllPolygons(
      c,
      [](r3d::Polygon* p, long) -> r3d::Polygon* {
        r3d::PolygonSetOpacity(p, 0.5f);
        return p;
      },
      0L);
  s.Add(c);
  RenderFrame(cam, s.scene);
  // The border square x, z in [-4, 4] at distance 10 spans 0.4 of the view
  // plane: columns 80 +- 40, rows 60 +- 40 (exactly on pixel edges).
  ExpectEachPixelOnce(cam, 40, 20, 120, 100);
  EXPECT_EQ(CountPixels(cam, 0x808080), 80 * 80);
  r3d::CameraDestroy(cam);
}

// At distance 10 a unit is 10 pixels, so the green square fills rows 40 to 59. At distance 15 it
// is 6.67 pixels, so the red one starts at 50 - 2 * 6.67 = 36.7. Row 38 is thus red and row 40
// green, whichever clump was added first.
TEST(RenderDepth, NearerPolygonWinsInEitherOrder) {
  for (bool nearFirst : {true, false}) {
    SCOPED_TRACE(nearFirst);
    SceneScope s;
    r3d::Camera* cam = FrontCamera(100, 100);
    const float big[4][2] = {{-2, -2}, {2, -2}, {2, 2}, {-2, 2}};
    const float small[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    r3d::Clump* nearC = FlatPolygon(small, 4, 0, 0, 1, 0, 0);  // green, distance 10
    r3d::Clump* farC = FlatPolygon(big, 4, 5, 1, 0, 0, 0);     // red, distance 15
    s.Add(nearFirst ? nearC : farC);
    s.Add(nearFirst ? farC : nearC);
    RenderFrame(cam, s.scene);
    EXPECT_EQ(PixelAt(cam, 50, 50), 0x00FF00u);
    EXPECT_EQ(PixelAt(cam, 50, 38), 0xFF0000u);  // red border around it
    EXPECT_EQ(PixelAt(cam, 50, 40), 0x00FF00u);
    EXPECT_EQ(PixelAt(cam, 50, 5), kBlack);
    r3d::CameraDestroy(cam);
  }
}

TEST(RenderClip, PolygonThroughNearPlaneIsCutNotDropped) {
  // A floor below the eye from behind the camera to far in front, and the
  // same floor starting exactly at the near plane: the same image.
  SceneScope s;
  r3d::Camera* cam = FrontCamera(120, 100);
  r3d::CameraSetNearClip(cam, 1);
  // Builds a floor 6 units wide at z = -1, one unit below the eye, running from y0 to y = 30. Only
  // the start differs between the two floors, so what lies beyond the near plane is the same.
  auto floorClump = [](float y0) {
    r3d::Clump* c = r3d::ClumpCreate();
    int a = r3d::ClumpAddVertex(c, {-3, y0, -1}), b = r3d::ClumpAddVertex(c, {3, y0, -1});
    int d = r3d::ClumpAddVertex(c, {3, 30, -1}), e = r3d::ClumpAddVertex(c, {-3, 30, -1});
    const int q[4] = {a, b, d, e};
    r3d::ClumpAddPolygon(c, q, 4, 0, 0, 1, 0);
    return c;
  };
  r3d::Clump* through = floorClump(-20);  // starts 10 behind the eye
  s.Add(through);
  RenderFrame(cam, s.scene);
  // The first image is copied out because the second scene is drawn with the same camera, which
  // replaces the pixels PixelAt reads.
  std::vector<uint32_t> cut;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 120; ++x) cut.push_back(PixelAt(cam, x, y));
  EXPECT_EQ(PixelAt(cam, 60, 99), 0x0000FFu);  // the floor just past the near plane
  // The floor's far edge is 40 units from the eye and 1 below it, which puts it just under the
  // middle row, so row 10 is far above it.
  EXPECT_EQ(PixelAt(cam, 60, 10), kBlack);     // sky
  r3d::Scene* other = r3d::SceneCreate();
  AddFullAmbient(other);
  r3d::SceneAddClump(other, floorClump(-9));  // eye at y = -10, near 1
  RenderFrame(cam, other);
  int differ = 0, blue = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 120; ++x) {
      differ += PixelAt(cam, x, y) != cut[size_t(y * 120 + x)];
      blue += cut[size_t(y * 120 + x)] == 0x0000FF;
    }
  // Two empty images would also agree, so the first one must show a good part of the floor before
  // the comparison means anything.
  EXPECT_GT(blue, 1000);
  EXPECT_LE(differ, 2);  // rounding on the cut edge at most
  // This second scene is not held by the SceneScope, so it is destroyed by hand while the library
  // is still up.
  r3d::SceneDestroy(other);
  r3d::CameraDestroy(cam);
}

// The eye is at y = -10, so y = 15 is at distance 25 and y = -15 is 5 behind. Both squares are
// centred on the view axis: if either were let through, it would project onto the middle of the
// frame and break the all-black count.
TEST(RenderClip, PolygonBeyondFarClipOrBehindEyeIsNotDrawn) {
  SceneScope s;
  r3d::Camera* cam = FrontCamera(64, 64);
  r3d::CameraSetFarClip(cam, 20);
  const float sq[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  s.Add(FlatPolygon(sq, 4, 15, 1, 1, 1, 0));   // distance 25, past far
  s.Add(FlatPolygon(sq, 4, -15, 1, 1, 1, 0));  // 5 behind the eye
  RenderFrame(cam, s.scene);
  EXPECT_EQ(CountPixels(cam, kBlack), 64 * 64);
  r3d::CameraDestroy(cam);
}

// At opacity 0.5 white over red keeps red at 255 and gives 127.5, or 0x80, for green and blue. At
// 0 the square must leave no trace, in colour or in depth, or the red behind it would not show.
TEST(RenderOpacity, ZeroIsSkippedAndHalfBlends) {
  struct Case {
    float opacity;
    uint32_t expected;  // white square over a red background polygon
  } cases[] = {{1.0f, 0xFFFFFF}, {0.5f, 0xFF8080}, {0.0f, 0xFF0000}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.opacity);
    SceneScope s;
    r3d::Camera* cam = FrontCamera(64, 64);
    const float big[4][2] = {{-3, -3}, {3, -3}, {3, 3}, {-3, 3}};
    const float sq[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    r3d::Clump* front = FlatPolygon(sq, 4, 0, 1, 1, 1, 0);
    // The lambda captures nothing, so the opacity reaches it through the user pointer. The
    // const_cast is needed because that parameter is a plain void*; the callback only reads
    // through it.
    r3d::ClumpForAllPolygons(
        front,
        [](r3d::Polygon* p, void* a) -> r3d::Polygon* {
          r3d::PolygonSetOpacity(p, *static_cast<float*>(a));
          return p;
        },
        const_cast<float*>(&k.opacity));
    s.Add(front);  // drawn first, still blends over what is behind it
    s.Add(FlatPolygon(big, 4, 5, 1, 0, 0, 0));
    RenderFrame(cam, s.scene);
    EXPECT_EQ(PixelAt(cam, 32, 32), k.expected);
    r3d::CameraDestroy(cam);
  }
}

TEST(RenderOpacity, TwoTranslucentLayersLookRightFromBothSides) {
  // Red layer at y = 0, blue at y = 2; seen from -Y the red one is in front,
  // from +Y the blue one.
  for (bool fromFront : {true, false}) {
    SCOPED_TRACE(fromFront);
    SceneScope s;
    r3d::Camera* cam = FrontCamera(64, 64);
    // From y = 12 looking along -Y, blue at y = 2 is 10 away and red at y = 0 is 12 away, which
    // swaps the layers.
    if (!fromFront) {
      r3d::CameraSetPosition(cam, {0, 12, 0});
      r3d::CameraSetLookAt(cam, {0, -1, 0});
    }
    const float sq[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    r3d::Clump* red = FlatPolygon(sq, 4, 0, 1, 0, 0, 0);
    r3d::Clump* blue = FlatPolygon(sq, 4, 2, 0, 0, 1, 0);
    // Red is added before blue in both passes, so insertion order can match the right blending
    // order in one of them at most; the other passes only if the layers are sorted by depth.
    for (r3d::Clump* c : {red, blue}) {
      r3d::ClumpForAllPolygons(
          c,
          [](r3d::Polygon* p, long) -> r3d::Polygon* {
            r3d::PolygonSetOpacity(p, 0.5f);
            return p;
          },
          0L);
      s.Add(c);
    }
    RenderFrame(cam, s.scene);
    // near * 0.5 + (far * 0.5 + black * 0.5) * 0.5
    uint32_t expected = fromFront ? 0x800040 : 0x400080;
    uint32_t p = PixelAt(cam, 32, 32);
    // The far layer ends at a quarter, 63.75, after two blends that may each round, hence the
    // tolerance of 1. Green is in neither layer and must be exactly 0.
    EXPECT_NEAR(double((p >> 16) & 255), double((expected >> 16) & 255), 1.0);
    EXPECT_NEAR(double(p & 255), double(expected & 255), 1.0);
    EXPECT_EQ((p >> 8) & 255, 0u);
    r3d::CameraDestroy(cam);
  }
}

TEST(RenderBackdrop, WideImageCroppedToMiddleColumnsAndCentredRows) {
  // 600 x 300 in a 400 x 374 viewport: source x 100, destination (0, 37).
  LibraryScope lib;
  r3d::Camera* cam = r3d::CameraCreate(400, 420);
  ASSERT_TRUE(r3d::CameraSetViewport(cam, 0, 26, 400, 374));
  r3d::CameraSetBackground(cam, 0, 0, 1);
  r3d::Image* im = r3d::ImageCreate(600, 300);
  uint32_t* px = r3d::ImagePixels(im);
  // Each source pixel carries its own position: the column from bit 8 up, running into red above
  // 255, and the row modulo 256 in blue. A wrong offset or scale then shows up as a wrong value.
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 600; ++x) px[y * 600 + x] = uint32_t(x) << 8 | uint32_t(y % 256);
  r3d::CameraSetBackdrop(cam, im);
  r3d::CameraSetBackdropOffset(cam, 100, 0);
  r3d::CameraSetBackdropRect(cam, 0, 37, 400, 300);
  // No scene is passed, so the frame holds just the backdrop and the blue background.
  RenderFrame(cam, nullptr);
  EXPECT_EQ(PixelAt(cam, 0, 37), 100u << 8);
  // The last column and row of the rectangle: source column 100 + 399 = 499 and source row 336 -
  // 37 = 299, whose low byte is 43. Rows 36 and 337 just outside must show the background.
  EXPECT_EQ(PixelAt(cam, 399, 336), (499u << 8) | (299u % 256));
  EXPECT_EQ(PixelAt(cam, 0, 36), 0x0000FFu);
  EXPECT_EQ(PixelAt(cam, 0, 337), 0x0000FFu);
  EXPECT_EQ(PixelAt(cam, 200, 373), 0x0000FFu);
  r3d::CameraDestroy(cam);
  r3d::ImageDestroy(im);
}

// The square is 100 units from the eye, so it shows only if the backdrop stays behind polygons at
// any depth in range. The parallel camera keeps it 10 x 10 pixels at that distance, hence the
// count of 100.
TEST(RenderBackdrop, PolygonsDrawOverTheBackdrop) {
  SceneScope s;
  r3d::Camera* cam = PixelCamera(50, 50);
  r3d::Image* im = r3d::ImageCreate(50, 50);
  for (int i = 0; i < 2500; ++i) r3d::ImagePixels(im)[i] = 0x123456;
  r3d::CameraSetBackdrop(cam, im);
  r3d::CameraSetBackdropRect(cam, 0, 0, 50, 50);
  const float sq[4][2] = {{-5, -5}, {5, -5}, {5, 5}, {-5, 5}};
  s.Add(FlatPolygon(sq, 4, 90, 1, 1, 0, 0));  // near the far plane
  RenderFrame(cam, s.scene);
  EXPECT_EQ(PixelAt(cam, 25, 25), 0xFFFF00u);
  EXPECT_EQ(PixelAt(cam, 2, 2), 0x123456u);
  EXPECT_EQ(CountPixels(cam, 0xFFFF00), 100);
  r3d::CameraDestroy(cam);
  r3d::ImageDestroy(im);
}

// In perspective the 2-unit square covers 2 of the 10 units visible at distance 10, or 20 columns,
// and 2 of 20 at distance 20, or 10 columns. The parallel window shows 10 units at both depths.
TEST(RenderProjection, PerspectiveShrinksWithDistanceParallelDoesNot) {
  struct Case {
    int projection;
    float depth;  // plane y; the eye is at y = -10
    int width;    // expected pixel columns of a 2-unit square
  } cases[] = {{r3d::PROJECTION_PERSPECTIVE, 0, 20},
               {r3d::PROJECTION_PERSPECTIVE, 10, 10},
               {r3d::PROJECTION_PARALLEL, 0, 20},
               {r3d::PROJECTION_PARALLEL, 10, 20}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.projection * 100 + int(k.depth));
    SceneScope s;
    r3d::Camera* cam = FrontCamera(100, 100);
    r3d::CameraSetProjection(cam, k.projection);
    // Perspective 0.5 at distance 1 sees +-5 at distance 10, as parallel 5.
    float w = k.projection == r3d::PROJECTION_PARALLEL ? 5.0f : 0.5f;
    r3d::CameraSetViewWindow(cam, w, w);
    const float sq[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    s.Add(FlatPolygon(sq, 4, k.depth, 1, 1, 1, 0));
    RenderFrame(cam, s.scene);
    // Row 50 crosses the square and gives its width; the count over the frame then confirms that
    // the height is the same.
    int cols = 0;
    for (int x = 0; x < 100; ++x) cols += PixelAt(cam, x, 50) == 0xFFFFFF;
    EXPECT_EQ(cols, k.width);
    EXPECT_EQ(CountPixels(cam, 0xFFFFFF), k.width * k.width);
    r3d::CameraDestroy(cam);
  }
}

TEST(RenderFrameConventions, FrontShowsPlusXRightAndPlusZUp) {
  SceneScope s;
  r3d::Camera* cam = FrontCamera(100, 100);
  // One marker lies off centre on each axis, in its own colour, so a mirrored or swapped axis puts
  // the wrong colour, or none, at the two places checked.
  const float right[4][2] = {{2.5f, -0.5f}, {3.5f, -0.5f}, {3.5f, 0.5f}, {2.5f, 0.5f}};
  const float up[4][2] = {{-0.5f, 2.5f}, {0.5f, 2.5f}, {0.5f, 3.5f}, {-0.5f, 3.5f}};
  s.Add(FlatPolygon(right, 4, 0, 1, 0, 0, 0));
  s.Add(FlatPolygon(up, 4, 0, 0, 1, 0, 0));
  RenderFrame(cam, s.scene);
  EXPECT_EQ(PixelAt(cam, 80, 50), 0xFF0000u);  // +X at column 50 + 30
  EXPECT_EQ(PixelAt(cam, 50, 20), 0x00FF00u);  // +Z at row 50 - 30
  r3d::Vec3 r;
  r3d::CameraGetLookRight(cam, &r);
  EXPECT_FLOAT_EQ(r.x, 1);
  r3d::CameraDestroy(cam);
}

TEST(RenderViewOffset, OffsetBringsAPointToTheCentreInBothProjections) {
  for (int projection : {r3d::PROJECTION_PERSPECTIVE, r3d::PROJECTION_PARALLEL}) {
    SCOPED_TRACE(projection);
    SceneScope s;
    r3d::Camera* cam = FrontCamera(100, 100);
    r3d::CameraSetProjection(cam, projection);
    bool persp = projection == r3d::PROJECTION_PERSPECTIVE;
    r3d::CameraSetViewWindow(cam, persp ? 0.5f : 5.0f, persp ? 0.5f : 5.0f);
    // A marker at x = 2, z = 1 on the plane at distance 10.
    const float m[4][2] = {{1.5f, 0.5f}, {2.5f, 0.5f}, {2.5f, 1.5f}, {1.5f, 1.5f}};
    s.Add(FlatPolygon(m, 4, 0, 1, 1, 1, 0));
    // View-plane coordinates of the marker: (0.2, 0.1) or (2, 1).
    float du = persp ? 0.2f : 2.0f, dv = persp ? 0.1f : 1.0f;
    // The offset is the negated position of the marker on the view plane, 2 / 10 = 0.2 in
    // perspective and 2 in parallel. The 1-unit marker is 10 pixels wide in both, so once centred
    // it fills columns 45 to 54.
    r3d::CameraSetViewOffset(cam, -du, -dv);
    RenderFrame(cam, s.scene);
    EXPECT_EQ(PixelAt(cam, 50, 50), 0xFFFFFFu);
    EXPECT_EQ(PixelAt(cam, 45, 50), 0xFFFFFFu);
    EXPECT_EQ(PixelAt(cam, 44, 50), 0x000000u);
    EXPECT_EQ(PixelAt(cam, 55, 50), 0x000000u);
    EXPECT_EQ(CountPixels(cam, 0xFFFFFF), 100);
    r3d::CameraDestroy(cam);
  }
}

// A bare LibraryScope is used instead of SceneScope, whose ambient light would keep the polygon
// bright with the light off.
TEST(RenderLighting, BothFacesLitAndStateSwitchesLights) {
  LibraryScope lib;
  struct Case {
    bool flipWinding;
    int state;
    uint32_t expected;
  } cases[] = {
      {false, r3d::LIGHT_ON, 0xCCCCCC}, {true, r3d::LIGHT_ON, 0xCCCCCC}, {false, r3d::LIGHT_OFF, 0x000000}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.flipWinding * 10 + k.state);
    r3d::Scene* scene = r3d::SceneCreate();
    r3d::Camera* cam = FrontCamera(32, 32);
    // A headlight: directional along the camera's look-at.
    r3d::Light* l = r3d::LightCreate(r3d::LIGHT_DIRECTIONAL);
    r3d::LightSetColour(l, 0.8f, 0.8f, 0.8f);
    r3d::Matrix* t = r3d::MatrixCreate();
    // Giving the light the camera's own transform makes it shine straight at the square, so the
    // full 0.8 is expected whichever way the corners are wound.
    r3d::CameraGetTransform(cam, t);
    r3d::LightSetTransform(l, t);
    r3d::MatrixDestroy(t);
    r3d::LightSetState(l, k.state);
    r3d::SceneAddLight(scene, l);
    const float a[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    // The same square with its corners in the opposite order, which turns the face normal round.
    const float b[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    r3d::SceneAddClump(scene, FlatPolygon(k.flipWinding ? b : a, 4, 0, 1, 1, 1, 0));
    RenderFrame(cam, scene);
    EXPECT_EQ(PixelAt(cam, 16, 16), k.expected);  // 255 * 0.8 = 204
    r3d::SceneDestroy(scene);
    r3d::CameraDestroy(cam);
  }
}

// The point light meets the middle of the square head on and is expected to give its full 0.5 from
// 5 units away. With ambient that makes 0.75, about 191; with the light switched off in the same
// scene, 0.25, about 64, must remain.
TEST(RenderLighting, AmbientAndPointLightsAddUp) {
  LibraryScope lib;
  r3d::Scene* scene = r3d::SceneCreate();
  r3d::Camera* cam = FrontCamera(32, 32);
  r3d::Light* amb = r3d::LightCreate(r3d::LIGHT_AMBIENT);
  r3d::LightSetColour(amb, 0.25f, 0.25f, 0.25f);
  r3d::SceneAddLight(scene, amb);
  r3d::Light* pt = r3d::LightCreate(r3d::LIGHT_POINT);
  r3d::LightSetColour(pt, 0.5f, 0.5f, 0.5f);
  r3d::Matrix* t = r3d::MatrixCreate();
  r3d::MatrixSetElement(t, 3, 1, -5);  // in front of the polygon, on its axis
  r3d::LightSetTransform(pt, t);
  r3d::MatrixDestroy(t);
  r3d::SceneAddLight(scene, pt);
  const float a[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  r3d::SceneAddClump(scene, FlatPolygon(a, 4, 0, 1, 1, 1, 0));
  RenderFrame(cam, scene);
  uint32_t p = PixelAt(cam, 16, 16);
  EXPECT_NEAR(double(p & 255), 255 * 0.75, 1.5);
  r3d::LightSetState(pt, r3d::LIGHT_OFF);
  RenderFrame(cam, scene);
  EXPECT_NEAR(double(PixelAt(cam, 16, 16) & 255), 255 * 0.25, 1.0);
  r3d::SceneDestroy(scene);
  r3d::CameraDestroy(cam);
}

// The area is 20 * 20 - 10 * 10 = 300 pixels. Pixel (55, 45) has its centre at world (5.5, 4.5),
// inside the missing quarter.
TEST(RenderConcave, LShapedPolygonFillsOnlyItsArea) {
  SceneScope s;
  r3d::Camera* cam = PixelCamera(100, 100);
  // An L: a 20 x 20 square with its top-right 10 x 10 quarter cut away.
  const float l[6][2] = {{-10, -10}, {10, -10}, {10, 0}, {0, 0}, {0, 10}, {-10, 10}};
  s.Add(FlatPolygon(l, 6, 0, 0, 1, 1, 0));
  RenderFrame(cam, s.scene);
  EXPECT_EQ(CountPixels(cam, 0x00FFFF), 300);
  EXPECT_EQ(PixelAt(cam, 55, 45), kBlack);  // the cut quarter
  EXPECT_EQ(PixelAt(cam, 45, 45), 0x00FFFFu);
  EXPECT_EQ(PixelAt(cam, 55, 55), 0x00FFFFu);
  r3d::CameraDestroy(cam);
}

TEST(RenderThreads, OneThreadAndAllThreadsGiveTheSameImage) {
  SceneScope s;
  r3d::Camera* cam = FrontCamera(320, 240);
  r3d::CameraSetViewWindow(cam, 0.6f, 0.45f);
  r3d::Light* l = r3d::LightCreate(r3d::LIGHT_DIRECTIONAL);
  r3d::Matrix* t = r3d::MatrixCreate();
  // The direction (0.3, 0.8, -0.5) points mostly along +Y, the way the camera looks, so the slopes
  // of the grid take different shades.
  r3d::MatrixSetElement(t, 2, 0, 0.3f);
  r3d::MatrixSetElement(t, 2, 1, 0.8f);
  r3d::MatrixSetElement(t, 2, 2, -0.5f);
  r3d::LightSetTransform(l, t);
  r3d::MatrixDestroy(t);
  r3d::SceneAddLight(s.scene, l);
  // A wavy 80 x 80 grid (12800 triangles), some of them translucent.
  r3d::Clump* c = r3d::ClumpCreate();
  const int n = 80;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      float x = -5 + 10.0f * i / n, z = -4 + 8.0f * j / n;
      r3d::ClumpAddVertex(c, {x, 2 * std::sin(x) * std::cos(z), z});
    }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      // Indices are computed, not stored, which relies on the clump starting empty and numbering
      // its vertices from 0 in the order added. With 81 vertices to a row, b is the next one along
      // and d the one in the next row.
      int a = j * (n + 1) + i, b = a + 1, d = a + n + 1, e = d + 1;
      const int t1[3] = {a, b, e}, t2[3] = {a, e, d};
      r3d::ClumpAddPolygon(c, t1, 3, float(i) / n, float(j) / n, 0.5f, 0);
      r3d::ClumpAddPolygon(c, t2, 3, 0.5f, float(i) / n, float(j) / n, 0);
    }
  long k = 0;
  r3d::ClumpForAllPolygons(
      c,
      [](r3d::Polygon* p, void* a) -> r3d::Polygon* {
        long& i = *static_cast<long*>(a);
        // The counter lives outside the callback and goes up before the test, so polygons 7, 14
        // and so on become translucent. As 7 is odd and a cell has two triangles, both halves of
        // cells get their turn.
        if (++i % 7 == 0) r3d::PolygonSetOpacity(p, 0.5f);
        return p;
      },
      &k);
  s.Add(c);
  r3d::SetRenderThreads(1);
  RenderFrame(cam, s.scene);
  std::vector<uint32_t> one;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) one.push_back(PixelAt(cam, x, y));
  // Zero asks for all threads. The scene is not touched between the two renders, so the thread
  // count is the one thing that changes.
  r3d::SetRenderThreads(0);
  RenderFrame(cam, s.scene);
  int differ = 0, drawn = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      differ += PixelAt(cam, x, y) != one[size_t(y * 320 + x)];
      drawn += one[size_t(y * 320 + x)] != 0;
    }
  // No tolerance is given: even where translucent triangles overlap, the blending order must not
  // depend on how the work is shared out. The drawn count guards against two blank images
  // agreeing.
  EXPECT_EQ(differ, 0);
  EXPECT_GT(drawn, 20000);
  r3d::CameraDestroy(cam);
}

// The AVX2 code and the plain loops draw the same pixels, on one thread and
// on all: small triangles, slivers up to 250 pixels long, large ones, some
// past the sides of a viewport whose width is no multiple of eight, in no
// screen order, with a light so that neighbours differ.
TEST(RenderPaths, VectorCodeAndPlainLoopsGiveTheSameImage) {
  SceneScope s;
  // 333 is 41 * 8 + 5, so a full row leaves five pixels after the last whole group of eight.
  const int W = 333, H = 250;
  r3d::Camera* cam = FrontCamera(W, H);
  r3d::Light* l = r3d::LightCreate(r3d::LIGHT_DIRECTIONAL);
  r3d::Matrix* t = r3d::MatrixCreate();
  r3d::MatrixSetElement(t, 2, 0, 0.4f);
  r3d::MatrixSetElement(t, 2, 1, 0.7f);
  r3d::MatrixSetElement(t, 2, 2, -0.6f);
  r3d::LightSetTransform(l, t);
  r3d::MatrixDestroy(t);
  r3d::SceneAddLight(s.scene, l);
  r3d::Clump* c = r3d::ClumpCreate();
  unsigned seed = 12345;
  // A small generator of its own gives the same sequence on any standard library. It takes bits 8
  // to 23, because the lowest bits of such a generator repeat after very few steps; 0xFFFF / 65535
  // makes hi itself reachable.
  auto uniform = [&](float lo, float hi) {
    seed = seed * 1103515245u + 12345u;
    return lo + (hi - lo) * float((seed >> 8) & 0xFFFF) / 65535.0f;
  };
  for (int i = 0; i < 20000; ++i) {
    float cx = uniform(-6, 6), cy = uniform(-3, 5), cz = uniform(-4.5f, 4.5f);
    // Of the 20000 triangles, 16000 are small, 3000 are slivers and 1000 are large, mixed
    // throughout the list.
    int kind = i % 20;  // 0-15 small, 16-18 slivers, 19 large
    float size = kind < 16 ? uniform(0.02f, 0.2f) : kind < 19 ? uniform(0.5f, 7.5f) : uniform(0.6f, 2);
    // The two sides leaving the first corner are at right angles in x and z. A sliver's second
    // side is 0.05 long whatever its first; the other kinds get two equal sides.
    float thin = kind >= 16 && kind < 19 ? 0.05f : size;
    float a = uniform(0, 6.2832f);
    // Taking the count before adding gives the index of the first of the three new vertices.
    int first = r3d::ClumpVertexCount(c);
    r3d::ClumpAddVertex(c, {cx, cy, cz});
    r3d::ClumpAddVertex(c, {cx + size * std::cos(a), cy + uniform(-0.5f, 0.5f), cz + size * std::sin(a)});
    r3d::ClumpAddVertex(c, {cx - thin * std::sin(a), cy + uniform(-0.5f, 0.5f), cz + thin * std::cos(a)});
    const int tri[3] = {first, first + 1, first + 2};
    r3d::ClumpAddPolygon(c, tri, 3, uniform(0.2f, 1), uniform(0.2f, 1), uniform(0.2f, 1), 0);
  }
  long k = 0;
  r3d::ClumpForAllPolygons(
      c,
      [](r3d::Polygon* p, void* a) -> r3d::Polygon* {
        long& i = *static_cast<long*>(a);
        // 11 shares no factor with the 20 kinds above, so translucent triangles turn up among
        // small ones, slivers and large ones alike.
        if (++i % 11 == 0) r3d::PolygonSetOpacity(p, 0.5f);
        return p;
      },
      &k);
  s.Add(c);
  // Renders the shared scene and returns a copy of the pixels in row order. The variable and the
  // thread count are both put back after the render, so a plain draw does not leak into the next
  // case or a later test.
  auto draw = [&](bool plain, int threads) {
    if (plain) setenv("VX_RENDER_PLAIN", "1", 1);
    r3d::SetRenderThreads(threads);
    RenderFrame(cam, s.scene);
    unsetenv("VX_RENDER_PLAIN");
    r3d::SetRenderThreads(0);
    std::vector<uint32_t> image;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) image.push_back(PixelAt(cam, x, y));
    return image;
  };
  // The plain loops on one thread are the reference. This draw also ends by unsetting the
  // variable, so the vector cases below run without it even if it was set when the test began.
  const std::vector<uint32_t> plainOne = draw(true, 1);
  int drawn = 0;
  std::vector<uint32_t> colours;
  for (uint32_t p : plainOne) {
    drawn += p != 0;
    colours.push_back(p);
  }
  // std::unique only drops equal neighbours, so sorting first makes the length it leaves the
  // number of distinct colours. More than 1000 of them, and over three quarters of the frame
  // drawn, show that the image is rich enough to reveal differences.
  std::sort(colours.begin(), colours.end());
  EXPECT_GT(drawn, W * H * 3 / 4);
  EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 1000);
  const struct {
    bool plain;
    // The first case changes only the code path, the third only the threading, and the other two
    // change both, once with a fixed count of three threads.
    int threads;
  } cases[] = {{false, 1}, {false, 0}, {true, 0}, {false, 3}};
  for (const auto& k : cases) {
    const std::vector<uint32_t> image = draw(k.plain, k.threads);
    int differ = 0;
    for (size_t i = 0; i < image.size(); ++i) differ += image[i] != plainOne[i];
    EXPECT_EQ(differ, 0) << (k.plain ? "plain loops" : "vector code") << " on " << k.threads << " threads";
  }
  r3d::CameraDestroy(cam);
}

}  // namespace

namespace {

TEST(RenderClip, PolygonFarPastTheViewportSidesStillFillsIt) {
  // Corners thousands of viewport widths outside: cut at the guard band.
  for (int projection : {r3d::PROJECTION_PERSPECTIVE, r3d::PROJECTION_PARALLEL}) {
    SCOPED_TRACE(projection);
    SceneScope s;
    r3d::Camera* cam = FrontCamera(80, 60);
    r3d::CameraSetProjection(cam, projection);
    // In perspective, 1e5 at distance 10 is 1e4 on the view plane, far beyond the window's edge.
    // Cutting must bring such corners into a workable range without moving the part inside, so all
    // 4800 pixels are expected green.
    const float huge[4][2] = {{-1e5f, -1e5f}, {1e5f, -1e5f}, {1e5f, 1e5f}, {-1e5f, 1e5f}};
    s.Add(FlatPolygon(huge, 4, 0, 0, 1, 0, 0));
    RenderFrame(cam, s.scene);
    EXPECT_EQ(CountPixels(cam, 0x00FF00), 80 * 60);
    r3d::CameraDestroy(cam);
  }
}

TEST(RenderConcave, CombShapedPolygonLeavesItsNotchesEmpty) {
  SceneScope s;
  r3d::Camera* cam = PixelCamera(100, 100);
  // A comb: a base bar 30 x 6 with three teeth 6 wide and 14 high, gaps 6.
  const float comb[12][2] = {{-15, -10}, {15, -10}, {15, 10}, {9, 10},  {9, -4},  {3, -4},
                             {3, 10},    {-3, 10},  {-3, -4}, {-9, -4}, {-9, 10}, {-15, 10}};
  s.Add(FlatPolygon(comb, 12, 0, 1, 0, 1, 0));
  RenderFrame(cam, s.scene);
  // The bar from z = -10 to -4 gives 30 * 6 = 180 pixels and the teeth from -4 to 10 give 3 * 6 *
  // 14 = 252, together 432. A notch filled by mistake would add 84.
  EXPECT_EQ(CountPixels(cam, 0xFF00FF), 30 * 6 + 3 * 6 * 14);
  EXPECT_EQ(PixelAt(cam, 50 - 6, 50 - 5), 0u);     // inside the left notch
  EXPECT_EQ(PixelAt(cam, 50 + 6, 50 - 5), 0u);     // inside the right notch
  EXPECT_EQ(PixelAt(cam, 50, 50 - 5), 0xFF00FFu);  // the middle tooth
  r3d::CameraDestroy(cam);
}

}  // namespace

namespace {

TEST(RenderConcave, HundredPointStarCoversItsAreaOnly) {
  SceneScope s;
  r3d::Camera* cam = PixelCamera(100, 100);
  const int k = 100;
  const double R = 40, r = 20;
  // The corners are kept as floats, the same values the clump receives, so the inside test below
  // works on the polygon actually drawn. Radii 40 and 20 alternate over 200 corners, which makes
  // every second corner reflex.
  float star[2 * k][2];
  for (int i = 0; i < 2 * k; ++i) {
    double a = M_PI * i / k, rad = i % 2 ? r : R;
    star[i][0] = float(rad * std::cos(a));
    star[i][1] = float(rad * std::sin(a));
  }
  r3d::Clump* c = r3d::ClumpCreate();
  std::vector<int> idx;
  for (auto& p : star) idx.push_back(r3d::ClumpAddVertex(c, {p[0], 0, p[1]}));
  // The first polygon of a new clump is expected to get index 0, so this also stops the test if a
  // 200-corner outline is refused.
  ASSERT_EQ(r3d::ClumpAddPolygon(c, idx.data(), 2 * k, 1, 1, 1, 0), 0);
  s.Add(c);
  RenderFrame(cam, s.scene);
  // Every pixel centre inside the star (even-odd test) is drawn, no other.
  int wrong = 0, inside = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      // The inverse of the PixelCamera mapping, taken at the pixel's centre: column 50 gives x =
      // 0.5 and row 50 gives z = -0.5.
      double px = x + 0.5 - 50, pz = 50 - (y + 0.5);
      bool in = false;
      // j trails i by one and starts at the last corner, so the closing edge is tested too.
      for (int i = 0, j = 2 * k - 1; i < 2 * k; j = i++) {
        double xi = star[i][0], zi = star[i][1], xj = star[j][0], zj = star[j][1];
        // An edge counts when its ends lie on different sides of the row, which rules out level
        // edges and so a division by zero. Each crossing to the right of the point flips the
        // answer.
        if ((zi > pz) != (zj > pz) && px < (xj - xi) * (pz - zi) / (zj - zi) + xi) in = !in;
      }
      inside += in;
      // Counts mistakes both ways, a centre inside left undrawn and one outside drawn.
      wrong += in != (PixelAt(cam, x, y) == 0xFFFFFF);
    }
  // The star's area is 100 * 40 * 20 * sin(1.8 degrees), about 2513, so a sound inside test finds
  // well over 2000 centres. Two mismatches are allowed for centres that fall almost on an edge.
  EXPECT_GT(inside, 2000);
  EXPECT_LE(wrong, 2);
  r3d::CameraDestroy(cam);
}

}  // namespace
