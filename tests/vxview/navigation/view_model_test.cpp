// View commands on the running viewer: lens presets and their marks, Zoom
// In / Out, Camera Off, the standard views with their marks, Fit, and the
// helpers they rest on.
#include <cmath>

#include "platform/desktop/automation.h"
#include "tests/vxview/navigation/viewer_fixture.h"
#include "vxview/shell/commands.h"

namespace navtest {
namespace {

TEST(FitWindowToAspectTest, Cases) {
  struct Case {
    double w, h, floor, aspect, ew, eh;
  } cases[] = {
      {2, 1, -1, 1, 2, 2},               // too flat: h grows
      {1, 2, -1, 1, 2, 2},               // too tall: w grows
      {4, 3, -1, 0.75, 4, 3},            // already in shape
      {0, 0, 1e-10, 0.5, 2e-10, 1e-10},  // both floored, then matched
      {0, 3, 0.00001, 1.5, 2, 3},        // the floor only lifts the zero
  };
  for (const Case& c : cases) {
    double w = c.w, h = c.h;
    FitWindowToAspect(w, h, c.floor, c.aspect);
    EXPECT_DOUBLE_EQ(w, c.ew) << c.w << "x" << c.h;
    EXPECT_DOUBLE_EQ(h, c.eh) << c.w << "x" << c.h;
  }
}

using ViewModel = Viewer;

TEST_F(ViewModel, EachLensPresetMarksExactlyItself) {
  Load(LPart());
  int vx, vy, vw, vh;
  Viewport(vx, vy, vw, vh);
  for (const LensPreset& p : kLensPresets) {
    SCOPED_TRACE(p.menuText);
    Command(p.command);
    float w, h;
    ViewWindow(w, h);
    EXPECT_NEAR(std::sqrt(double(w) * w + double(h) * h), 1 / (p.focalLength * 0.04716981), 1e-6);
    EXPECT_NEAR(h / w, double(vh) / vw, 1e-5);
    EXPECT_EQ(r3d::CameraGetProjection(cam()), r3d::PROJECTION_PERSPECTIVE);
    for (int id = CMD_CAMERA_OFF; id <= CMD_LENS_TELESCOPIC; ++id)
      EXPECT_EQ(Checked(id), id == p.command) << id;
    EXPECT_FALSE(Checked(CMD_LENS_CUSTOM));
  }
}

TEST_F(ViewModel, LensMarksFollowTheNearestFocalLength) {
  Load(LPart());
  struct Case {
    double focal;
    int mark;
  } cases[] = {
      {23.9, 40032}, {24.1, 40033}, {31.4, 40033}, {31.6, 40034},
      {60, 40035},   {140, 40036},  {601, 40038},  {5000, 40038},
  };
  for (const Case& c : cases) {
    SetLensFocalLength(window, c.focal);
    UpdateLensMarks(window);
    for (int id = CMD_CAMERA_OFF; id <= CMD_LENS_TELESCOPIC; ++id)
      EXPECT_EQ(Checked(id), id == c.mark) << c.focal << " " << id;
  }
  // A view window too small for any lens (more than 1e10 mm away): no mark.
  r3d::CameraSetViewWindow(cam(), 1e-30f, 1e-30f);
  UpdateLensMarks(window);
  for (int id = CMD_CAMERA_OFF; id <= CMD_LENS_CUSTOM; ++id) EXPECT_FALSE(Checked(id)) << id;
}

TEST_F(ViewModel, ZoomInFromNormalMarksPortraitAndZoomOutRestores) {
  Load(LPart());
  Command(40035);  // Normal, 50 mm
  float w0, h0, w, h;
  ViewWindow(w0, h0);
  Command(CMD_ZOOM_IN);
  ViewWindow(w, h);
  EXPECT_EQ(w, w0 / 2);
  EXPECT_EQ(h, h0 / 2);
  EXPECT_TRUE(Checked(40036));  // 100 mm is nearest to Portrait, 85 mm
  EXPECT_FALSE(Checked(40035));
  Command(CMD_ZOOM_OUT);
  ViewWindow(w, h);
  EXPECT_EQ(w, w0);
  EXPECT_EQ(h, h0);
  EXPECT_TRUE(Checked(40035));
}

TEST_F(ViewModel, CameraOffKeepsTheSizeAtMidDepthAndDoesNothingInParallel) {
  Load(LPart());
  Command(CMD_VIEW_FRONT);
  float w, h;
  ViewWindow(w, h);
  double nearD, farD;
  SceneDepthRange(nearD, farD);
  Command(CMD_CAMERA_OFF);
  EXPECT_EQ(r3d::CameraGetProjection(cam()), r3d::PROJECTION_PARALLEL);
  float pw, ph;
  ViewWindow(pw, ph);
  EXPECT_NEAR(pw, (nearD + farD) / 2 * w, 1e-4);
  EXPECT_NEAR(ph, (nearD + farD) / 2 * h, 1e-4);
  EXPECT_TRUE(Checked(CMD_CAMERA_OFF));

  // Again in parallel: no change and no render. A pixel painted over the
  // image stays, as a render would have overwritten it.
  desk::DC dc = desk::GetDC(window);
  desk::SetPixel(dc, 5, 40, desk::RGB(1, 2, 3));
  desk::ReleaseDC(window, dc);
  uint32_t marker = desk::WindowPixel(window, 5, 40);
  Command(CMD_CAMERA_OFF);
  float qw, qh;
  ViewWindow(qw, qh);
  EXPECT_EQ(qw, pw);
  EXPECT_EQ(qh, ph);
  EXPECT_EQ(desk::WindowPixel(window, 5, 40), marker);

  // A preset in parallel switches back to perspective.
  Command(40034);
  EXPECT_EQ(r3d::CameraGetProjection(cam()), r3d::PROJECTION_PERSPECTIVE);
  EXPECT_TRUE(Checked(40034));
  EXPECT_FALSE(Checked(CMD_CAMERA_OFF));
}

TEST_F(ViewModel, StandardViewsKeepTheDistanceAndLookAtTheCentre) {
  Camera0 start;
  start.position[0] = 7;
  start.position[1] = -15;
  start.position[2] = 9;
  start.lookAt[0] = 0.3f;
  start.lookAt[1] = 1;
  start.lookAt[2] = -0.2f;
  Load(LPart(), start);
  double d0 = DistanceToCentre();
  ASSERT_GT(d0, 1);
  // Every view after every other, so each starts from a different pose.
  for (const StandardView& from : kStandardViews) {
    for (const StandardView& v : kStandardViews) {
      SCOPED_TRACE(std::string(from.menuText) + " then " + v.menuText);
      Command(from.command);
      Command(v.command);
      EXPECT_NEAR(DistanceToCentre(), d0, 1e-3 * d0);
      r3d::Vec3 a = At(), u = UpV(), p = Pos();
      for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR((&a.x)[i], v.lookAt[i], 1e-6);
        EXPECT_NEAR((&u.x)[i], v.lookUp[i], 1e-6);
        // The camera sits on the line through the centre along look-at.
        EXPECT_NEAR(gViewer.sceneCentre[i] - d0 * v.lookAt[i], (&p.x)[i], 1e-3 * d0);
      }
      for (const StandardView& m : kStandardViews)
        EXPECT_EQ(Checked(m.command), m.command == v.command) << m.menuText;
      double nearD, farD;
      SceneDepthRange(nearD, farD);
      EXPECT_FLOAT_EQ(r3d::CameraGetNearClip(cam()), float(nearD));
      EXPECT_FLOAT_EQ(r3d::CameraGetFarClip(cam()), float(farD));
    }
  }
}

TEST_F(ViewModel, StandardViewFromTheCentreOnlyTurns) {
  Load(LPart());
  r3d::CameraSetPosition(cam(), {gViewer.sceneCentre[0], gViewer.sceneCentre[1], gViewer.sceneCentre[2]});
  Command(CMD_VIEW_TOP);
  r3d::Vec3 p = Pos(), a = At();
  EXPECT_FLOAT_EQ(p.x, gViewer.sceneCentre[0]);
  EXPECT_FLOAT_EQ(p.y, gViewer.sceneCentre[1]);
  EXPECT_FLOAT_EQ(p.z, gViewer.sceneCentre[2]);
  EXPECT_NEAR(a.z, -1, 1e-6);
  // Every corner is at least 0.25 deep: the clips stay positive.
  EXPECT_FLOAT_EQ(r3d::CameraGetNearClip(cam()), 0.25f);
  EXPECT_GT(r3d::CameraGetFarClip(cam()), 0.25f);
}

TEST_F(ViewModel, MouseRotationKeepsTheOldMarkUntilTheNextCommand) {
  Load(LPart());
  Command(CMD_VIEW_FRONT);
  EXPECT_TRUE(Checked(CMD_VIEW_FRONT));
  Down(200, 200);
  Move(240, 180);
  Up(240, 180);
  EXPECT_GT(std::fabs(At().x), 0.05);  // the view did turn
  EXPECT_TRUE(Checked(CMD_VIEW_FRONT));
  Command(CMD_CTRL_W);  // any command refreshes the marks
  for (const StandardView& m : kStandardViews) EXPECT_FALSE(Checked(m.command)) << m.menuText;
}

TEST_F(ViewModel, ViewMarksNeedTheExactTableVectors) {
  Load(LPart());
  struct Case {
    float at[3], up[3];
    int mark;
  } cases[] = {
      {{0, 1, 0}, {0, 0, 1}, CMD_VIEW_FRONT},
      {{0, -1, 0}, {0, 0, 1}, CMD_VIEW_BACK},
      {{1, 0, 0}, {0, 0, 1}, CMD_VIEW_LEFT},
      {{-1, 0, 0}, {0, 0, 1}, CMD_VIEW_RIGHT},
      {{0, 0, -1}, {0, 1, 0}, CMD_VIEW_TOP},
      {{0, 0, 1}, {0, -1, 0}, CMD_VIEW_BOTTOM},
      {{0, 0, -1}, {1, 0, 0}, 0},                      // from above, turned: no mark
      {{0, 0.9998f, 0.02f}, {0, -0.02f, 0.9998f}, 0},  // a little off Front
  };
  for (const Case& c : cases) {
    r3d::CameraSetLookAt(cam(), {c.at[0], c.at[1], c.at[2]});
    r3d::CameraSetLookUp(cam(), {c.up[0], c.up[1], c.up[2]});
    UpdateViewMarks(window);
    for (const StandardView& m : kStandardViews)
      EXPECT_EQ(Checked(m.command), m.command == c.mark) << c.mark << " " << m.menuText;
  }
}

TEST_F(ViewModel, FitFillsTheViewWindowAtTheBoxNearFace) {
  Load(LPart());
  Command(CMD_VIEW_FRONT);
  Command(CMD_FIT);
  // Front: right is +X (box 0..3), up +Z (0..4), depth Y (0..2).
  int vx, vy, vw, vh;
  Viewport(vx, vy, vw, vh);
  double aspect = double(vh) / vw;
  double er = 3, eu = 4;
  FitWindowToAspect(er, eu, 0.00001, aspect);
  er *= 1.025;
  double ea = 2 * 1.025;
  float w, h;
  ViewWindow(w, h);
  double D = (er / w + ea) * 0.5;
  EXPECT_NEAR(DistanceToCentre(), D, 1e-4);
  EXPECT_NEAR(r3d::CameraGetNearClip(cam()), D - ea / 2, 1e-4);
  EXPECT_NEAR(r3d::CameraGetFarClip(cam()), D + ea / 2, 1e-4);
  // At the near face the visible half-width is er / 2.
  EXPECT_NEAR(w * (D - ea / 2), er / 2, 1e-4);

  Command(CMD_CAMERA_OFF);
  Command(CMD_FIT);
  ViewWindow(w, h);
  EXPECT_NEAR(w, er / 2, 1e-4);
  EXPECT_NEAR(h / w, aspect, 1e-5);
  EXPECT_NEAR(DistanceToCentre(), ea, 1e-4);
}

// Fit keeps a thin box's own depth, however thin; only a box with no depth
// at all along look-at has it raised to the gap (a hundredth of the scene
// diagonal), so that the front and back clips differ.
TEST_F(ViewModel, FitRaisesTheDepthOnlyOfABoxWithNoDepth) {
  struct Case {
    float thickness;
    const char* what;
  } cases[] = {
      {0.01f, "thinner than the gap: its own depth"},
      {0.0f, "no depth: the gap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load({{{0, 0, 2}, {4, 3, 2 + c.thickness}, {0.8f, 0.8f, 0.8f}}});
    Command(CMD_VIEW_TOP);
    Command(CMD_FIT);
    double gap = gViewer.sceneDiagonal / 100;
    double ea = c.thickness > 0 ? double(c.thickness) * 1.025 : gap;
    ASSERT_LT(double(c.thickness) * 1.025, gap);
    int vx, vy, vw, vh;
    Viewport(vx, vy, vw, vh);
    // Top: right is +X (0..4), up +Y (0..3).
    double er = 4, eu = 3;
    FitWindowToAspect(er, eu, 0.00001, double(vh) / vw);
    er *= 1.025;
    float w, h;
    ViewWindow(w, h);
    double D = (er / w + ea) * 0.5;
    EXPECT_NEAR(DistanceToCentre(), D, 1e-4);
    EXPECT_NEAR(r3d::CameraGetNearClip(cam()), D - ea / 2, 1e-4);
    EXPECT_NEAR(r3d::CameraGetFarClip(cam()), D + ea / 2, 1e-4);
  }
}

}  // namespace
}  // namespace navtest
