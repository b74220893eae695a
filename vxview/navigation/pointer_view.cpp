// The view under the pointer: the ray through a client pixel, the surface
// point the last render drew there (its depth unprojected), the client
// position of a world point, zooming about the pointer with the wheel, and
// the keyboard's rotation steps. The arithmetic mirrors the rasterizer's
// projection: camera x, y, z along right, up and look-at; a pixel's centre
// maps to the view window through the view offset, divided by z in
// perspective.
#include <cmath>

#include "platform/render3d/render3d.h"
#include "vxview/navigation/nav_access.h"
#include "vxview/navigation/navigation.h"
#include "vxview/shell/settings.h"
#include "vxview/shell/viewer_state.h"

namespace {

// Normalised image coordinates (-1 .. 1, y up) of client point (x, y) and
// its camera-plane coordinates u, w (view window units, before the divide).
bool ImagePlane(double x, double y, double& u, double& w) {
  int vx, vy, vw, vh;
  CamViewport(vx, vy, vw, vh);
  if (vw < 1 || vh < 1) return false;
  double nx = 2.0 * (x - vx) / vw - 1.0, ny = 1.0 - 2.0 * (y - vy) / vh;
  double ww, wh, ox, oy;
  CamViewWindow(ww, wh);
  CamViewOffset(ox, oy);
  u = nx * ww - ox;
  w = ny * wh - oy;
  return true;
}

Vec3d Normalised(Vec3d v) {
  double l = Length(v);
  return l > 0 ? (1.0 / l) * v : v;
}

// The rotation of v by degrees about the unit axis (Rodrigues).
Vec3d Rotated(Vec3d v, Vec3d axis, double degrees) {
  double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
  Vec3d cross = {axis.y * v.z - axis.z * v.y, axis.z * v.x - axis.x * v.z, axis.x * v.y - axis.y * v.x};
  return c * v + s * cross + ((1 - c) * Dot(axis, v)) * axis;
}

}  // namespace

bool PixelRay(double x, double y, double origin[3], double direction[3]) {
  if (!HaveCamera()) return false;
  double u, w;
  if (!ImagePlane(x, y, u, w)) return false;
  Vec3d pos = CamPosition(), r = CamLookRight(), up = CamLookUp(), at = CamLookAt();
  Vec3d o, d;
  if (CamIsPerspective()) {
    o = pos;
    d = u * r + w * up + at;  // length such that d . at == 1
  } else {
    o = pos + u * r + w * up;
    d = at;
  }
  origin[0] = o.x;
  origin[1] = o.y;
  origin[2] = o.z;
  direction[0] = d.x;
  direction[1] = d.y;
  direction[2] = d.z;
  return true;
}

bool PickSurface(int x, int y, double world[3]) {
  if (!HaveCamera()) return false;
  int vx, vy, vw, vh;
  CamViewport(vx, vy, vw, vh);
  float z = 0;
  if (!r3d::CameraDepthAt(gViewer.camera, x - vx, y - vy, &z)) return false;
  double o[3], d[3];
  if (!PixelRay(x + 0.5, y + 0.5, o, d)) return false;
  // Both ray forms advance one unit along look-at per unit of t.
  for (int i = 0; i < 3; ++i) world[i] = o[i] + double(z) * d[i];
  return true;
}

bool ProjectToClient(const double world[3], double& x, double& y) {
  if (!HaveCamera()) return false;
  Vec3d p = Vec3d{world[0], world[1], world[2]} - CamPosition();
  double cx = Dot(p, CamLookRight()), cy = Dot(p, CamLookUp()), cz = Dot(p, CamLookAt());
  if (CamIsPerspective()) {
    if (!(cz > 0)) return false;
    cx /= cz;
    cy /= cz;
  }
  int vx, vy, vw, vh;
  CamViewport(vx, vy, vw, vh);
  double ww, wh, ox, oy;
  CamViewWindow(ww, wh);
  CamViewOffset(ox, oy);
  if (!(ww > 0) || !(wh > 0)) return false;
  x = vx + ((cx + ox) / ww + 1.0) * 0.5 * vw;
  y = vy + (1.0 - (cy + oy) / wh) * 0.5 * vh;
  return true;
}

void ZoomAboutPoint(double x, double y, double scale) {
  if (!HaveCamera() || !(scale > 0)) return;
  momentumActive = false;
  if (CamIsPerspective()) {
    // Along the ray through the pointer toward the surface there (else the
    // depth of the scene centre): that point keeps its pixel, being on the
    // same ray from a camera whose orientation does not change.
    double o[3], d[3];
    if (!PixelRay(x, y, o, d)) return;
    double hit[3];
    double t;
    if (PickSurface(int(std::floor(x)), int(std::floor(y)), hit)) {
      t = Dot(Vec3d{hit[0], hit[1], hit[2]} - CamPosition(), CamLookAt());
    } else {
      t = Dot(SceneCentre() - CamPosition(), CamLookAt());
    }
    if (!(t > 0)) t = SceneDiagonal() > 0 ? SceneDiagonal() : 1.0;
    double step = (1.0 - scale) * t;  // along look-at, since d . at == 1
    Vec3d dir = {d[0], d[1], d[2]};
    CamSetPosition(CamPosition() + step * dir);
    MoveFrontClipBy(-step);
    MoveBackClipBy(-step);
    ShellAlignHeadlight();
  } else {
    // Shrink the view window and slide the camera sideways by the share of
    // the pointer's offset from the centre that the shrink removes.
    int vx, vy, vw, vh;
    CamViewport(vx, vy, vw, vh);
    if (vw < 1 || vh < 1) return;
    double nx = 2.0 * (x - vx) / vw - 1.0, ny = 1.0 - 2.0 * (y - vy) / vh;
    double ww, wh;
    CamViewWindow(ww, wh);
    Vec3d shift = ((1.0 - scale) * nx * ww) * CamLookRight() + ((1.0 - scale) * ny * wh) * CamLookUp();
    CamSetPosition(CamPosition() + shift);
    CamSetViewWindow(ww * scale, wh * scale);
  }
}

double WheelScale(int delta) {
  double notches = double(delta) / WHEEL_DELTA;
  return std::pow(1.0 - WheelZoomStep(), notches);
}

void WheelZoomAt(desk::Window window, int x, int y, int delta) {
  if (!HaveCamera() || delta == 0) return;
  int vx, vy, vw, vh;
  CamViewport(vx, vy, vw, vh);
  if (x < vx || y < vy || x >= vx + vw || y >= vy + vh) return;  // over the toolbar or status pane
  ZoomAboutPoint(x + 0.5, y + 0.5, WheelScale(delta));
  ShellRenderAndShow(window);
}

void RotateByKeys(double rightDegrees, double upDegrees) {
  if (!HaveCamera()) return;
  momentumActive = false;
  // The scene turns about the scene centre: a turn to the right moves the
  // camera the other way about its up axis; a turn up about its right axis.
  Vec3d c = SceneCentre();
  Vec3d pos = CamPosition(), at = CamLookAt(), up = CamLookUp();
  Vec3d upAxis = Normalised(up);
  Vec3d rightAxis = Normalised(Rotated(CamLookRight(), upAxis, -rightDegrees));
  auto turn = [&](Vec3d axis, double deg) {
    pos = c + Rotated(pos - c, axis, deg);
    at = Normalised(Rotated(at, axis, deg));
    up = Normalised(Rotated(up, axis, deg));
  };
  turn(upAxis, -rightDegrees);
  turn(rightAxis, upDegrees);
  CamSetPosition(pos);
  CamSetLookAt(at);
  CamSetLookUp(up);
  ShellAlignHeadlight();
}
