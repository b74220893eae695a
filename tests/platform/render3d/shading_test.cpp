// Smooth shading's pixels: a cylinder shows no facet steps where flat
// shading shows them, planar parts (a box, a floor cut by the near plane,
// a mirrored or scaled box) look as they do flat, thread counts and added
// polygons change nothing they should not, and the normals' memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "tests/platform/render3d/test_scenes.h"

namespace {

// Adds polygon ids (indices into pos) to c: through shared vertices made
// once (pos[i] is vertex base + i), or, when own, through vertices of its
// own at the same positions, as a binary STL file gives them.
void AddFace(r3d::Clump* c, int base, const std::vector<r3d::Vec3>& pos, std::vector<int> ids, bool own,
             r3d::Vec3 rgb = {0.9f, 0.9f, 0.9f}) {
  for (int& i : ids) i = own ? r3d::ClumpAddVertex(c, pos[size_t(i)]) : base + i;
  r3d::ClumpAddPolygon(c, ids.data(), int(ids.size()), rgb.x, rgb.y, rgb.z, 0);
}

// A cylinder about the z axis, radius r, from z = -h to h, of n sides: the
// side as two triangles or one quad per side, the caps as n-gons; own:
// every polygon has vertices of its own.
r3d::Clump* Cylinder(int n, float r, float h, bool quads, bool own = false) {
  r3d::Clump* c = r3d::ClumpCreate();
  std::vector<r3d::Vec3> pos;
  for (int i = 0; i < n; ++i) {
    float a = 2.0f * float(M_PI) * float(i) / float(n);
    pos.push_back({r * std::cos(a), r * std::sin(a), -h});
    pos.push_back({r * std::cos(a), r * std::sin(a), h});
  }
  const int base = r3d::ClumpVertexCount(c);
  if (!own)
    for (const r3d::Vec3& v : pos) r3d::ClumpAddVertex(c, v);
  for (int i = 0; i < n; ++i) {
    int j = (i + 1) % n;
    int b0 = 2 * i, t0 = 2 * i + 1, b1 = 2 * j, t1 = 2 * j + 1;
    if (quads) {
      AddFace(c, base, pos, {b0, b1, t1, t0}, own);
    } else {
      AddFace(c, base, pos, {b0, b1, t1}, own);
      AddFace(c, base, pos, {b0, t1, t0}, own);
    }
  }
  std::vector<int> bottom, top;
  for (int i = n - 1; i >= 0; --i) bottom.push_back(2 * i);
  for (int i = 0; i < n; ++i) top.push_back(2 * i + 1);
  AddFace(c, base, pos, bottom, own);
  AddFace(c, base, pos, top, own);
  return c;
}

// A box of half sides s as six quads (own: each with vertices of its own).
r3d::Clump* Box(float s, bool own = false) {
  r3d::Clump* c = r3d::ClumpCreate();
  std::vector<r3d::Vec3> pos;
  for (int i = 0; i < 8; ++i) pos.push_back({i & 1 ? s : -s, i & 2 ? s : -s, i & 4 ? s : -s});
  const int base = r3d::ClumpVertexCount(c);
  if (!own)
    for (const r3d::Vec3& v : pos) r3d::ClumpAddVertex(c, v);
  const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                           {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& f : faces) AddFace(c, base, pos, {f[0], f[1], f[2], f[3]}, own, {0.3f, 0.6f, 0.9f});
  return c;
}

// The viewer's lighting: a headlight along the camera's look-at and an
// ambient light.
void AddHeadlight(r3d::Scene* scene, r3d::Camera* cam) {
  r3d::Light* l = r3d::LightCreate(r3d::LIGHT_DIRECTIONAL);
  r3d::LightSetColour(l, 0.8f, 0.8f, 0.8f);
  r3d::Matrix* t = r3d::MatrixCreate();
  r3d::CameraGetTransform(cam, t);
  r3d::LightSetTransform(l, t);
  r3d::MatrixDestroy(t);
  r3d::SceneAddLight(scene, l);
  r3d::Light* a = r3d::LightCreate(r3d::LIGHT_AMBIENT);
  r3d::LightSetColour(a, 0.2f, 0.2f, 0.2f);
  r3d::SceneAddLight(scene, a);
}

void RotateAboutZ(r3d::Clump* c, float degrees, float scaleX = 1, float scale = 1) {
  r3d::Matrix* m = r3d::MatrixCreate();
  float a = degrees * float(M_PI) / 180.0f;
  r3d::MatrixSetElement(m, 0, 0, scale * scaleX * std::cos(a));
  r3d::MatrixSetElement(m, 0, 1, scale * scaleX * std::sin(a));
  r3d::MatrixSetElement(m, 1, 0, -scale * std::sin(a));
  r3d::MatrixSetElement(m, 1, 1, scale * std::cos(a));
  r3d::MatrixSetElement(m, 2, 2, scale);
  r3d::ClumpSetTransform(c, m);
  r3d::MatrixDestroy(m);
}

std::vector<uint32_t> Pixels(r3d::Camera* cam) {
  int x, y, w, h;
  r3d::CameraGetViewport(cam, &x, &y, &w, &h);
  std::vector<uint32_t> out;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) out.push_back(PixelAt(cam, i, j));
  return out;
}

// The largest difference of any channel between two images.
int LargestDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i)
    for (int shift : {0, 8, 16})
      worst = std::max(worst, std::abs(int(a[i] >> shift & 255) - int(b[i] >> shift & 255)));
  return worst;
}

TEST(Shading, CameraTakesFlatOrSmoothOnly) {
  LibraryScope lib;
  r3d::Camera* cam = r3d::CameraCreate(8, 8);
  EXPECT_EQ(r3d::CameraGetShading(cam), r3d::SHADING_FLAT);
  EXPECT_TRUE(r3d::CameraSetShading(cam, r3d::SHADING_SMOOTH));
  EXPECT_EQ(r3d::CameraGetShading(cam), r3d::SHADING_SMOOTH);
  for (int bad : {0, 3, -1}) {
    EXPECT_FALSE(r3d::CameraSetShading(cam, bad));
    EXPECT_EQ(r3d::LastError(), r3d::ERROR_BAD_ARGUMENT);
  }
  EXPECT_EQ(r3d::CameraGetShading(cam), r3d::SHADING_SMOOTH);
  EXPECT_FALSE(r3d::CameraSetShading(nullptr, r3d::SHADING_FLAT));
  r3d::CameraDestroy(cam);
}

// Brightness (green) along the middle row across the inner 80 % of the
// cylinder's width: smooth rises to the middle and falls again without
// steps; flat steps at every facet. Polygons with vertices of their own
// (unwelded, as from STL) smooth as shared ones do: corners at one
// position count as one vertex.
TEST(Shading, RoundPartShowsNoFacetStepsSmoothButStepsFlat) {
  struct Case {
    const char* name;
    bool quads, own;
  } cases[] = {{"triangle sides", false, false},
               {"quad sides", true, false},
               {"triangle sides, vertices per polygon", false, true},
               {"quad sides, vertices per polygon", true, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    LibraryScope lib;
    r3d::Scene* scene = r3d::SceneCreate();
    r3d::Camera* cam = FrontCamera(240, 240);
    AddHeadlight(scene, cam);
    r3d::SceneAddClump(scene, Cylinder(40, 3, 3, k.quads, k.own));
    // The cylinder spans about columns 120 -+ 3 / 10 / 0.5 * 120 (= 72).
    const int y = 120, x0 = 120 - 57, x1 = 120 + 57;
    struct Row {
      int largestStep = 0, falls = 0, rises = 0;
    };
    auto scan = [&](int shading) {
      r3d::CameraSetShading(cam, shading);
      RenderFrame(cam, scene);
      Row r;
      for (int x = x0; x < x1; ++x) {
        int a = int(PixelAt(cam, x, y) >> 8 & 255), b = int(PixelAt(cam, x + 1, y) >> 8 & 255);
        r.largestStep = std::max(r.largestStep, std::abs(b - a));
        if (x < 120 && b < a - 1) ++r.falls;   // left half: must not fall
        if (x >= 120 && b > a + 1) ++r.rises;  // right half: must not rise
      }
      return r;
    };
    Row smooth = scan(r3d::SHADING_SMOOTH);
    EXPECT_LE(smooth.largestStep, 5);
    EXPECT_EQ(smooth.falls, 0);
    EXPECT_EQ(smooth.rises, 0);
    // The middle is lit head on: 0.9 * 255 * (0.2 + 0.8).
    EXPECT_NEAR(double(PixelAt(cam, 120, y) >> 8 & 255), 229.5, 3);
    Row flat = scan(r3d::SHADING_FLAT);
    EXPECT_GE(flat.largestStep, 10);
    r3d::SceneDestroy(scene);
    r3d::CameraDestroy(cam);
  }
}

// Planar parts: every corner's normal is its polygon's, so smooth draws
// what flat draws (to the normals' rounding): a box keeps its edges.
TEST(Shading, PlanarPartsLookTheSameSmoothAndFlat) {
  struct Case {
    const char* name;
    float turn, scaleX, scale;
    bool floor, own;
  } cases[] = {{"box turned 30 degrees", 30, 1, 1, false, false},
               {"mirrored box", 30, -1, 1, false, false},
               {"scaled box", 30, 1, 1.2f, false, false},
               {"box with vertices per face", 30, 1, 1, false, true},
               {"floor cut by the near plane", 0, 1, 1, true, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    LibraryScope lib;
    r3d::Scene* scene = r3d::SceneCreate();
    r3d::Camera* cam = FrontCamera(160, 120);
    AddHeadlight(scene, cam);
    r3d::Clump* c;
    if (k.floor) {
      // Under the eye, from behind it to far ahead: clipped at near.
      c = r3d::ClumpCreate();
      const int q[4] = {r3d::ClumpAddVertex(c, {-20, -15, -2}), r3d::ClumpAddVertex(c, {20, -15, -2}),
                        r3d::ClumpAddVertex(c, {20, 40, -2}), r3d::ClumpAddVertex(c, {-20, 40, -2})};
      r3d::ClumpAddPolygon(c, q, 4, 0.3f, 0.6f, 0.9f, 0);
    } else {
      c = Box(2, k.own);
      RotateAboutZ(c, k.turn, k.scaleX, k.scale);
    }
    r3d::SceneAddClump(scene, c);
    RenderFrame(cam, scene);
    std::vector<uint32_t> flat = Pixels(cam);
    r3d::CameraSetShading(cam, r3d::SHADING_SMOOTH);
    RenderFrame(cam, scene);
    std::vector<uint32_t> smooth = Pixels(cam);
    EXPECT_LE(LargestDifference(flat, smooth), 1);
    if (!k.floor) {
      // Two faces in view, each of one shade, a clear step between them.
      int left = int(PixelAt(cam, 45, 60) >> 8 & 255), right = int(PixelAt(cam, 105, 60) >> 8 & 255);
      EXPECT_GE(std::abs(left - right), 20) << left << " " << right;
    }
    r3d::SceneDestroy(scene);
    r3d::CameraDestroy(cam);
  }
}

TEST(Shading, SmoothImageIsTheSameForAnyThreadCount) {
  LibraryScope lib;
  r3d::Scene* scene = r3d::SceneCreate();
  r3d::Camera* cam = FrontCamera(200, 150);
  AddHeadlight(scene, cam);
  r3d::CameraSetShading(cam, r3d::SHADING_SMOOTH);
  // 2 x 3000 side triangles: past the size drawn on the calling thread
  // alone; with vertices per polygon, the welding by position runs too.
  for (bool own : {false, true}) {
    SCOPED_TRACE(own ? "vertices per polygon" : "shared vertices");
    r3d::Clump* c = Cylinder(3000, 3, 2, false, own);
    RotateAboutZ(c, 10);
    r3d::SceneAddClump(scene, c);
    r3d::SetRenderThreads(1);
    RenderFrame(cam, scene);
    std::vector<uint32_t> one = Pixels(cam);
    r3d::SetRenderThreads(0);
    r3d::SceneDestroy(scene);
    scene = r3d::SceneCreate();  // normals computed again, now on every thread
    AddHeadlight(scene, cam);
    c = Cylinder(3000, 3, 2, false, own);
    RotateAboutZ(c, 10);
    r3d::SceneAddClump(scene, c);
    RenderFrame(cam, scene);
    EXPECT_EQ(Pixels(cam), one);
    r3d::SceneDestroy(scene);
    scene = r3d::SceneCreate();
    AddHeadlight(scene, cam);
  }
  r3d::SceneDestroy(scene);
  r3d::CameraDestroy(cam);
}

// Smooth frames draw the same pixels through the AVX2 code and the plain
// loops, on one thread and on several, whether the lights are all grey
// (one light factor blended) or coloured (three channels blended): large
// triangles (spans), small ones, translucent ones, a viewport whose width
// is no multiple of eight. With grey lights the picture is within rounding
// of the one the three blended channels give.
TEST(Shading, GreyAndColouredLightsDrawTheSameOnEveryPath) {
  LibraryScope lib;
  const int W = 203, H = 150;
  r3d::Camera* cam = FrontCamera(W, H);
  r3d::CameraSetShading(cam, r3d::SHADING_SMOOTH);
  auto draw = [&](r3d::Vec3 light, r3d::Vec3 ambient, bool plain, int threads) {
    r3d::Scene* scene = r3d::SceneCreate();
    r3d::Light* l = r3d::LightCreate(r3d::LIGHT_DIRECTIONAL);
    r3d::LightSetColour(l, light.x, light.y, light.z);
    r3d::Matrix* t = r3d::MatrixCreate();
    r3d::MatrixSetElement(t, 2, 0, 0.3f);
    r3d::MatrixSetElement(t, 2, 1, 0.5f);
    r3d::MatrixSetElement(t, 2, 2, -0.8f);
    r3d::LightSetTransform(l, t);
    r3d::MatrixDestroy(t);
    r3d::SceneAddLight(scene, l);
    r3d::Light* a = r3d::LightCreate(r3d::LIGHT_AMBIENT);
    r3d::LightSetColour(a, ambient.x, ambient.y, ambient.z);
    r3d::SceneAddLight(scene, a);
    r3d::Clump* big = Cylinder(24, 3, 2, true);  // quads many pixels wide
    RotateAboutZ(big, 10);
    r3d::SceneAddClump(scene, big);
    r3d::Clump* fine = Cylinder(400, 1, 2.5f, false);  // triangles under a pixel or two wide
    RotateAboutZ(fine, 35, 1, 0.8f);
    r3d::SceneAddClump(scene, fine);
    r3d::Clump* glass = Cylinder(40, 2, 1, false);
    RotateAboutZ(glass, 60, 1.6f);
    r3d::ClumpForAllPolygons(
        glass,
        [](r3d::Polygon* p, void*) -> r3d::Polygon* {
          r3d::PolygonSetOpacity(p, 0.5f);
          return p;
        },
        nullptr);
    r3d::SceneAddClump(scene, glass);
    if (plain) setenv("VX_RENDER_PLAIN", "1", 1);
    r3d::SetRenderThreads(threads);
    RenderFrame(cam, scene);
    unsetenv("VX_RENDER_PLAIN");
    r3d::SetRenderThreads(0);
    std::vector<uint32_t> image = Pixels(cam);
    r3d::SceneDestroy(scene);
    return image;
  };
  const float nearlyGrey = std::nextafter(0.8f, 1.0f);  // not grey: the three channels are blended
  const struct {
    const char* name;
    r3d::Vec3 light, ambient;
  } lights[] = {{"grey", {0.8f, 0.8f, 0.8f}, {0.2f, 0.2f, 0.2f}},
                {"coloured", {0.9f, 0.6f, 0.3f}, {0.2f, 0.1f, 0.1f}},
                {"nearly grey", {0.8f, 0.8f, nearlyGrey}, {0.2f, 0.2f, 0.2f}}};
  std::vector<std::vector<uint32_t>> reference;
  for (const auto& set : lights) {
    SCOPED_TRACE(set.name);
    const std::vector<uint32_t> plainOne = draw(set.light, set.ambient, true, 1);
    std::vector<uint32_t> colours = plainOne;
    std::sort(colours.begin(), colours.end());
    EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 50);  // shaded, not blank
    const struct {
      bool plain;
      int threads;
    } paths[] = {{false, 1}, {false, 0}, {true, 0}, {false, 3}};
    for (const auto& k : paths)
      EXPECT_EQ(draw(set.light, set.ambient, k.plain, k.threads), plainOne)
          << (k.plain ? "plain loops" : "vector code") << " on " << k.threads << " threads";
    reference.push_back(plainOne);
  }
  EXPECT_LE(LargestDifference(reference[0], reference[2]), 2);
  EXPECT_NE(reference[0], reference[2]);  // the two ways do differ, in rounding
  r3d::CameraDestroy(cam);
}

// Normals are made on the first smooth frame only, take 4 bytes a corner,
// and are made again for polygons added later.
TEST(Shading, NormalsComeWithTheFirstSmoothFrameAndFollowAddedPolygons) {
  LibraryScope lib;
  r3d::Scene* scene = r3d::SceneCreate();
  r3d::Camera* cam = FrontCamera(120, 120);
  AddHeadlight(scene, cam);
  r3d::Clump* c = Cylinder(40, 3, 3, false);
  r3d::SceneAddClump(scene, c);
  const size_t before = r3d::SceneMemoryBytes(scene);
  RenderFrame(cam, scene);  // flat
  EXPECT_EQ(r3d::SceneMemoryBytes(scene), before);
  r3d::CameraSetShading(cam, r3d::SHADING_SMOOTH);
  RenderFrame(cam, scene);
  const size_t corners = 40 * 2 * 3 + 2 * 40;
  EXPECT_EQ(r3d::SceneMemoryBytes(scene), before + 4 * corners);
  EXPECT_TRUE(r3d::SceneComputeNormals(scene));  // nothing left to do
  EXPECT_EQ(r3d::SceneMemoryBytes(scene), before + 4 * corners);
  std::vector<uint32_t> first = Pixels(cam);
  // A second cylinder in the same clump, off to the side and out of view
  // of the first's pixels: the first looks as before.
  int base = r3d::ClumpVertexCount(c);
  for (int i = 0; i < 3; ++i) r3d::ClumpAddVertex(c, {30.0f + float(i), 0, float(i % 2)});
  const int tri[3] = {base, base + 1, base + 2};
  r3d::ClumpAddPolygon(c, tri, 3, 1, 0, 0, 0);
  RenderFrame(cam, scene);
  EXPECT_EQ(Pixels(cam), first);
  EXPECT_GE(r3d::SceneMemoryBytes(scene), before + 4 * (corners + 3));
  EXPECT_FALSE(r3d::SceneComputeNormals(nullptr));
  r3d::SceneDestroy(scene);
  r3d::CameraDestroy(cam);
}

}  // namespace
