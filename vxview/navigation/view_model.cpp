// The view model: the standard views and lens presets tables, the helpers
// that derive view quantities from the scene box, Zoom In / Out, Fit, the
// lens presets and Camera Off, and the check marks of the Camera and
// Standard submenus.
#include <cmath>

#include "vxview/navigation/nav_access.h"
#include "vxview/navigation/navigation.h"

// Camera settings here are derived from the scene box and the viewport shape: the eight box
// corners are projected on a direction to give depths or extents, and the results go out through
// the Cam calls. The view window holds half extents, which in perspective are measured at unit
// distance, so lens and Fit calculations can share one pair of numbers. The two tables drive the
// commands, while the mark updaters read the camera back and work out which menu entry matches its
// present state. Look-at and look-up vectors are unit length and at right angles, which the
// positioning code relies on.
const StandardView kStandardViews[8] = {
    {CMD_VIEW_FRONT, "&Front", {0, 1, 0}, {0, 0, 1}},
    {CMD_VIEW_BACK, "&Back", {0, -1, 0}, {0, 0, 1}},
    {CMD_VIEW_TOP, "&Top", {0, 0, -1}, {0, 1, 0}},
    {CMD_VIEW_BOTTOM, "B&ottom", {0, 0, 1}, {0, -1, 0}},
    {CMD_VIEW_RIGHT, "&Right", {-1, 0, 0}, {0, 0, 1}},
    {CMD_VIEW_LEFT, "&Left", {1, 0, 0}, {0, 0, 1}},
    {CMD_VIEW_ISO,
     "&Isometric",
     {0.5773502692, 0.5773502692, -0.5773502692},
     {0.4082482904, 0.4082482904, 0.8164965809}},
    {CMD_VIEW_RISO,
     "Ri&ght Isometric",
     {-0.5773502692, 0.5773502692, -0.5773502692},
     {-0.4082482904, 0.4082482904, 0.8164965809}},
};

const LensPreset kLensPresets[7] = {
    {40032, "&Fisheye", 20},      {40033, "&Extra Wide", 28}, {40034, "&Wide", 35},
    {40035, "&Normal", 50},       {40036, "&Portrait", 85},   {40037, "&Telephoto", 200},
    {40038, "Teles&copic", 1000},
};

namespace {

constexpr double kFocalFactor = 0.04716981;  // 1 / 21.2 mm

// The low three bits of the index choose between minimum and maximum on x, y and z. Corner 5,
// binary 101, is therefore (hi.x, lo.y, hi.z).
void BoxCorners(Vec3d corners[8]) {
  Vec3d lo = SceneBoxMin(), hi = SceneBoxMax();
  for (int i = 0; i < 8; ++i)
    corners[i] = {(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z};
}

// The tolerance absorbs float rounding: OrbitToDirection narrows the table's doubles before they
// reach the camera, so an exact comparison could miss a standard view.
bool Near(double x, double v) { return std::fabs(x - v) < 0.00001; }

}  // namespace

const StandardView* FindStandardView(int command) {
  for (const StandardView& v : kStandardViews)
    if (v.command == command) return &v;
  return nullptr;
}

double ViewportAspect() {
  int x, y, w, h;
  CamViewport(x, y, w, h);
  return static_cast<double>(h) / static_cast<double>(w);
}

// Grows one side until h / w equals the aspect and never shrinks either, so the content that
// fitted before still fits. With w = 2, h = 1 and aspect 0.75, the ratio 0.5 is too low and h
// becomes 1.5. A negative floor turns the minimum size off.
void FitWindowToAspect(double& w, double& h, double floor, double aspect) {
  if (floor >= 0) {
    if (w < floor) w = floor;
    if (h < floor) h = floor;
  }
  if (h / w > aspect)
    w = h / aspect;
  else
    h = w * aspect;
}

void SceneDepthRange(double& nearD, double& farD) {
  Vec3d corners[8];
  BoxCorners(corners);
  Vec3d pos = CamPosition(), at = CamLookAt();
  for (int i = 0; i < 8; ++i) {
    double d = Dot(corners[i] - pos, at);
    if (d < 0.25) d = 0.25;
    if (i == 0 || d < nearD) nearD = d;
    if (i == 0 || d > farD) farD = d;
  }
}

// Depends on the camera's current position and look-at, so call it after moving the camera. It
// also stops momentum and recentres the view offset.
void FitClipToScene() {
  double nearD, farD;
  SceneDepthRange(nearD, farD);
  momentumActive = false;
  CamSetViewOffset(0, 0);
  CamSetNearClip(nearD);
  CamSetFarClip(farD);
  ShellAlignHeadlight();
}

double DistanceToSceneCentre() {
  Vec3d d = CamPosition() - SceneCentre();
  return Length(d);
}

// The results are signed projections measured from the world origin; their difference is the size
// of the box along the direction. A direction that is not unit length scales them by its length.
void BoxExtentAlong(const double direction[3], double& least, double& greatest) {
  Vec3d corners[8];
  BoxCorners(corners);
  Vec3d dir = {direction[0], direction[1], direction[2]};
  for (int i = 0; i < 8; ++i) {
    double d = Dot(corners[i], dir);
    if (i == 0 || d < least) least = d;
    if (i == 0 || d > greatest) greatest = d;
  }
}

// Keeps the present distance to the scene centre and changes the side it is seen from. At distance
// 10, the front view's (0, 1, 0) puts the camera 10 below the centre in y, looking along +y.
void OrbitToDirection(const double at[3], const double up[3]) {
  if (!HaveCamera()) return;
  // Must be read before the position is changed, since it is computed from the old one.
  double d = DistanceToSceneCentre();
  Vec3d a = {static_cast<float>(at[0]), static_cast<float>(at[1]), static_cast<float>(at[2])};
  Vec3d u = {static_cast<float>(up[0]), static_cast<float>(up[1]), static_cast<float>(up[2])};
  CamSetPosition(SceneCentre() - d * a);
  CamSetLookAt(a);
  CamSetLookUp(u);
  FitClipToScene();
}

void ReshowImage(desk::Window window) { ShellReshowImage(window); }

// Halving both sides keeps the aspect and doubles the image scale; in perspective this also
// doubles the focal length that UpdateLensMarks derives.
void ZoomIn() {
  if (!HaveCamera()) return;
  double w, h;
  CamViewWindow(w, h);
  CamSetViewWindow(w / 2, h / 2);
}

void ZoomOut() {
  if (!HaveCamera()) return;
  double w, h;
  CamViewWindow(w, h);
  CamSetViewWindow(w * 2, h * 2);
}

void FitView() {
  if (!HaveCamera()) return;
  double w, h;
  CamViewWindow(w, h);
  Vec3d u = CamLookUp(), a = CamLookAt(), r = CamLookRight();
  double r0, r1, u0, u1, a0, a1;
  const double rv[3] = {r.x, r.y, r.z}, uv[3] = {u.x, u.y, u.z}, av[3] = {a.x, a.y, a.z};
  BoxExtentAlong(rv, r0, r1);
  BoxExtentAlong(uv, u0, u1);
  BoxExtentAlong(av, a0, a1);
  double er = r1 - r0, eu = u1 - u0, ea = a1 - a0;
  // The small floor keeps a box with no width and no height from causing a division of zero by
  // zero in the aspect test.
  FitWindowToAspect(er, eu, 0.00001, ViewportAspect());
  // Leaves a margin of 2.5 percent around the box and in its depth.
  er *= 1.025;
  eu *= 1.025;
  ea *= 1.025;
  // A box with no depth along look-at would give equal front and back
  // clips (and in parallel both 0, which the camera refuses): the box
  // would be clipped away. Only then is its depth raised, to the smallest
  // gap the clip drags keep, a hundredth of the scene diagonal; a box with
  // any depth keeps its own.
  if (!(ea > 0)) ea = SceneDiagonal() / 100;
  double D;
  if (!CamIsPerspective()) {
    D = ea;
    CamSetViewWindow(er * 0.5, eu * 0.5);
  } else {
    // Places the front of the box where its half width just fills the unchanged window: er / 2 = w
    // * (D - ea / 2). For er = 4, w = 0.5 and ea = 2, D is 5; the front lies at 4, where the half
    // width is 4 * 0.5 = 2.
    D = (er / w + ea) * 0.5;
  }
  CamSetPosition(SceneCentre() - D * a);
  // The clips enclose the box depth around D. In parallel D equals ea, so they come to 0.5 and 1.5
  // times ea, both in front of the camera.
  CamSetNearClip(D - ea * 0.5);
  CamSetFarClip(ea * 0.5 + D);
  CamSetViewOffset(0, 0);
}

void SetLensPreset(desk::Window window, int command) {
  for (const LensPreset& p : kLensPresets)
    if (p.command == command) SetLensFocalLength(window, p.focalLength);
}

// The focal length fixes the window's diagonal t, which is then split by the aspect. For 50 and
// aspect 0.75, t is about 0.424, giving w = 0.339 and h = 0.254. The negated test also turns away
// NaN.
void SetLensFocalLength(desk::Window window, double focalLength) {
  if (!HaveCamera() || !(focalLength > 0)) return;
  double t = 1.0 / (focalLength * kFocalFactor);
  double k = ViewportAspect();
  double w = std::sqrt(t * t / (k * k + 1));
  double h = w * k;
  CamSetPerspective(true);
  CamSetViewWindow(w, h);
  CamSetViewOffset(0, 0);
  ShellRenderAndShow(window);
}

// Keeps the apparent size at the middle depth of the scene. With depths 4 to 6 and w = 0.5, the
// parallel half width becomes 5 * 0.5 = 2.5. A camera already in parallel is left alone, as
// scaling its window again would change the zoom.
void CameraOff(desk::Window window) {
  if (!HaveCamera() || !CamIsPerspective()) return;
  double w, h, nearD, farD;
  CamViewWindow(w, h);
  SceneDepthRange(nearD, farD);
  double m = (nearD + farD) / 2;
  CamSetPerspective(false);
  CamSetViewOffset(0, 0);
  CamSetViewWindow(m * w, m * h);
  ShellRenderAndShow(window);
}

void UpdateLensMarks(desk::Window window) {
  int mark = CMD_CAMERA_OFF;
  if (HaveCamera() && CamIsPerspective()) {
    mark = 0;
    double w, h;
    CamViewWindow(w, h);
    // Inverse of the calculation in SetLensFocalLength. After Normal and one Zoom In this gives
    // 100, so Portrait at 85 is marked as the nearest preset.
    double f = 1.0 / (std::sqrt(w * w + h * h) * kFocalFactor);
    double best = 1e10;
    for (const LensPreset& p : kLensPresets) {
      double dist = std::fabs(f - p.focalLength);
      if (dist < best) {
        best = dist;
        mark = p.command;
      }
    }
  }
  // Visits the whole id range so that the previous mark is cleared as the new one is set; this
  // needs the ids to stay consecutive.
  for (int id = CMD_CAMERA_OFF; id <= CMD_LENS_TELESCOPIC; ++id) MenuCheck(window, id, id == mark);
}

// The mark follows the camera's actual orientation, not the last command, so turning the scene
// away from a standard view clears all the marks. Directions here must agree with kStandardViews.
void UpdateViewMarks(desk::Window window) {
  int mark = 0;
  if (HaveCamera()) {
    Vec3d a = CamLookAt(), u = CamLookUp();
    if (Near(u.z, 1) && Near(a.y, 1))
      mark = CMD_VIEW_FRONT;
    else if (Near(u.z, 1) && Near(a.y, -1))
      mark = CMD_VIEW_BACK;
    else if (Near(u.z, 1) && Near(a.x, 1))
      mark = CMD_VIEW_LEFT;
    else if (Near(u.z, 1) && Near(a.x, -1))
      mark = CMD_VIEW_RIGHT;
    else if (Near(u.y, 1) && Near(a.z, -1))
      mark = CMD_VIEW_TOP;
    else if (Near(u.y, -1) && Near(a.z, 1))
      mark = CMD_VIEW_BOTTOM;
    else if (Near(a.x, 0.57735026) && Near(a.y, 0.57735026) && Near(a.z, -0.57735026) &&
             Near(u.x, 0.40824828) && Near(u.y, 0.40824828) && Near(u.z, 0.8164966))
      mark = CMD_VIEW_ISO;
    else if (Near(a.x, -0.57735026) && Near(a.y, 0.57735026) && Near(a.z, -0.57735026) &&
             Near(u.x, -0.40824828) && Near(u.y, 0.40824828) && Near(u.z, 0.8164966))
      mark = CMD_VIEW_RISO;
  }
  for (int id = CMD_VIEW_FRONT; id <= CMD_VIEW_RISO; ++id) MenuCheck(window, id, id == mark);
}
