// The wheel zooms about the point under the pointer: that surface point
// keeps its pixel (within one) in both projections and for several notches
// in and out, while the view scale changes by the wheel step; the arrow
// keys turn the scene by 5 degrees about its centre, "+" and "-" zoom and
// Home fits. Surface points and their pixels are computed here by our own
// ray casting against the boxes, not by the viewer's picking code.
#include <algorithm>
#include <cmath>

#include "platform/desktop/automation.h"
#include "tests/vxview/navigation/viewer_fixture.h"

namespace navtest {
namespace {

struct P3 {
  double x, y, z;
};
P3 Sub(P3 a, P3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot3(P3 a, P3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
P3 From(r3d::Vec3 v) { return {v.x, v.y, v.z}; }

// Nearest hit of a ray with the boxes (slab test); false for a miss.
bool CastRay(const std::vector<Box>& boxes, P3 o, P3 d, P3& hit) {
  double best = 1e30;
  for (const Box& b : boxes) {
    double t0 = -1e30, t1 = 1e30;
    const double od[3] = {o.x, o.y, o.z}, dd[3] = {d.x, d.y, d.z};
    bool miss = false;
    for (int i = 0; i < 3 && !miss; ++i) {
      if (std::fabs(dd[i]) < 1e-12) {
        miss = od[i] < b.lo[i] || od[i] > b.hi[i];
        continue;
      }
      double a = (b.lo[i] - od[i]) / dd[i], c = (b.hi[i] - od[i]) / dd[i];
      if (a > c) std::swap(a, c);
      t0 = std::max(t0, a);
      t1 = std::min(t1, c);
    }
    if (!miss && t0 <= t1 && t0 > 0 && t0 < best) best = t0;
  }
  if (best >= 1e30) return false;
  hit = {o.x + best * d.x, o.y + best * d.y, o.z + best * d.z};
  return true;
}

class PointerZoom : public Viewer {
 protected:
  // Ray of client point (x, y) from the camera's own quantities.
  void Ray(double x, double y, P3& o, P3& d) {
    int vx, vy, vw, vh;
    Viewport(vx, vy, vw, vh);
    float w, h, ox, oy;
    ViewWindow(w, h);
    r3d::CameraGetViewOffset(cam(), &ox, &oy);
    double nx = (x - vx) / vw * 2 - 1, ny = 1 - (y - vy) / vh * 2;
    double u = nx * w - ox, v = ny * h - oy;
    P3 r = From(RightV()), up = From(UpV()), at = From(At()), pos = From(Pos());
    bool persp = r3d::CameraGetProjection(cam()) == r3d::PROJECTION_PERSPECTIVE;
    if (persp) {
      o = pos;
      d = {u * r.x + v * up.x + at.x, u * r.y + v * up.y + at.y, u * r.z + v * up.z + at.z};
    } else {
      o = {pos.x + u * r.x + v * up.x, pos.y + u * r.y + v * up.y, pos.z + u * r.z + v * up.z};
      d = at;
    }
  }
  // Client position of a world point.
  void Project(P3 p, double& x, double& y) {
    int vx, vy, vw, vh;
    Viewport(vx, vy, vw, vh);
    float w, h, ox, oy;
    ViewWindow(w, h);
    r3d::CameraGetViewOffset(cam(), &ox, &oy);
    P3 q = Sub(p, From(Pos()));
    double cx = Dot3(q, From(RightV())), cy = Dot3(q, From(UpV())), cz = Dot3(q, From(At()));
    if (r3d::CameraGetProjection(cam()) == r3d::PROJECTION_PERSPECTIVE) {
      cx /= cz;
      cy /= cz;
    }
    x = vx + ((cx + ox) / w + 1) * 0.5 * vw;
    y = vy + (1 - (cy + oy) / h) * 0.5 * vh;
  }
  // Perspective: the camera's distance to the point under the pointer;
  // parallel: the view window's width.
  double Scale(P3 hit) {
    float w, h;
    ViewWindow(w, h);
    P3 d = Sub(hit, From(Pos()));
    if (r3d::CameraGetProjection(cam()) == r3d::PROJECTION_PERSPECTIVE) return std::sqrt(Dot3(d, d));
    return w;
  }
  std::vector<uint32_t> Frame() {
    int w, h, stride;
    const uint32_t* px = desk::WindowFramebuffer(window, &w, &h, &stride);
    std::vector<uint32_t> out;
    for (int y = 0; y < h; ++y) out.insert(out.end(), px + size_t(y) * stride, px + size_t(y) * stride + w);
    return out;
  }
  void Wheel(int x, int y, int delta) {
    desk::HeadlessWheel(window, x, y, delta);
    desk::HeadlessRunUntilIdle();
  }
};

struct ZoomCase {
  bool perspective;
  double world[3];  // a point on the part's front face the pointer is put over
  int delta;        // wheel turn
};

TEST_F(PointerZoom, PointUnderPointerKeepsItsPixel) {
  const ZoomCase cases[] = {
      {true, {0.5, 0, 3.5}, 120},   {true, {2.6, 0, 0.3}, 120},  {true, {2.6, 0, 0.3}, 360},
      {true, {0.5, 0, 3.5}, -240},  {false, {0.5, 0, 3.5}, 120}, {false, {2.6, 0, 0.3}, 360},
      {false, {2.6, 0, 0.3}, -120},
  };
  std::vector<Box> part = LPart();
  for (const ZoomCase& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.perspective ? "perspective" : "parallel") << " delta " << c.delta
                                    << " at " << c.world[0] << "," << c.world[2]);
    Camera0 cam0;
    cam0.perspective = c.perspective;
    if (!c.perspective) cam0.window[0] = cam0.window[1] = 6;
    Load(part, cam0);
    double fx, fy;
    Project({c.world[0], c.world[1], c.world[2]}, fx, fy);
    int px = int(fx), py = int(fy);
    P3 o, d, hit;
    Ray(px + 0.5, py + 0.5, o, d);
    ASSERT_TRUE(CastRay(part, o, d, hit));
    uint32_t colourBefore = desk::WindowPixel(window, px, py);
    double before = Scale(hit);
    Wheel(px, py, c.delta);
    double after = Scale(hit);
    EXPECT_NEAR(after / before, std::pow(0.8, c.delta / 120.0), 1e-4);
    double nx, ny;
    Project(hit, nx, ny);
    EXPECT_NEAR(nx, px + 0.5, 1.0);
    EXPECT_NEAR(ny, py + 0.5, 1.0);
    // The picture shows the same surface at the pointer.
    EXPECT_EQ(desk::WindowPixel(window, px, py), colourBefore);
  }
}

TEST_F(PointerZoom, WheelOverBackgroundZoomsAtSceneDepth) {
  Load(LPart());
  double before = DistanceToCentre();
  int vx, vy, vw, vh;
  Viewport(vx, vy, vw, vh);
  int px = vx + vw - 20, py = vy + 20;  // top right: no part there
  P3 o, d;
  Ray(px + 0.5, py + 0.5, o, d);
  P3 c = {gViewer.sceneCentre[0], gViewer.sceneCentre[1], gViewer.sceneCentre[2]};
  double t = Dot3(Sub(c, o), From(At()));
  P3 onRay = {o.x + t * d.x, o.y + t * d.y, o.z + t * d.z};
  Wheel(px, py, 120);
  EXPECT_LT(DistanceToCentre(), before);
  double nx, ny;
  Project(onRay, nx, ny);
  EXPECT_NEAR(nx, px + 0.5, 1.0);
  EXPECT_NEAR(ny, py + 0.5, 1.0);
}

TEST_F(PointerZoom, WheelOverToolbarOrStatusPaneChangesNothing) {
  Load(LPart());
  r3d::Vec3 p = Pos();
  int vx, vy, vw, vh;
  Viewport(vx, vy, vw, vh);
  Wheel(vx + vw / 2, 5, 120);
  Wheel(vx + vw / 2, vy + vh + 5, 120);
  r3d::Vec3 q = Pos();
  EXPECT_EQ(p.x, q.x);
  EXPECT_EQ(p.y, q.y);
  EXPECT_EQ(p.z, q.z);
}

TEST_F(PointerZoom, ArrowKeysTurnFiveDegreesAboutTheSceneCentre) {
  struct KeyCase {
    uint32_t key;
    int axis;
    double sign;
  };  // axis 0: right, 1: up
  const KeyCase cases[] = {{VK_RIGHT, 0, 1}, {VK_LEFT, 0, -1}, {VK_UP, 1, 1}, {VK_DOWN, 1, -1}};
  for (const KeyCase& k : cases) {
    SCOPED_TRACE(k.key);
    Load(LPart());
    P3 at0 = From(At()), right0 = From(RightV()), up0 = From(UpV());
    double dist0 = DistanceToCentre();
    double cx0, cy0;
    Project({gViewer.sceneCentre[0], gViewer.sceneCentre[1], gViewer.sceneCentre[2]}, cx0, cy0);
    std::vector<uint32_t> frame0 = Frame();
    desk::HeadlessKey(window, k.key);
    desk::HeadlessRunUntilIdle();
    P3 at1 = From(At());
    EXPECT_NEAR(std::acos(std::clamp(Dot3(at0, at1), -1.0, 1.0)) * 180 / M_PI, 5.0, 1e-3);
    EXPECT_NEAR(DistanceToCentre(), dist0, 1e-3);
    // The camera orbits against the scene's turn: turning the scene right
    // (its near side moves right) swings the view toward the old right,
    // turning it up swings the view toward the old up.
    P3 axis = k.axis == 0 ? right0 : up0;
    EXPECT_NEAR(Dot3(at1, axis), k.sign * std::sin(5 * M_PI / 180), 1e-4);
    // The turn is about the scene centre: it keeps its place in the view.
    P3 c = {gViewer.sceneCentre[0], gViewer.sceneCentre[1], gViewer.sceneCentre[2]};
    double x1, y1;
    Project(c, x1, y1);
    EXPECT_NEAR(x1, cx0, 1e-2);
    EXPECT_NEAR(y1, cy0, 1e-2);
    // The picture changed.
    EXPECT_NE(Frame(), frame0);
  }
}

TEST_F(PointerZoom, PlusMinusZoomAndHomeFits) {
  // "+" and "-" are one wheel notch in and out at the viewport centre.
  int vx, vy, vw, vh;
  struct CharCase {
    const char* typed;
    int delta;
  };
  for (const CharCase& c : {CharCase{"+", 120}, CharCase{"-", -120}, CharCase{"++", 240}}) {
    SCOPED_TRACE(c.typed);
    Load(LPart());
    Viewport(vx, vy, vw, vh);
    r3d::Vec3 p0 = Pos();
    desk::HeadlessType(window, c.typed);
    desk::HeadlessRunUntilIdle();
    r3d::Vec3 typed = Pos();
    EXPECT_GT(std::fabs(typed.y - p0.y), 0.1);
    Load(LPart());
    for (int n = 0; n < std::abs(c.delta) / 120; ++n) {
      ZoomAboutPoint(vx + vw / 2.0, vy + vh / 2.0, WheelScale(c.delta > 0 ? 120 : -120));
      RenderAndShow(window);  // the next notch picks from a fresh depth buffer, as typing does
    }
    r3d::Vec3 wheeled = Pos();
    EXPECT_NEAR(typed.x, wheeled.x, 1e-4);
    EXPECT_NEAR(typed.y, wheeled.y, 1e-4);
    EXPECT_NEAR(typed.z, wheeled.z, 1e-4);
    if (c.delta > 0)
      EXPECT_GT(typed.y, p0.y);
    else
      EXPECT_LT(typed.y, p0.y);
  }
  // Home: the same camera as the Fit command gives.
  desk::HeadlessKey(window, VK_HOME);
  desk::HeadlessRunUntilIdle();
  r3d::Vec3 home = Pos();
  Load(LPart());
  desk::HeadlessType(window, "+");
  desk::HeadlessRunUntilIdle();
  Command(CMD_FIT);
  r3d::Vec3 fit = Pos();
  EXPECT_NEAR(home.x, fit.x, 1e-4);
  EXPECT_NEAR(home.y, fit.y, 1e-4);
  EXPECT_NEAR(home.z, fit.z, 1e-4);
  EXPECT_GT(std::fabs(home.y - (-20.0f)), 1e-3);  // Fit moved the camera
}

}  // namespace
}  // namespace navtest
