// Triangulation of concave, spiral, comb and degenerate outlines: the
// triangles cover exactly the outline's area (n - 2 of them, each turning
// the outline's way, their areas adding up to its area, their centres
// inside it), and once drawn every pixel inside is drawn exactly once and
// none outside.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "platform/render3d/triangulate.h"
#include "tests/platform/render3d/outline_shapes.h"
#include "tests/platform/render3d/test_scenes.h"

namespace {

struct Shape {
  std::string name;
  Outline outline;
};

Outline Square() { return {{0, 0}, {10, 0}, {10, 10}, {0, 10}}; }

// Shapes whose outline touches itself only in shared corners.
std::vector<Shape> Shapes() {
  std::vector<Shape> v;
  v.push_back({"L", {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}}});
  v.push_back({"comb of 30 teeth", Comb(30, 3, 40, 5)});
  v.push_back({"comb of 16383 teeth (65532 corners)", Comb(16383, 1, 50, 3)});
  v.push_back({"comb on its side", Placed(Comb(25, 2, 30, 4), 1, 0, 0)});
  // Turned a quarter: teeth point west, edges horizontal and vertical swap.
  for (Corner& c : v.back().outline) c = {-c.y, c.x};
  v.push_back({"spiral of 6 turns", Spiral(600, 6, 4, 6)});
  v.push_back({"spiral of 40 turns (65534 corners)", Spiral(65534, 40, 4, 6)});
  v.push_back({"random star of 999 corners", RandomStar(999, 10, 60, 7)});
  v.push_back({"square with repeated and collinear corners",
               {{0, 0}, {5, 0}, {5, 0}, {10, 0}, {10, 10}, {10, 10}, {10, 10}, {5, 10}, {0, 10}, {0, 5}}});
  v.push_back(
      {"square with a spike out and back", {{0, 0}, {10, 0}, {10, 10}, {5, 10}, {5, 20}, {5, 10}, {0, 10}}});
  v.push_back(
      {"square with a spike in and back", {{0, 0}, {10, 0}, {10, 10}, {5, 10}, {5, 3}, {5, 10}, {0, 10}}});
  // A square hole joined to the outside by a cut that runs both ways.
  v.push_back({"square with a hole through a cut",
               {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {3, 3}, {3, 7}, {7, 7}, {7, 3}, {3, 3}}});
  v.push_back({"two squares touching at a corner",
               {{0, 0}, {5, 0}, {5, 5}, {10, 5}, {10, 10}, {5, 10}, {5, 5}, {0, 5}}});
  v.push_back({"two squares touching at a corner, the other way",
               {{5, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}, {0, 5}, {5, 5}}});
  v.push_back(
      {"comb with repeated and collinear corners (65535 corners)", Degenerate(Comb(2000, 1, 50, 3), 65535)});
  v.push_back({"square with its bottom edge folded 1000 times", Folded(1003, 10)});
  v.push_back({"square with its bottom edge folded 65532 times", Folded(65535, 10)});
  v.push_back({"square as 1000 repeated and collinear corners", Degenerate(Square(), 1000)});
  return v;
}

double Orient(const Corner& a, const Corner& b, const Corner& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

TEST(Triangulate, TrianglesCoverExactlyTheOutline) {
  for (const Shape& s : Shapes()) {
    SCOPED_TRACE(s.name);
    const Outline& o = s.outline;
    std::vector<r3d::Point2> pts;
    for (const Corner& c : o) pts.push_back({c.x, c.y});
    const uint32_t n = uint32_t(pts.size());
    std::vector<uint32_t> tri(3 * size_t(n - 2), 12345678u);
    r3d::TriangulateOutline(pts.data(), n, tri.data());
    double area = OutlineArea(o), sum = 0;
    int backwards = 0, outsideCentres = 0, checked = 0;
    const size_t count = n - 2, step = count > 4000 ? count / 400 : 1;
    for (size_t t = 0; t < count; ++t) {
      ASSERT_LT(tri[3 * t], n);
      ASSERT_LT(tri[3 * t + 1], n);
      ASSERT_LT(tri[3 * t + 2], n);
      const Corner &a = o[tri[3 * t]], &b = o[tri[3 * t + 1]], &c = o[tri[3 * t + 2]];
      double d = Orient(a, b, c);
      sum += std::fabs(d) / 2;
      if (d < -1e-9 * std::fabs(area)) ++backwards;
      if (d != 0 && t % step == 0) {
        ++checked;
        outsideCentres += !OutlineContains(o, (a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3);
      }
    }
    EXPECT_GT(area, 0);
    EXPECT_NEAR(sum, area, 1e-9 * area);
    EXPECT_EQ(backwards, 0);
    EXPECT_GT(checked, 0);
    EXPECT_EQ(outsideCentres, 0);
  }
}

TEST(Triangulate, OutlineWithNoAreaGetsOnlyEmptyTriangles) {
  const std::vector<std::vector<r3d::Point2>> cases = {
      {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {1, 1}},          // on one line, back and forth
      {{4, 4}, {4, 4}, {4, 4}, {4, 4}},                  // one point
      {{0, 0}, {5, 0}, {0, 0}, {5, 0}, {2, 0}, {2, 0}},  // along a line with repeats
  };
  for (const auto& pts : cases) {
    const uint32_t n = uint32_t(pts.size());
    std::vector<uint32_t> tri(3 * size_t(n - 2), 99);
    r3d::TriangulateOutline(pts.data(), n, tri.data());
    for (uint32_t v : tri) EXPECT_EQ(v, 0u);
  }
}

// Outlines that cross themselves, with repeated points and points on one
// line, from random corners on a small grid: every one still gets its
// n - 2 triangles over its own corners, and simple ones among them (no two
// edges crossing) their exact area.
TEST(Triangulate, RandomOutlinesGetTrianglesOverTheirOwnCorners) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> grid(0, 6), size(3, 40);
  int simple = 0;
  for (int round = 0; round < 6000; ++round) {
    std::vector<r3d::Point2> pts(size_t(size(rng)));
    for (auto& p : pts) p = {double(grid(rng)), double(grid(rng))};
    if (round % 2) {
      // Every other one in order of angle about a point off the grid:
      // mostly simple, star shaped, with repeats and straight runs.
      std::sort(pts.begin(), pts.end(), [](const r3d::Point2& a, const r3d::Point2& b) {
        return std::atan2(a.y - 3.1, a.x - 2.95) < std::atan2(b.y - 3.1, b.x - 2.95);
      });
    }
    const uint32_t n = uint32_t(pts.size());
    std::vector<uint32_t> tri(3 * size_t(n - 2), 0xFFFFFFFFu);
    r3d::TriangulateOutline(pts.data(), n, tri.data());
    for (uint32_t v : tri) ASSERT_LT(v, n);
    // Simple and counter-clockwise: no two edges meet except neighbours at
    // their shared corner, and no corner repeats.
    Outline o;
    for (const auto& p : pts) o.push_back({p.x, p.y});
    auto crosses = [&](size_t i, size_t j) {
      const Corner &a = o[i], &b = o[(i + 1) % n], &c = o[j], &d = o[(j + 1) % n];
      double d1 = Orient(a, b, c), d2 = Orient(a, b, d), d3 = Orient(c, d, a), d4 = Orient(c, d, b);
      if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
        return true;
      auto on = [](const Corner& p, const Corner& q, const Corner& r) {  // r on segment pq
        return Orient(p, q, r) == 0 && std::min(p.x, q.x) <= r.x && r.x <= std::max(p.x, q.x) &&
               std::min(p.y, q.y) <= r.y && r.y <= std::max(p.y, q.y);
      };
      bool next = (i + 1) % n == j, prev = (j + 1) % n == i;
      if (!next && (on(a, b, c) || on(c, d, b))) return true;
      if (!prev && (on(a, b, d) || on(c, d, a))) return true;
      return false;
    };
    bool isSimple = OutlineArea(o) > 0;
    for (size_t i = 0; i < n && isSimple; ++i)
      for (size_t j = i + 1; j < n && isSimple; ++j)
        if (o[i].x == o[j].x && o[i].y == o[j].y) isSimple = false;
    for (size_t i = 0; i < n && isSimple; ++i)
      for (size_t j = i + 1; j < n && isSimple; ++j)
        if (crosses(i, j)) isSimple = false;
    if (!isSimple) continue;
    ++simple;
    double sum = 0;
    for (size_t t = 0; t + 2 < 3 * size_t(n - 2); t += 3)
      sum += std::fabs(Orient(o[tri[t]], o[tri[t + 1]], o[tri[t + 2]])) / 2;
    EXPECT_NEAR(sum, OutlineArea(o), 1e-9) << "simple outline " << round;
  }
  EXPECT_GT(simple, 300) << simple;
}

// Drawn through the library: a half-transparent white polygon over black
// in a parallel camera of one pixel per world unit. A pixel drawn once is
// 0x808080, twice or more lighter; pixels whose centre lies within 0.02 of
// an edge may go either way (positions are snapped to 1/256 pixel), the
// others must match the even-odd test of their centre.
TEST(Triangulate, DrawnPolygonsFillTheirPixelsOnceAndNoOthers) {
  const int W = 240, H = 240;
  std::vector<Shape> shapes;
  for (const Shape& s : Shapes())
    if (s.outline.size() <= 2000) shapes.push_back(s);
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.name);
    // Fit into the camera, off the pixel lattice by odd amounts.
    double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
    for (const Corner& c : s.outline) {
      x0 = std::min(x0, c.x), y0 = std::min(y0, c.y);
      x1 = std::max(x1, c.x), y1 = std::max(y1, c.y);
    }
    double k = 200 / std::max(x1 - x0, y1 - y0);
    Outline o = Placed(s.outline, k, -100 - x0 * k + 0.137, -100 - y0 * k + 0.291);
    LibraryScope lib;
    r3d::Scene* scene = r3d::SceneCreate();
    AddFullAmbient(scene);
    r3d::Clump* c = r3d::ClumpCreate();
    std::vector<int> idx;
    for (const Corner& p : o) idx.push_back(r3d::ClumpAddVertex(c, {float(p.x), 0, float(p.y)}));
    ASSERT_EQ(r3d::ClumpAddPolygon(c, idx.data(), int(idx.size()), 1, 1, 1, 0), 0);
    r3d::ClumpForAllPolygons(
        c,
        [](r3d::Polygon* p, long) -> r3d::Polygon* {
          r3d::PolygonSetOpacity(p, 0.5f);
          return p;
        },
        0L);
    r3d::SceneAddClump(scene, c);
    r3d::Camera* cam = FrontCamera(W, H);
    r3d::CameraSetProjection(cam, r3d::PROJECTION_PARALLEL);
    r3d::CameraSetViewWindow(cam, W / 2.0f, H / 2.0f);
    RenderFrame(cam, scene);
    // Pixels near an edge, found by walking each edge along its longer axis.
    std::vector<uint8_t> nearEdge(size_t(W) * H, 0);
    auto mark = [&](double col, double row) {
      int x = int(std::floor(col)), y = int(std::floor(row));
      if (x >= 0 && x < W && y >= 0 && y < H) nearEdge[size_t(y) * W + size_t(x)] = 1;
    };
    for (size_t i = 0; i < o.size(); ++i) {
      const Corner& a = o[i];
      const Corner& b = o[(i + 1) % o.size()];
      double ax = a.x + W / 2.0, ay = H / 2.0 - a.y, bx = b.x + W / 2.0, by = H / 2.0 - b.y;
      bool alongX = std::fabs(bx - ax) >= std::fabs(by - ay);
      double lo = alongX ? std::min(ax, bx) : std::min(ay, by),
             hi = alongX ? std::max(ax, bx) : std::max(ay, by);
      for (double c0 = std::floor(lo - 0.5) + 0.5; c0 <= hi + 0.5; c0 += 1) {
        double t = alongX ? (bx == ax ? 0 : (c0 - ax) / (bx - ax)) : (by == ay ? 0 : (c0 - ay) / (by - ay));
        t = std::clamp(t, 0.0, 1.0);
        double other = alongX ? ay + (by - ay) * t : ax + (bx - ax) * t;
        for (double d : {-0.02, 0.0, 0.02}) {
          if (alongX)
            mark(c0, other + d);
          else
            mark(other + d, c0);
        }
      }
    }
    int wrong = 0, twice = 0, inside = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        uint32_t p = PixelAt(cam, x, y);
        if (p != 0 && p != 0x808080) ++twice;
        if (nearEdge[size_t(y) * W + size_t(x)]) continue;
        bool in = OutlineContains(o, x + 0.5 - W / 2.0, H / 2.0 - (y + 0.5));
        inside += in;
        wrong += in != (p == 0x808080);
      }
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(inside, int(0.25 * OutlineArea(o)));
    r3d::CameraDestroy(cam);
    r3d::SceneDestroy(scene);
  }
}

}  // namespace
