// Mouse navigation through the main window: each drag mode with its prompt
// and capture, the camera turns and moves, the clip limits, constrained
// rotation about view and drawing axes, and rotation momentum on the timer.
#include <cmath>

#include "platform/desktop/automation.h"
#include "tests/vxview/navigation/viewer_fixture.h"

namespace navtest {
namespace {

double Angle(r3d::Vec3 a, r3d::Vec3 b) {
  double d = (double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z);
  return std::acos(std::max(-1.0, std::min(1.0, d))) * 180 / M_PI;
}
bool Same(r3d::Vec3 a, r3d::Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
double DotV(r3d::Vec3 a, r3d::Vec3 b) { return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z; }

using MouseNav = Viewer;

TEST_F(MouseNav, EachPressStartsItsModeWithItsPrompt) {
  Load(LPart());
  struct Case {
    bool right;
    uint32_t keys;
    bool parallel;
    DragMode mode;
    const char* prompt;
    bool capture;
  } cases[] = {
      {false, 0, false, Rotate, "Rotate", true},
      {false, MK_SHIFT, false, RotateCamera, "Rotate Camera", true},
      {false, MK_SHIFT | MK_CONTROL, false, RotateCamera, "Rotate Camera", true},
      {false, MK_CONTROL, false, MoveCamera, "Move Camera", true},
      {false, MK_CONTROL, true, MoveCamera, "Dynamic Zoom", true},
      {true, 0, false, Rotate, "Rotate about view axis", false},
      {true, MK_SHIFT, false, Rotate, "Rotate about drawing axis", false},
      {true, MK_CONTROL, false, MoveFrontClip, "Move Front Clip", true},
      {true, MK_CONTROL | MK_SHIFT, false, MoveBackClip, "Move Back Clip", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt);
    Command(c.parallel ? CMD_CAMERA_OFF : 40035);
    Down(200, 200, c.right, c.keys);
    EXPECT_EQ(dragMode, c.mode);
    EXPECT_TRUE(PaneShows(c.prompt));
    EXPECT_FALSE(PaneShows("Rotate Camera Rotate"));  // the check can fail
    EXPECT_EQ(desk::GetCapture() == window, c.capture);
    Up(200, 200, c.right, c.keys);
    EXPECT_EQ(dragMode, NoDrag);
    EXPECT_EQ(desk::GetCapture(), nullptr);
    EXPECT_TRUE(PaneShows(""));
  }
}

TEST_F(MouseNav, EightPixelsOfRotateCameraTurnOneDegree) {
  Load(LPart());
  Command(CMD_VIEW_FRONT);
  r3d::Vec3 a0 = At(), r0 = RightV(), u0 = UpV(), p0 = Pos();
  float n0 = r3d::CameraGetNearClip(cam());
  Down(200, 200, false, MK_SHIFT);
  Move(208, 200, MK_SHIFT);  // pan right
  r3d::Vec3 a1 = At();
  EXPECT_NEAR(Angle(a0, a1), 1.0, 1e-3);
  EXPECT_GT(DotV(a1, r0), 0);  // toward the former right
  Move(208, 192, MK_SHIFT);    // tilt up
  r3d::Vec3 a2 = At();
  EXPECT_NEAR(Angle(a1, a2), 1.0, 1e-3);
  EXPECT_GT(DotV(a2, u0), DotV(a1, u0));
  Up(208, 192);
  r3d::Vec3 p1 = Pos();
  EXPECT_EQ(p1.x, p0.x);  // turned in place, clips kept
  EXPECT_EQ(p1.z, p0.z);
  EXPECT_EQ(r3d::CameraGetNearClip(cam()), n0);
}

TEST_F(MouseNav, MoveCameraKeepsTheClipPlanesInTheWorldDownToTheLimit) {
  Load(LPart());
  Command(CMD_VIEW_FRONT);
  float k = gViewer.sceneDiagonal / 100 * 10;
  r3d::Vec3 p0 = Pos();
  float n0 = r3d::CameraGetNearClip(cam()), f0 = r3d::CameraGetFarClip(cam());
  Down(200, 200, false, MK_CONTROL);
  Move(200, 190, MK_CONTROL);  // up: forward by k
  r3d::Vec3 p1 = Pos();
  EXPECT_NEAR(p1.y - p0.y, k, 1e-4);
  EXPECT_NEAR(r3d::CameraGetNearClip(cam()), n0 - k, 1e-4);
  EXPECT_NEAR(r3d::CameraGetFarClip(cam()), f0 - k, 1e-4);
  // Far enough forward the front clip stops at 0.25 from the camera.
  for (int y = 180; y > -400; y -= 20) Move(200, y, MK_CONTROL);
  EXPECT_FLOAT_EQ(r3d::CameraGetNearClip(cam()), 0.25f);
  // Past the whole scene the back clip stops the gap beyond the front.
  EXPECT_NEAR(r3d::CameraGetFarClip(cam()) - 0.25f, gViewer.sceneDiagonal / 100, 1e-4);
  Up(200, -400);

  // In parallel projection the same drag is a dynamic zoom.
  Command(CMD_CAMERA_OFF);
  float w0, h0, w1, h1;
  ViewWindow(w0, h0);
  r3d::Vec3 q0 = Pos();
  Down(200, 200, false, MK_CONTROL);
  Move(200, 190, MK_CONTROL);
  ViewWindow(w1, h1);
  EXPECT_NEAR(w1, w0 - w0 / 400 * k, 1e-5);
  EXPECT_NEAR(h1, h0 - h0 / 400 * k, 1e-5);
  EXPECT_EQ(Pos().y, q0.y);
  // A step that would make the window zero or negative is ignored.
  Move(200, 190 - int(400 / (gViewer.sceneDiagonal / 100)) - 5, MK_CONTROL);
  float w2, h2;
  ViewWindow(w2, h2);
  EXPECT_EQ(w2, w1);
  EXPECT_EQ(h2, h1);
  Up(200, 0);
}

TEST_F(MouseNav, ClipLimits) {
  Load(LPart());
  double diag = gViewer.sceneDiagonal, gap = diag / 100;
  struct Case {
    bool front;
    double near0, far0, d, near1, far1;
    const char* what;
  } cases[] = {
      {true, 2, 10, 1, 3, 10, "front moves"},
      {true, 2, 10, -5, 0.25, 10, "front stops at 0.25"},
      {true, 2, 10, 8 - gap / 2, 10 - gap / 2, 10 - gap / 2 + gap, "front pushes the back along"},
      {false, 2, 10, 1, 2, 11, "back moves"},
      {false, 2, 10, -8 + gap / 2, 2 - gap / 2, 2 + gap / 2, "back pulls the front toward the camera"},
      {false, 2, 10, -2, 2, 8, "back moves in"},
      // Pulled in to the camera the pair keeps its gap above the front's 0.25.
      {false, 0.3, 10, -9.9, 0.25, 0.25 + gap, "back at least the gap beyond 0.25"},
      {false, 0.26, 0.3, -5, 0.25, 0.25 + gap, "back never in front of the front clip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    r3d::CameraSetNearClip(cam(), float(c.near0));
    r3d::CameraSetFarClip(cam(), float(c.far0));
    if (c.front)
      MoveFrontClipBy(c.d);
    else
      MoveBackClipBy(c.d);
    EXPECT_NEAR(r3d::CameraGetNearClip(cam()), std::max(0.25, c.near1), 1e-4);
    EXPECT_NEAR(r3d::CameraGetFarClip(cam()), c.far1, 1e-4);
  }
  // The same through the mouse: Control + right drag upward moves the front
  // clip away, measured from the press (a left drag elsewhere came before).
  Down(20, 300);
  Up(20, 300);
  r3d::CameraSetNearClip(cam(), 2);
  r3d::CameraSetFarClip(cam(), 50);
  Down(200, 200, true, MK_CONTROL);
  Move(200, 190, MK_CONTROL);
  EXPECT_NEAR(r3d::CameraGetNearClip(cam()), 2 + gap * 10, 1e-4);
  Up(200, 190, true);
  Down(200, 200, true, MK_CONTROL | MK_SHIFT);
  Move(200, 210, MK_CONTROL | MK_SHIFT);
  EXPECT_NEAR(r3d::CameraGetFarClip(cam()), 50 - gap * 10, 1e-4);
  Up(200, 210, true);
}

// Pulled all the way in, the back clip stops at the gap (a hundredth of the
// scene diagonal) from the camera; only where that gap is at most 0.25,
// which would leave no room beyond the front clip's own limit of 0.25, does
// it stop at 0.25 + gap instead.
TEST_F(MouseNav, BackClipFloorIsTheGapUnlessTheGapIsBelowTheFrontLimit) {
  struct Case {
    Box box;
    double far1;
    const char* what;
  } cases[] = {
      // A 60-unit cube: diagonal 103.9, gap 1.039, the plain floor.
      {{{0, 0, 0}, {60, 60, 60}, {0.8f, 0.8f, 0.8f}}, 60 * std::sqrt(3.0) / 100, "large scene: the gap"},
      // A 15 x 20 plate: diagonal exactly 25, gap exactly 0.25.
      {{{0, 0, 0}, {15, 20, 0}, {0.8f, 0.8f, 0.8f}}, 0.25 + 0.25, "gap of 0.25: 0.25 + gap"},
      // A unit cube: diagonal 1.73, gap 0.0173.
      {{{0, 0, 0}, {1, 1, 1}, {0.8f, 0.8f, 0.8f}}, 0.25 + std::sqrt(3.0) / 100, "small scene: 0.25 + gap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load({c.box});
    double gap = gViewer.sceneDiagonal / 100;
    r3d::CameraSetNearClip(cam(), 2);
    r3d::CameraSetFarClip(cam(), 10);
    MoveBackClipBy(-1000);
    EXPECT_NEAR(r3d::CameraGetFarClip(cam()), c.far1, 1e-4);
    EXPECT_NEAR(r3d::CameraGetNearClip(cam()), std::max(0.25, c.far1 - gap), 1e-4);
    EXPECT_LT(r3d::CameraGetNearClip(cam()), r3d::CameraGetFarClip(cam()));
  }
}

TEST_F(MouseNav, FirstRotateStepAimsAtTheSceneCentre) {
  Load(LPart());
  Command(CMD_VIEW_FRONT);
  double d0 = DistanceToCentre();
  r3d::CameraSetLookAt(cam(), {0.4f, 1, 0.3f});  // looking off to one side
  Down(150, 120);
  Move(150, 120);  // no movement at all
  Up(150, 120);
  r3d::Vec3 p = Pos(), a = At();
  double tc[3] = {gViewer.sceneCentre[0] - p.x, gViewer.sceneCentre[1] - p.y, gViewer.sceneCentre[2] - p.z};
  double n = std::sqrt(tc[0] * tc[0] + tc[1] * tc[1] + tc[2] * tc[2]);
  EXPECT_NEAR(n, d0, 1e-3);
  EXPECT_NEAR(tc[0] / n, a.x, 1e-5);
  EXPECT_NEAR(tc[1] / n, a.y, 1e-5);
  EXPECT_NEAR(tc[2] / n, a.z, 1e-5);
}

TEST_F(MouseNav, ViewAxisRotationTurnsAboutThePickedScreenAxis) {
  Load(LPart());
  int vx, vy, vw, vh;
  struct Case {
    int px, py, mx, my;
    int keptAxis;
    const char* what;
  } cases[] = {
      {0, -50, 0, -90, 0, "above the centre: the horizontal axis (right stays)"},
      {0, 0, 0, 40, 0, "at the centre: the horizontal axis, the first of the tie"},
      {-60, 0, -20, 0, 1, "left of the centre: the vertical axis (up stays)"},
      {90, 90, 110, 60, 2, "near the rim: the view direction (look-at stays)"},
      {250, 250, 300, 150, 2, "outside the ball: on the rim, spins the image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Command(CMD_VIEW_ISO);
    Viewport(vx, vy, vw, vh);
    int cx = vx + vw / 2, cy = vy + vh / 2;
    r3d::Vec3 before[3] = {RightV(), UpV(), At()};
    Down(cx + c.px, cy + c.py, true);
    Move(cx + c.mx, cy + c.my);
    Up(cx + c.mx, cy + c.my, true);
    r3d::Vec3 after[3] = {RightV(), UpV(), At()};
    for (int k = 0; k < 3; ++k) {
      if (k == c.keptAxis)
        EXPECT_NEAR(Angle(before[k], after[k]), 0, 0.05) << k;
      else
        EXPECT_GT(Angle(before[k], after[k]), 3) << k;
    }
  }
}

TEST_F(MouseNav, FreeDragAlongTheRimSpinsTheImage) {
  Load(LPart());
  Command(CMD_VIEW_ISO);
  int vx, vy, vw, vh;
  Viewport(vx, vy, vw, vh);
  int cx = vx + vw / 2, cy = vy + vh / 2;
  r3d::Vec3 a0 = At(), u0 = UpV();
  Down(cx + 300, cy);  // far outside the ball: its rim
  Move(cx + 300, cy + 150);
  Up(cx + 300, cy + 150);
  EXPECT_NEAR(Angle(a0, At()), 0, 0.05);
  EXPECT_GT(Angle(u0, UpV()), 10);
}

TEST_F(MouseNav, DrawingAxisRotationTurnsAboutAWorldAxis) {
  Load(LPart());
  int vx, vy, vw, vh;
  const r3d::Vec3 worldAxes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  struct Case {
    int px, py, mx, my;
  } cases[] = {{-60, 10, -20, 10}, {0, -60, 10, -100}, {70, 70, 90, 40}};
  for (const Case& c : cases) {
    Command(CMD_VIEW_RISO);
    Viewport(vx, vy, vw, vh);
    int cx = vx + vw / 2, cy = vy + vh / 2;
    r3d::Vec3 b[3] = {RightV(), UpV(), At()};
    Down(cx + c.px, cy + c.py, true, MK_SHIFT);
    Move(cx + c.mx, cy + c.my, MK_SHIFT);
    Up(cx + c.mx, cy + c.my, true);
    r3d::Vec3 a[3] = {RightV(), UpV(), At()};
    EXPECT_GT(Angle(b[2], a[2]), 3);  // it did turn
    // Some world axis keeps its place on the screen: the same components
    // along right, up and look-at before and after.
    int kept = 0;
    for (const r3d::Vec3& w : worldAxes) {
      bool same = true;
      for (int k = 0; k < 3; ++k) same = same && std::fabs(DotV(w, b[k]) - DotV(w, a[k])) < 1e-4;
      kept += same;
    }
    EXPECT_EQ(kept, 1) << c.px << "," << c.py;
  }
}

TEST_F(MouseNav, MomentumSpinsAfterReleaseUntilALeftPress) {
  Load(LPart());
  gSettings.objectMomentum = 1;
  Command(CMD_VIEW_FRONT);
  int vx, vy, vw, vh;
  Viewport(vx, vy, vw, vh);
  int cy = vy + vh / 2;  // a horizontal drag through the ball's centre line
  Down(200, cy);
  Move(210, cy);
  Move(220, cy);
  Up(220, cy);
  EXPECT_TRUE(momentumActive);
  r3d::Vec3 a0 = At();
  desk::HeadlessAdvanceMs(20);
  r3d::Vec3 a1 = At();
  desk::HeadlessAdvanceMs(20);
  r3d::Vec3 a2 = At();
  double step = Angle(a0, a1);
  EXPECT_GT(step, 0.5);
  EXPECT_NEAR(Angle(a1, a2), step, 1e-3);  // the same increment every tick
  EXPECT_NEAR(UpV().z, 1, 1e-5);           // still about the vertical

  // A right-button clip drag pauses the spin, its release resumes it.
  Down(100, 100, true, MK_CONTROL);
  r3d::Vec3 held = At();
  desk::HeadlessAdvanceMs(100);
  EXPECT_TRUE(Same(held, At()));
  Up(100, 100, true);
  desk::HeadlessAdvanceMs(20);
  EXPECT_NEAR(Angle(held, At()), step, 1e-3);

  // With the setting off the timer does nothing; on again, it goes on.
  gSettings.objectMomentum = 0;
  r3d::Vec3 off = At();
  desk::HeadlessAdvanceMs(100);
  EXPECT_TRUE(Same(off, At()));
  gSettings.objectMomentum = 1;

  // A left click stops it for good.
  desk::HeadlessClick(window, 200, 200);
  desk::HeadlessRunUntilIdle();
  EXPECT_FALSE(momentumActive);
  r3d::Vec3 stopped = At();
  desk::HeadlessAdvanceMs(200);
  EXPECT_TRUE(Same(stopped, At()));
}

TEST_F(MouseNav, MomentumRepeatsTheLastStepOfACurvedDrag) {
  Load(LPart());
  gSettings.objectMomentum = 1;
  Command(CMD_VIEW_ISO);
  auto rows = [&](double m[3][3]) {
    r3d::Vec3 v[3] = {RightV(), UpV(), At()};
    for (int i = 0; i < 3; ++i) {
      m[i][0] = v[i].x;
      m[i][1] = v[i].y;
      m[i][2] = v[i].z;
    }
  };
  // Orientation change from a to b, in a's frame: b a^T.
  auto change = [](double a[3][3], double b[3][3], double out[3][3]) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        out[i][j] = 0;
        for (int k = 0; k < 3; ++k) out[i][j] += b[i][k] * a[j][k];
      }
  };
  double o1[3][3], o2[3][3], o3[3][3], d12[3][3], d23[3][3];
  Down(170, 150);
  Move(200, 170);
  Move(230, 180);
  rows(o1);
  Move(250, 210);  // the last step bends away from the first ones
  rows(o2);
  Up(250, 210);
  desk::HeadlessAdvanceMs(20);
  rows(o3);
  change(o1, o2, d12);
  change(o2, o3, d23);
  double diff = 0, size = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      diff = std::max(diff, std::fabs(d12[i][j] - d23[i][j]));
      size = std::max(size, std::fabs(d12[i][j] - (i == j)));
    }
  EXPECT_GT(size, 0.01);  // the step is a real turn
  EXPECT_LT(diff, 1e-4);  // and momentum turns by the same one on screen
}

}  // namespace
}  // namespace navtest
