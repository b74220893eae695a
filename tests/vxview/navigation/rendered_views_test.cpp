// What a person sees: each standard view of the L-shaped part shows its
// silhouette from the named side (in both projections), Fit frames it, an
// arcball drag from the centre to the right turns the near surface to the
// right, and a window-area zoom brings the rectangle's centre to the
// viewport centre.
#include <cmath>

#include "platform/desktop/automation.h"
#include "tests/vxview/navigation/viewer_fixture.h"

namespace navtest {
namespace {

struct V3 {
  double x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(double k, V3 a) { return {k * a.x, k * a.y, k * a.z}; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// The side each view is named for, as a CAD user expects it: the world
// directions that point right and up on the screen, and into the screen.
struct NamedSide {
  int command;
  V3 right, up;
};
const NamedSide kSides[] = {
    {CMD_VIEW_FRONT, {1, 0, 0}, {0, 0, 1}},
    {CMD_VIEW_BACK, {-1, 0, 0}, {0, 0, 1}},
    {CMD_VIEW_TOP, {1, 0, 0}, {0, 1, 0}},
    {CMD_VIEW_BOTTOM, {1, 0, 0}, {0, -1, 0}},
    {CMD_VIEW_RIGHT, {0, 1, 0}, {0, 0, 1}},
    {CMD_VIEW_LEFT, {0, -1, 0}, {0, 0, 1}},
    // Isometric: seen from -X, -Y, +Z; right isometric from +X, -Y, +Z.
    {CMD_VIEW_ISO, {0.7071067812, -0.7071067812, 0}, {0.4082482904, 0.4082482904, 0.8164965809}},
    {CMD_VIEW_RISO, {0.7071067812, 0.7071067812, 0}, {-0.4082482904, 0.4082482904, 0.8164965809}},
};

bool RayHitsBox(V3 o, V3 d, const Box& b) {
  double t0 = -1e30, t1 = 1e30;
  const double od[3] = {o.x, o.y, o.z}, dd[3] = {d.x, d.y, d.z};
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(dd[i]) < 1e-12) {
      if (od[i] < b.lo[i] || od[i] > b.hi[i]) return false;
      continue;
    }
    double a = (b.lo[i] - od[i]) / dd[i], c = (b.hi[i] - od[i]) / dd[i];
    if (a > c) std::swap(a, c);
    t0 = std::max(t0, a);
    t1 = std::min(t1, c);
  }
  return t0 <= t1 && t1 > 0;
}

class Rendered : public Viewer {
 protected:
  // Whether the ray of viewport pixel (px, py) hits the part, for a camera
  // at the viewer's position and view window with the given screen axes.
  bool Expected(const std::vector<Box>& boxes, V3 right, V3 up, double px, double py) {
    int vx, vy, vw, vh;
    Viewport(vx, vy, vw, vh);
    float w, h, ox, oy;
    ViewWindow(w, h);
    r3d::CameraGetViewOffset(cam(), &ox, &oy);
    double nx = (px + 0.5) / vw * 2 - 1, ny = 1 - (py + 0.5) / vh * 2;
    double u = nx * w - ox, v = ny * h - oy;
    V3 at = Cross(up, right);  // right = at x up
    r3d::Vec3 p = Pos();
    V3 pos = {p.x, p.y, p.z};
    bool perspective = r3d::CameraGetProjection(cam()) == r3d::PROJECTION_PERSPECTIVE;
    V3 origin = perspective ? pos : pos + u * right + v * up;
    V3 dir = perspective ? at + u * right + v * up : at;
    for (const Box& b : boxes)
      if (RayHitsBox(origin, dir, b)) return true;
    return false;
  }
  bool Covered(int px, int py) {
    int vx, vy, vw, vh;
    Viewport(vx, vy, vw, vh);
    return (desk::WindowPixel(window, vx + px, vy + py) & 0xFFFFFF) != 0;  // background black
  }
  // Compares the rendered coverage with the expected silhouette, away from
  // its edges; returns the number of mismatches and counts covered pixels.
  int Mismatches(const std::vector<Box>& boxes, V3 right, V3 up, int& covered) {
    int vx, vy, vw, vh;
    Viewport(vx, vy, vw, vh);
    int bad = 0;
    covered = 0;
    for (int py = 1; py < vh - 1; py += 2)
      for (int px = 1; px < vw - 1; px += 2) {
        bool e = Expected(boxes, right, up, px, py);
        bool edge = false;
        for (int dy = -1; dy <= 1 && !edge; ++dy)
          for (int dx = -1; dx <= 1 && !edge; ++dx)
            if (Expected(boxes, right, up, px + dx * 1.0, py + dy * 1.0) != e) edge = true;
        if (edge) continue;
        bool r = Covered(px, py);
        covered += r;
        if (r != e) ++bad;
      }
    return bad;
  }
};

TEST_F(Rendered, EachStandardViewShowsThePartFromItsNamedSide) {
  std::vector<Box> part = LPart();
  Load(part);
  for (bool parallel : {true, false}) {
    for (const NamedSide& side : kSides) {
      SCOPED_TRACE(std::string(FindStandardView(side.command)->menuText) +
                   (parallel ? " parallel" : " perspective"));
      if (parallel)
        Command(CMD_CAMERA_OFF);
      else
        Command(40035);
      Command(side.command);
      Command(CMD_FIT);
      int covered = 0;
      int bad = Mismatches(part, side.right, side.up, covered);
      EXPECT_EQ(bad, 0);
      EXPECT_GT(covered, 1500);  // the part fills a good share of the view
    }
  }
}

TEST_F(Rendered, TopOfTheLIsAnLInTheExpectedOrientation) {
  // A flat L (no Z arm) from the top: arm along +X at the bottom of the
  // image, arm along +Y on the left, the top right empty.
  std::vector<Box> flat;
  for (auto c : {std::pair{0, 0}, {1, 0}, {2, 0}, {0, 1}})
    flat.push_back({{float(c.first), float(c.second), 0},
                    {float(c.first + 1), float(c.second + 1), 1},
                    {0.8f, 0.8f, 0.8f}});
  Load(flat);
  Command(CMD_CAMERA_OFF);
  Command(CMD_VIEW_TOP);
  Command(CMD_FIT);
  int vx, vy, vw, vh;
  Viewport(vx, vy, vw, vh);
  int minX = vw, maxX = -1, minY = vh, maxY = -1;
  for (int py = 0; py < vh; ++py)
    for (int px = 0; px < vw; ++px)
      if (Covered(px, py)) {
        minX = std::min(minX, px);
        maxX = std::max(maxX, px);
        minY = std::min(minY, py);
        maxY = std::max(maxY, py);
      }
  ASSERT_GT(maxX - minX, 50);
  // Cells of the 3 x 2 grid over the part's image, rows from the top.
  auto cell = [&](int cx, int cy) {
    return Covered(minX + (maxX - minX) * (2 * cx + 1) / 6, minY + (maxY - minY) * (2 * cy + 1) / 4);
  };
  EXPECT_TRUE(cell(0, 0));  // the +Y arm, top left
  EXPECT_FALSE(cell(1, 0));
  EXPECT_FALSE(cell(2, 0));  // top right empty
  EXPECT_TRUE(cell(0, 1));
  EXPECT_TRUE(cell(1, 1));
  EXPECT_TRUE(cell(2, 1));  // the +X arm runs along the bottom to the right
  // Fit: the part's larger relative extent fills the view within the margin.
  double fillX = double(maxX - minX + 1) / vw, fillY = double(maxY - minY + 1) / vh;
  EXPECT_NEAR(std::max(fillX, fillY), 1 / 1.025, 0.01);
  EXPECT_NEAR((minX + maxX) / 2.0, vw / 2.0, 1.5);
  EXPECT_NEAR((minY + maxY) / 2.0, vh / 2.0, 1.5);
}

// Centroid of the pixels of one colour channel dominating, in window pixels.
bool Centroid(desk::Window window, int x0, int y0, int w, int h, int channel, double& cx, double& cy,
              int& n) {
  double sx = 0, sy = 0;
  n = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) {
      uint32_t p = desk::WindowPixel(window, x, y);
      int c[3] = {int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)};
      int other = std::max(c[(channel + 1) % 3], c[(channel + 2) % 3]);
      if (c[channel] > 40 && c[channel] > 2 * other) {
        sx += x;
        sy += y;
        ++n;
      }
    }
  if (n == 0) return false;
  cx = sx / n;
  cy = sy / n;
  return true;
}

TEST_F(Rendered, ArcballDragToTheRightTurnsTheNearSurfaceRight) {
  // Red block on the near side (-Y, toward a Front camera), blue block far.
  std::vector<Box> boxes = {
      {{-1, -3, -1}, {1, -1, 1}, {1, 0, 0}},
      {{-1, 1, -1}, {1, 3, 1}, {0, 0, 1}},
  };
  Load(boxes);
  Command(CMD_CAMERA_OFF);
  Command(CMD_VIEW_FRONT);
  Command(CMD_FIT);
  int vx, vy, vw, vh;
  Viewport(vx, vy, vw, vh);
  int cx = vx + vw / 2, cy = vy + vh / 2;
  double rx, ry, bx, by;
  int rn, bn;
  ASSERT_TRUE(Centroid(window, vx, vy, vw, vh, 0, rx, ry, rn));
  EXPECT_FALSE(Centroid(window, vx, vy, vw, vh, 2, bx, by, bn));  // hidden behind red
  Down(cx, cy);
  for (int dx = 5; dx <= 40; dx += 5) Move(cx + dx, cy);
  Up(cx + 40, cy);
  ASSERT_TRUE(Centroid(window, vx, vy, vw, vh, 0, rx, ry, rn));
  ASSERT_TRUE(Centroid(window, vx, vy, vw, vh, 2, bx, by, bn));
  EXPECT_GT(rx, cx + 10);  // near surface went right
  EXPECT_LT(bx, cx - 10);  // far side came round on the left
  EXPECT_NEAR(ry, cy, 3);
  EXPECT_NEAR(UpV().z, 1, 1e-5);  // a pure turn about the vertical
}

TEST_F(Rendered, WindowAreaBringsTheRectangleCentreToTheViewportCentre) {
  // A small green marker off the centre of a large grey plate.
  std::vector<Box> boxes = {
      {{-10, 0, -10}, {10, 1, 10}, {0.3f, 0.3f, 0.3f}},
      {{4, -1, 3}, {5, 0, 4}, {0, 1, 0}},
  };
  for (bool parallel : {true, false}) {
    SCOPED_TRACE(parallel ? "parallel" : "perspective");
    Load(boxes);
    Command(parallel ? CMD_CAMERA_OFF : 40034);
    Command(CMD_VIEW_FRONT);
    Command(CMD_FIT);
    int vx, vy, vw, vh;
    Viewport(vx, vy, vw, vh);
    double gx, gy;
    int n0, n1;
    ASSERT_TRUE(Centroid(window, vx, vy, vw, vh, 1, gx, gy, n0));
    int mx = int(std::lround(gx)), my = int(std::lround(gy));
    int x1 = mx - 30, y1 = my - 20, x2 = mx + 30, y2 = my + 20;
    float w0, h0, w1, h1;
    ViewWindow(w0, h0);
    Command(CMD_WINDOW_AREA);
    Down(x2, y1);  // drag from top right to bottom left
    Move(x1, y2);
    Up(x1, y2);
    EXPECT_FALSE(windowAreaMode);
    ViewWindow(w1, h1);
    double s = w0 / w1;  // magnification
    // 60 x 40 pixels widened to the viewport's shape fill it.
    EXPECT_NEAR(s, std::min(double(vw) / 60, double(vh) / 40), 1e-3 * s);
    double before_x = gx, before_y = gy;
    ASSERT_TRUE(Centroid(window, vx, vy, vw, vh, 1, gx, gy, n1));
    // The rectangle's centre (mx, my) is now at the viewport centre
    // (vx + vw / 2, vy + vh / 2); the marker keeps its magnified distance
    // from it (pixel centres lie half a pixel inside the pixel's corner).
    double ex = vx + vw / 2 - 0.5 + (before_x + 0.5 - mx) * s;
    double ey = vy + vh / 2 - 0.5 + (before_y + 0.5 - my) * s;
    EXPECT_NEAR(gx, ex, 1.5);
    EXPECT_NEAR(gy, ey, 1.5);
    EXPECT_NEAR(double(n1) / n0, s * s, 0.15 * s * s);
  }
}

}  // namespace
}  // namespace navtest

namespace navtest {
namespace {

TEST_F(Rendered, FitOnAFlatBoxShowsIt) {
  // A plate with no thickness, seen from the top: no depth along look-at.
  Box plate{{0, 0, 2}, {4, 3, 2}, {0.8f, 0.8f, 0.8f}};
  Load({plate});
  for (bool parallel : {false, true}) {
    SCOPED_TRACE(parallel ? "parallel" : "perspective");
    Command(parallel ? CMD_CAMERA_OFF : 40035);
    Command(CMD_VIEW_TOP);
    Command(CMD_FIT);
    float n = r3d::CameraGetNearClip(cam()), f = r3d::CameraGetFarClip(cam());
    EXPECT_GT(n, 0);
    EXPECT_LT(n, f);
    int vx, vy, vw, vh, covered = 0;
    Viewport(vx, vy, vw, vh);
    for (int y = 0; y < vh; y += 3)
      for (int x = 0; x < vw; x += 3) covered += Covered(x, y);
    EXPECT_GT(covered, vw * vh / 9 / 2);  // the plate fills the view
  }
}

}  // namespace
}  // namespace navtest
