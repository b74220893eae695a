// Edges: which sides of a mesh are feature edges (creases and boundaries,
// with shared or separate vertices and either winding), given B-rep edges,
// and the lines' pixels: at creases only, hidden edges not drawn, cut by
// the near and far planes, off with the polygon's level, the same on any
// number of threads; and given edges through the EDGE chunk of a stream.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/platform/render3d/test_scenes.h"

namespace {

struct SceneScope {
  LibraryScope lib;
  r3d::Scene* scene = r3d::SceneCreate();
  SceneScope() { AddFullAmbient(scene); }
  ~SceneScope() { r3d::SceneDestroy(scene); }
  void Add(r3d::Clump* c) { r3d::SceneAddClump(scene, c); }
};

const float kCube[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                           {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
// Outward faces, counter-clockwise seen from outside.
const int kCubeFaces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                              {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
const int kCubeEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                               {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

enum class CubeBuild { Quads, Triangles, SeparateFaces, OneFaceReversed };

// A cube of half size s at centre (cx, cy, cz), grey.
r3d::Clump* Cube(CubeBuild how, float s = 1, float cx = 0, float cy = 0, float cz = 0) {
  r3d::Clump* c = r3d::ClumpCreate();
  auto vertex = [&](int i) {
    return r3d::ClumpAddVertex(c, {cx + s * kCube[i][0], cy + s * kCube[i][1], cz + s * kCube[i][2]});
  };
  if (how != CubeBuild::SeparateFaces)
    for (int i = 0; i < 8; ++i) vertex(i);
  for (int f = 0; f < 6; ++f) {
    int q[4];
    for (int k = 0; k < 4; ++k)
      q[k] = how == CubeBuild::SeparateFaces ? vertex(kCubeFaces[f][k]) : kCubeFaces[f][k];
    if (how == CubeBuild::OneFaceReversed && f == 2) std::swap(q[1], q[3]);
    if (how == CubeBuild::Quads || how == CubeBuild::OneFaceReversed) {
      r3d::ClumpAddPolygon(c, q, 4, 0.6f, 0.6f, 0.6f, 0);
    } else {
      const int t0[3] = {q[0], q[1], q[2]}, t1[3] = {q[0], q[2], q[3]};
      r3d::ClumpAddPolygon(c, t0, 3, 0.6f, 0.6f, 0.6f, 0);
      r3d::ClumpAddPolygon(c, t1, 3, 0.6f, 0.6f, 0.6f, 0);
    }
  }
  return c;
}

// An n x n grid of squares, each split into two triangles, in the plane
// y = 0 over x, z in [-s, s]; heights (along y) from height(i, j).
template <class Height>
r3d::Clump* Grid(int n, float s, Height height) {
  r3d::Clump* c = r3d::ClumpCreate();
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i)
      r3d::ClumpAddVertex(c,
                          {-s + 2 * s * float(i) / float(n), height(i, j), -s + 2 * s * float(j) / float(n)});
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int a = j * (n + 1) + i, b = a + 1, d = a + n + 1, e = d + 1;
      const int t0[3] = {a, b, e}, t1[3] = {a, e, d};
      r3d::ClumpAddPolygon(c, t0, 3, 0.6f, 0.6f, 0.6f, 0);
      r3d::ClumpAddPolygon(c, t1, 3, 0.6f, 0.6f, 0.6f, 0);
    }
  return c;
}

r3d::Clump* FlatGrid(int n, float s) {
  return Grid(n, s, [](int, int) { return 0.0f; });
}

// A cylinder's side of radius r along z from z0 to z1, segments quads
// around; capped with two polygons when caps is set.
r3d::Clump* Cylinder(int segments, float r, float z0, float z1, bool caps) {
  r3d::Clump* c = r3d::ClumpCreate();
  for (int k = 0; k < segments; ++k) {
    const float a = 2 * 3.14159265f * float(k) / float(segments);
    r3d::ClumpAddVertex(c, {r * std::cos(a), r * std::sin(a), z0});
    r3d::ClumpAddVertex(c, {r * std::cos(a), r * std::sin(a), z1});
  }
  for (int k = 0; k < segments; ++k) {
    const int n = (k + 1) % segments;
    const int q[4] = {2 * k, 2 * n, 2 * n + 1, 2 * k + 1};
    r3d::ClumpAddPolygon(c, q, 4, 0.6f, 0.6f, 0.6f, 0);
  }
  if (caps) {
    std::vector<int> bottom, top;
    for (int k = 0; k < segments; ++k) {
      bottom.push_back(2 * (segments - 1 - k));
      top.push_back(2 * k + 1);
    }
    r3d::ClumpAddPolygon(c, bottom.data(), segments, 0.6f, 0.6f, 0.6f, 0);
    r3d::ClumpAddPolygon(c, top.data(), segments, 0.6f, 0.6f, 0.6f, 0);
  }
  return c;
}

// A UV sphere of radius r at the origin, rings x segments, with shared
// vertices and single poles.
r3d::Clump* Sphere(int rings, int segments, float r) {
  r3d::Clump* c = r3d::ClumpCreate();
  const int south = r3d::ClumpAddVertex(c, {0, 0, -r});
  for (int i = 1; i < rings; ++i) {
    const float phi = -1.5707963f + 3.14159265f * float(i) / float(rings);
    for (int k = 0; k < segments; ++k) {
      const float a = 2 * 3.14159265f * float(k) / float(segments);
      r3d::ClumpAddVertex(
          c, {r * std::cos(phi) * std::cos(a), r * std::cos(phi) * std::sin(a), r * std::sin(phi)});
    }
  }
  const int north = r3d::ClumpAddVertex(c, {0, 0, r});
  auto at = [&](int ring, int k) { return 1 + (ring - 1) * segments + (k % segments); };
  for (int k = 0; k < segments; ++k) {
    const int t[3] = {south, at(1, k + 1), at(1, k)};
    r3d::ClumpAddPolygon(c, t, 3, 0.6f, 0.6f, 0.6f, 0);
    const int u[3] = {north, at(rings - 1, k), at(rings - 1, k + 1)};
    r3d::ClumpAddPolygon(c, u, 3, 0.6f, 0.6f, 0.6f, 0);
  }
  for (int i = 1; i + 1 < rings; ++i)
    for (int k = 0; k < segments; ++k) {
      const int q[4] = {at(i, k), at(i, k + 1), at(i + 1, k + 1), at(i + 1, k)};
      r3d::ClumpAddPolygon(c, q, 4, 0.6f, 0.6f, 0.6f, 0);
    }
  return c;
}

TEST(EdgeFeatures, CubeHasItsTwelveEdgesHoweverBuilt) {
  const CubeBuild builds[] = {CubeBuild::Quads, CubeBuild::Triangles, CubeBuild::SeparateFaces,
                              CubeBuild::OneFaceReversed};
  for (CubeBuild how : builds) {
    SCOPED_TRACE(int(how));
    LibraryScope lib;
    r3d::Clump* c = Cube(how);
    ASSERT_EQ(r3d::ClumpEdgeCount(c), 12);
    // Each is one of the cube's edges, each edge once.
    std::vector<int> seen(12, 0);
    for (long e = 0; e < 12; ++e) {
      int a, b;
      ASSERT_TRUE(r3d::ClumpGetEdge(c, e, &a, &b));
      r3d::Vec3 pa, pb;
      r3d::ClumpGetVertex(c, a, &pa);
      r3d::ClumpGetVertex(c, b, &pb);
      for (int k = 0; k < 12; ++k) {
        const float* u = kCube[kCubeEdges[k][0]];
        const float* v = kCube[kCubeEdges[k][1]];
        auto is = [](r3d::Vec3 p, const float* q) { return p.x == q[0] && p.y == q[1] && p.z == q[2]; };
        if ((is(pa, u) && is(pb, v)) || (is(pa, v) && is(pb, u))) ++seen[size_t(k)];
      }
    }
    for (int k = 0; k < 12; ++k) EXPECT_EQ(seen[size_t(k)], 1) << "cube edge " << k;
    r3d::ClumpDestroy(c);
  }
}

TEST(EdgeFeatures, SmoothAndFlatMeshesKeepOnlyCreasesAndBoundaries) {
  LibraryScope lib;
  struct Case {
    const char* name;
    r3d::Clump* clump;
    long edges;
  } cases[] = {
      {"flat grid 20 x 20: its boundary", FlatGrid(20, 5), 4 * 20},
      {"open cylinder side: its two rims", Cylinder(48, 2, -3, 3, false), 2 * 48},
      {"capped cylinder: the rims, no side lines", Cylinder(48, 2, -3, 3, true), 2 * 48},
      {"closed sphere: none", Sphere(24, 48, 3), 0},
      {"hexagonal prism: six sides and two rims", Cylinder(6, 2, -3, 3, true), 6 + 2 * 6},
      {"12-sided prism: 30 degrees is smooth, the rims only", Cylinder(12, 2, -3, 3, true), 2 * 12},
      {"11-sided prism: its sides and rims", Cylinder(11, 2, -3, 3, true), 11 + 2 * 11},
      {"grid folded by 40 degrees along x = 0",
       Grid(10, 5,
            [](int i, int) { return i > 5 ? std::tan(40 * 3.14159265f / 180) * (float(i) - 5) : 0.0f; }),
       4 * 10 + 10},
      {"grid folded by 20 degrees: no crease",
       Grid(10, 5,
            [](int i, int) { return i > 5 ? std::tan(20 * 3.14159265f / 180) * (float(i) - 5) : 0.0f; }),
       4 * 10},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(r3d::ClumpEdgeCount(k.clump), k.edges) << k.name;
    r3d::ClumpDestroy(k.clump);
  }
}

TEST(EdgeFeatures, NothingIsComputedUntilEdgesAreTurnedOn) {
  SceneScope s;
  s.Add(Sphere(64, 128, 3));
  s.Add(FlatGrid(50, 5));
  const size_t before = r3d::SceneMemoryBytes(s.scene);
  r3d::Camera* cam = FrontCamera(64, 64);
  RenderFrame(cam, s.scene);
  EXPECT_EQ(r3d::SceneMemoryBytes(s.scene), before);
  EXPECT_FALSE(r3d::SceneGetEdges(s.scene));
  ASSERT_TRUE(r3d::SceneSetEdges(s.scene, true));
  EXPECT_TRUE(r3d::SceneGetEdges(s.scene));
  // The grid's 200 boundary edges, 8 bytes each.
  EXPECT_EQ(r3d::SceneMemoryBytes(s.scene), before + 200 * 8);
  r3d::CameraDestroy(cam);
}

TEST(EdgeFeatures, GivenEdgesReplaceFeatureEdges) {
  LibraryScope lib;
  r3d::Clump* c = FlatGrid(4, 1);  // vertices j * 5 + i
  EXPECT_EQ(r3d::ClumpEdgeCount(c), 16);
  // A line across the middle (sides of the grid's squares) and a pair that
  // is no polygon's side.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(r3d::ClumpAddEdge(c, 10 + i, 11 + i));
  ASSERT_TRUE(r3d::ClumpAddEdge(c, 0, 24));
  EXPECT_FALSE(r3d::ClumpAddEdge(c, 3, 3));
  EXPECT_FALSE(r3d::ClumpAddEdge(c, 3, 25));
  EXPECT_FALSE(r3d::ClumpAddEdge(c, -1, 2));
  EXPECT_EQ(r3d::ClumpGivenEdgeCount(c), 5);
  ASSERT_EQ(r3d::ClumpEdgeCount(c), 4);
  for (long e = 0; e < 4; ++e) {
    int a, b;
    ASSERT_TRUE(r3d::ClumpGetEdge(c, e, &a, &b));
    EXPECT_EQ(std::min(a, b), 10 + e);
    EXPECT_EQ(std::max(a, b), 11 + e);
  }
  r3d::ClumpDestroy(c);
}

// ---- pixels

// A parallel camera of w x h looking along dir at the origin from far
// away, one world unit = scale pixels.
r3d::Camera* LookingAlong(int w, int h, r3d::Vec3 dir, float scale) {
  r3d::Camera* c = r3d::CameraCreate(w, h);
  r3d::CameraSetProjection(c, r3d::PROJECTION_PARALLEL);
  r3d::CameraSetLookAt(c, dir);
  r3d::CameraSetLookUp(c, {0, 0, 1});
  const float len = std::sqrt(r3d::VecDot(dir, dir));
  r3d::CameraSetPosition(c, r3d::VecScale(dir, -20 / len));
  r3d::CameraSetViewWindow(c, float(w) / 2 / scale, float(h) / 2 / scale);
  r3d::CameraSetNearClip(c, 1);
  r3d::CameraSetFarClip(c, 100);
  return c;
}

// The pixel a world point lands on in such a camera.
void PixelOf(r3d::Camera* c, r3d::Vec3 p, int* x, int* y) {
  r3d::Vec3 right, up, pos;
  r3d::CameraGetLookRight(c, &right);
  r3d::CameraGetLookUp(c, &up);
  r3d::CameraGetPosition(c, &pos);
  float ww, wh;
  r3d::CameraGetViewWindow(c, &ww, &wh);
  int vx, vy, w, h;
  r3d::CameraGetViewport(c, &vx, &vy, &w, &h);
  const r3d::Vec3 d = r3d::VecSubtract(p, pos);
  *x = int(std::floor((r3d::VecDot(d, right) / ww + 1) * 0.5f * float(w)));
  *y = int(std::floor((1 - r3d::VecDot(d, up) / wh) * 0.5f * float(h)));
}

// Whether an edge-coloured pixel lies within radius pixels of (x, y).
bool EdgePixelNear(r3d::Camera* c, int x, int y, int radius) {
  for (int j = y - radius; j <= y + radius; ++j)
    for (int i = x - radius; i <= x + radius; ++i)
      if (PixelAt(c, i, j) == r3d::kEdgeColour) return true;
  return false;
}

r3d::Vec3 Corner(int i) { return {kCube[i][0], kCube[i][1], kCube[i][2]}; }

r3d::Vec3 Lerp(const float* a, const float* b, float t) {
  return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

TEST(EdgePixels, CubeShowsItsVisibleEdgesAndHidesTheOthers) {
  SceneScope s;
  s.Add(Cube(CubeBuild::Triangles));
  // Seen from the -y, +x, +z side: the corner (1, -1, 1) is nearest and
  // (-1, 1, -1) is hidden, with the three edges that meet there.
  r3d::Camera* cam = LookingAlong(200, 200, {-1, 2, -1.5f}, 50);
  RenderFrame(cam, s.scene);
  EXPECT_EQ(CountPixels(cam, r3d::kEdgeColour), 0) << "edges are off by default";
  ASSERT_TRUE(r3d::SceneSetEdges(s.scene, true));
  RenderFrame(cam, s.scene);
  // Hidden edges are looked at only where they pass more than 4 pixels
  // from every visible edge on the screen.
  auto distanceToVisible = [&](int px, int py) {
    double best = 1e9;
    for (int k = 0; k < 12; ++k) {
      if (kCubeEdges[k][0] == 3 || kCubeEdges[k][1] == 3) continue;
      int ax, ay, bx, by;
      PixelOf(cam, Corner(kCubeEdges[k][0]), &ax, &ay);
      PixelOf(cam, Corner(kCubeEdges[k][1]), &bx, &by);
      const double dx = bx - ax, dy = by - ay;
      double t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
      t = std::fmax(0, std::fmin(1, t));
      best = std::fmin(best, std::hypot(px - ax - t * dx, py - ay - t * dy));
    }
    return best;
  };
  int hiddenLooked = 0;
  for (int k = 0; k < 12; ++k) {
    const float* a = kCube[kCubeEdges[k][0]];
    const float* b = kCube[kCubeEdges[k][1]];
    const bool hidden = (kCubeEdges[k][0] == 3 || kCubeEdges[k][1] == 3);
    for (float t : {0.2f, 0.35f, 0.5f, 0.65f, 0.8f}) {
      int x, y;
      PixelOf(cam, Lerp(a, b, t), &x, &y);
      if (!hidden) {
        EXPECT_TRUE(EdgePixelNear(cam, x, y, 1)) << "visible edge " << k << " at " << t;
      } else if (distanceToVisible(x, y) > 4) {
        ++hiddenLooked;
        EXPECT_FALSE(EdgePixelNear(cam, x, y, 2)) << "hidden edge " << k << " at " << t;
      }
    }
  }
  EXPECT_GE(hiddenLooked, 6);
  // Face interiors have none: the centres of the three visible faces.
  const r3d::Vec3 faceCentres[3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
  for (const r3d::Vec3& p : faceCentres) {
    int x, y;
    PixelOf(cam, p, &x, &y);
    EXPECT_FALSE(EdgePixelNear(cam, x, y, 10));
  }
  r3d::CameraDestroy(cam);
}

TEST(EdgePixels, FlatGridShowsOnlyItsBoundary) {
  SceneScope s;
  s.Add(FlatGrid(40, 4));
  r3d::SceneSetEdges(s.scene, true);
  r3d::Camera* cam = FrontCamera(200, 200);  // one world unit = 20 pixels at distance 10
  RenderFrame(cam, s.scene);
  // The square spans columns and rows 20 .. 180; every edge pixel is on its
  // outline, and the outline is drawn.
  int inside = 0, outline = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) {
      if (PixelAt(cam, x, y) != r3d::kEdgeColour) continue;
      const bool onOutline = (std::abs(x - 20) <= 1 || std::abs(x - 179) <= 1 || std::abs(y - 20) <= 1 ||
                              std::abs(y - 179) <= 1);
      (onOutline ? outline : inside)++;
    }
  EXPECT_EQ(inside, 0);
  EXPECT_GE(outline, 4 * 150);
  r3d::CameraDestroy(cam);
}

TEST(EdgePixels, CylinderSideShowsNoLinesInside) {
  SceneScope s;
  s.Add(Cylinder(64, 2, -3, 3, true));
  s.Add(Sphere(32, 64, 1.5f));
  r3d::SceneSetEdges(s.scene, true);
  r3d::Camera* cam = LookingAlong(240, 240, {0, 1, -0.5f}, 30);
  RenderFrame(cam, s.scene);
  // The rims are drawn; the side between them and the sphere (inside the
  // cylinder, hidden) show nothing.
  int x, y;
  PixelOf(cam, {0, -2, 3}, &x, &y);
  EXPECT_TRUE(EdgePixelNear(cam, x, y, 1));
  PixelOf(cam, {0, -2, -3}, &x, &y);
  EXPECT_TRUE(EdgePixelNear(cam, x, y, 1));
  int x0, y0, x1, y1;
  PixelOf(cam, {-1.5f, -2, 2}, &x0, &y0);
  PixelOf(cam, {1.5f, -2, -2}, &x1, &y1);
  ASSERT_GT(std::abs(x1 - x0) * std::abs(y1 - y0), 60 * 60);
  int interior = 0;
  for (int j = std::min(y0, y1); j <= std::max(y0, y1); ++j)
    for (int i = std::min(x0, x1); i <= std::max(x0, x1); ++i)
      interior += PixelAt(cam, i, j) == r3d::kEdgeColour;
  EXPECT_EQ(interior, 0);
  r3d::CameraDestroy(cam);
}

TEST(EdgePixels, LevelsThatAreOffHideTheirEdges) {
  SceneScope s;
  r3d::Clump* left = Cube(CubeBuild::Quads, 1, -2, 0, 0);
  r3d::Clump* right = Cube(CubeBuild::Quads, 1, 2, 0, 0);
  s.Add(left);
  s.Add(right);
  r3d::SceneSetEdges(s.scene, true);
  r3d::Camera* cam = FrontCamera(200, 100);
  RenderFrame(cam, s.scene);
  auto edgesIn = [&](int x0, int x1) {
    int n = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = x0; x < x1; ++x) n += PixelAt(cam, x, y) == r3d::kEdgeColour;
    return n;
  };
  ASSERT_GT(edgesIn(0, 100), 0);
  ASSERT_GT(edgesIn(100, 200), 0);
  for (float opacity : {0.0f, 0.5f}) {
    r3d::ClumpForAllPolygons(
        left,
        [](r3d::Polygon* p, long o) {
          r3d::PolygonSetOpacity(p, float(o) / 100);
          return p;
        },
        long(opacity * 100));
    RenderFrame(cam, s.scene);
    EXPECT_EQ(edgesIn(0, 100), 0) << opacity;
    EXPECT_GT(edgesIn(100, 200), 0) << opacity;
  }
  r3d::CameraDestroy(cam);
}

TEST(EdgePixels, NearAndFarPlanesCutEdgesLikePolygons) {
  SceneScope s;
  // A square standing in depth: at height z its depth from the camera is
  // 10 + z, for z from -5 to 5; its side edges run in depth.
  r3d::Clump* c = r3d::ClumpCreate();
  const int q[4] = {r3d::ClumpAddVertex(c, {-5, -5, -5}), r3d::ClumpAddVertex(c, {5, -5, -5}),
                    r3d::ClumpAddVertex(c, {5, 5, 5}), r3d::ClumpAddVertex(c, {-5, 5, 5})};
  r3d::ClumpAddPolygon(c, q, 4, 0.6f, 0.6f, 0.6f, 0);
  s.Add(c);
  r3d::SceneSetEdges(s.scene, true);
  r3d::Camera* cam = FrontCamera(100, 100);
  r3d::CameraSetProjection(cam, r3d::PROJECTION_PARALLEL);
  r3d::CameraSetViewWindow(cam, 50, 50);  // one unit = one pixel: row 50 - z
  r3d::CameraSetNearClip(cam, 8);         // z > -2
  r3d::CameraSetFarClip(cam, 12);         // z < 2
  RenderFrame(cam, s.scene);
  int rows[100] = {};
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) rows[y] += PixelAt(cam, x, y) == r3d::kEdgeColour;
  for (int y = 0; y < 100; ++y) {
    if (y < 47 || y > 53) {
      EXPECT_EQ(rows[y], 0) << "row " << y;
    } else if (y >= 49 && y <= 51) {
      EXPECT_GE(rows[y], 2) << "row " << y;  // both side edges
    }
  }
  r3d::CameraDestroy(cam);
}

TEST(EdgePixels, SameImageOnOneThreadAndOnAll) {
  SceneScope s;
  // A bumpy grid: many creases, so the edges are drawn on the pool.
  s.Add(Grid(120, 4, [](int i, int j) { return float((i * 7 + j * 13) % 5) * 0.05f; }));
  s.Add(Cube(CubeBuild::SeparateFaces, 0.5f, 0, -2, 0));
  ASSERT_TRUE(r3d::SceneSetEdges(s.scene, true));
  r3d::Camera* cam = LookingAlong(320, 240, {0.3f, 1, -0.6f}, 30);
  r3d::SetRenderThreads(1);
  RenderFrame(cam, s.scene);
  int stride;
  const uint32_t* p = r3d::CameraPixels(cam, &stride);
  std::vector<uint32_t> one(p, p + size_t(stride) * 240);
  r3d::SetRenderThreads(0);
  RenderFrame(cam, s.scene);
  p = r3d::CameraPixels(cam, &stride);
  std::vector<uint32_t> all(p, p + size_t(stride) * 240);
  EXPECT_GT(CountPixels(cam, r3d::kEdgeColour), 1000);
  EXPECT_TRUE(one == all);
  r3d::CameraDestroy(cam);
}

// ---- the EDGE chunk

// A scene of a grid (no given edges) with a child grid that has two; the
// chunk numbers the child 1.
r3d::Scene* SceneWithGivenEdges() {
  r3d::Scene* scene = r3d::SceneCreate();
  r3d::Clump* top = FlatGrid(2, 1);
  r3d::Clump* child = FlatGrid(4, 1);
  r3d::ClumpAddEdge(child, 10, 11);
  r3d::ClumpAddEdge(child, 12, 11);
  r3d::ClumpAddChild(top, child);
  r3d::SceneAddClump(scene, top);
  return scene;
}

r3d::Clump* Child(r3d::Scene* s) {
  struct Find {
    int seen = 0;
    r3d::Clump* second = nullptr;
  } f;
  r3d::SceneForAllClumps(
      s,
      [](r3d::Clump* c, void* p) {
        auto* f = static_cast<Find*>(p);
        if (f->seen++ == 1) f->second = c;
        return c;
      },
      &f);
  return f.second;
}

// The scene and its edges written to memory, then read back.
std::vector<uint8_t> WriteWithEdges(r3d::Scene* scene) {
  r3d::Stream* w = r3d::StreamOpenMemoryWrite();
  EXPECT_TRUE(r3d::StreamWriteScene(w, scene));
  EXPECT_TRUE(r3d::StreamWriteSceneEdges(w, scene));
  size_t size = 0;
  const uint8_t* bytes = r3d::StreamWrittenBytes(w, &size);
  std::vector<uint8_t> out(bytes, bytes + size);
  r3d::StreamClose(w);
  return out;
}

TEST(EdgeStream, GivenEdgesComeBackOnTheirClump) {
  LibraryScope lib;
  r3d::Scene* scene = SceneWithGivenEdges();
  std::vector<uint8_t> bytes = WriteWithEdges(scene);
  r3d::SceneDestroy(scene);
  r3d::Stream* s = r3d::StreamOpenMemory(bytes.data(), bytes.size());
  uint32_t type;
  ASSERT_TRUE(r3d::StreamReadChunkHeader(s, &type));
  r3d::Scene* back = r3d::StreamReadScene(s, 0);
  ASSERT_NE(back, nullptr);
  ASSERT_TRUE(r3d::StreamReadChunkHeader(s, &type));
  EXPECT_EQ(type, r3d::CHUNK_EDGE);
  ASSERT_TRUE(r3d::StreamReadSceneEdges(s, back));
  EXPECT_FALSE(r3d::StreamReadChunkHeader(s, &type));  // at the end
  r3d::Clump* child = Child(back);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(r3d::ClumpGivenEdgeCount(child), 2);
  ASSERT_EQ(r3d::ClumpEdgeCount(child), 2);
  int a, b;
  ASSERT_TRUE(r3d::ClumpGetEdge(child, 1, &a, &b));
  EXPECT_EQ(std::min(a, b), 11);
  EXPECT_EQ(std::max(a, b), 12);
  r3d::StreamClose(s);
  r3d::SceneDestroy(back);

  // No clump with given edges: no chunk at all.
  r3d::Scene* plain = r3d::SceneCreate();
  r3d::SceneAddClump(plain, FlatGrid(2, 1));
  r3d::Stream* w = r3d::StreamOpenMemoryWrite();
  ASSERT_TRUE(r3d::StreamWriteSceneEdges(w, plain));
  size_t size = 1;
  r3d::StreamWrittenBytes(w, &size);
  EXPECT_EQ(size, 0u);
  r3d::StreamClose(w);
  r3d::SceneDestroy(plain);
}

TEST(EdgeStream, ADamagedChunkAddsNothingAndLeavesTheStreamAfterIt) {
  LibraryScope lib;
  // Bodies after the version and record count: (clump, pairs, indices...).
  struct Case {
    const char* name;
    std::vector<int32_t> body;
    int error;
  } cases[] = {
      {"unknown version", {2, 1, 1, 1, 10, 11}, r3d::ERROR_BAD_FORMAT},
      {"clump past the scene's", {1, 1, 2, 1, 10, 11}, r3d::ERROR_BAD_FORMAT},
      {"clumps out of order", {1, 2, 1, 1, 10, 11, 0, 1, 0, 1}, r3d::ERROR_BAD_FORMAT},
      {"vertex past the clump's", {1, 1, 1, 1, 10, 25}, r3d::ERROR_BAD_FORMAT},
      {"a pair of one vertex", {1, 1, 1, 1, 10, 10}, r3d::ERROR_BAD_FORMAT},
      {"negative count", {1, 1, 1, -1}, r3d::ERROR_BAD_FORMAT},
      {"more pairs than the chunk holds", {1, 1, 1, 1000, 10, 11}, r3d::ERROR_BAD_FORMAT},
      {"more records than the chunk holds", {1, 100000, 1, 1, 10, 11}, r3d::ERROR_BAD_FORMAT},
      {"cut in the header", {1}, r3d::ERROR_READ},
      {"good records then a bad one", {1, 2, 0, 1, 0, 1, 1, 1, 10, 99}, r3d::ERROR_BAD_FORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    r3d::Scene* scene = r3d::SceneCreate();
    r3d::Clump* top = FlatGrid(2, 1);
    r3d::ClumpAddChild(top, FlatGrid(4, 1));
    r3d::SceneAddClump(scene, top);
    r3d::Stream* w = r3d::StreamOpenMemoryWrite();
    r3d::StreamBeginChunk(w, r3d::CHUNK_EDGE);
    r3d::StreamWriteInts(w, c.body.data(), c.body.size());
    r3d::StreamEndChunk(w);
    r3d::StreamWriteString(w, "after");
    size_t size = 0;
    const uint8_t* bytes = r3d::StreamWrittenBytes(w, &size);
    r3d::Stream* s = r3d::StreamOpenMemory(bytes, size);
    r3d::StreamClose(w);
    uint32_t type;
    ASSERT_TRUE(r3d::StreamReadChunkHeader(s, &type));
    EXPECT_FALSE(r3d::StreamReadSceneEdges(s, scene));
    EXPECT_EQ(r3d::LastError(), c.error);
    EXPECT_EQ(r3d::ClumpGivenEdgeCount(top), 0);
    EXPECT_EQ(r3d::ClumpGivenEdgeCount(Child(scene)), 0);
    ASSERT_TRUE(r3d::StreamReadChunkHeader(s, &type));
    EXPECT_EQ(type, r3d::CHUNK_STNG);
    r3d::StreamClose(s);
    r3d::SceneDestroy(scene);
  }
}

}  // namespace
