// Window-area zoom through the main window: prompts, the rubber band, two
// clicks on one pixel, either drag direction, a one-pixel-high rectangle,
// clamping to the 3D rows, and the ways the input is cancelled.
#include "platform/desktop/automation.h"
#include "tests/vxview/navigation/viewer_fixture.h"
#include "vxview/shell/commands.h"

namespace navtest {
namespace {

struct CameraState {
  float m[4][4];
  float w, h, ox, oy, n, f;
  int projection;
  bool operator==(const CameraState& o) const {
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        if (m[i][j] != o.m[i][j]) return false;
    return w == o.w && h == o.h && ox == o.ox && oy == o.oy && n == o.n && f == o.f &&
           projection == o.projection;
  }
};

class WindowArea : public Viewer {
 protected:
  CameraState Save() {
    CameraState s;
    r3d::Matrix* t = r3d::MatrixCreate();
    r3d::CameraGetTransform(cam(), t);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) s.m[i][j] = r3d::MatrixGetElement(t, i, j);
    r3d::MatrixDestroy(t);
    r3d::CameraGetViewWindow(cam(), &s.w, &s.h);
    r3d::CameraGetViewOffset(cam(), &s.ox, &s.oy);
    s.n = r3d::CameraGetNearClip(cam());
    s.f = r3d::CameraGetFarClip(cam());
    s.projection = r3d::CameraGetProjection(cam());
    return s;
  }
  void Restore(const CameraState& s) {
    r3d::Matrix* t = r3d::MatrixCreate();
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) r3d::MatrixSetElement(t, i, j, s.m[i][j]);
    r3d::CameraSetTransform(cam(), t);
    r3d::MatrixDestroy(t);
    r3d::CameraSetViewWindow(cam(), s.w, s.h);
    r3d::CameraSetViewOffset(cam(), s.ox, s.oy);
    r3d::CameraSetNearClip(cam(), s.n);
    r3d::CameraSetFarClip(cam(), s.f);
    r3d::CameraSetProjection(cam(), s.projection);
  }
  // Window area by one press-drag-release from (x1, y1) to (x2, y2).
  void Drag(int x1, int y1, int x2, int y2) {
    Command(CMD_WINDOW_AREA);
    Down(x1, y1);
    Move((x1 + x2) / 2, (y1 + y2) / 2);
    Move(x2, y2);
    Up(x2, y2);
  }
  int GreenPixels() {
    int vx, vy, vw, vh, n = 0;
    Viewport(vx, vy, vw, vh);
    for (int y = vy; y < vy + vh; ++y)
      for (int x = vx; x < vx + vw; ++x) n += desk::WindowPixel(window, x, y) == 0x00FF00;
    return n;
  }
};

TEST_F(WindowArea, TwoClicksOnOnePixelKeepAskingForTheSecondPoint) {
  Load(LPart());
  CameraState before = Save();
  Command(CMD_WINDOW_AREA);
  EXPECT_TRUE(windowAreaMode);
  EXPECT_TRUE(PaneShows("Enter first window point"));
  Move(150, 150);
  EXPECT_TRUE(PaneShows("Enter First Point"));
  desk::HeadlessClick(window, 150, 150);
  desk::HeadlessRunUntilIdle();
  EXPECT_TRUE(PaneShows("Enter Second Point"));
  Move(190, 170);
  EXPECT_GT(GreenPixels(), 100);  // the band follows the pointer
  desk::HeadlessClick(window, 150, 150);
  desk::HeadlessRunUntilIdle();
  EXPECT_TRUE(windowAreaMode);
  EXPECT_TRUE(PaneShows("Enter Second Point"));
  EXPECT_TRUE(Save() == before);
  desk::HeadlessClick(window, 200, 180);
  desk::HeadlessRunUntilIdle();
  EXPECT_FALSE(windowAreaMode);
  EXPECT_FALSE(Save() == before);
  EXPECT_EQ(GreenPixels(), 0);  // the band is gone with the new image
}

TEST_F(WindowArea, EitherDragDirectionGivesTheSameZoom) {
  Load(LPart());
  for (int cmd : {int(CMD_CAMERA_OFF), 40035}) {
    Command(cmd);
    Command(CMD_VIEW_FRONT);
    CameraState start = Save();
    Drag(120, 90, 220, 170);
    CameraState a = Save();
    EXPECT_FALSE(a == start);
    Restore(start);
    Drag(220, 90, 120, 170);  // top right to bottom left
    EXPECT_TRUE(Save() == a);
    Restore(start);
    Drag(220, 170, 120, 90);  // bottom right to top left
    EXPECT_TRUE(Save() == a);
    // Two clicks instead of a drag: the same again.
    Restore(start);
    Command(CMD_WINDOW_AREA);
    desk::HeadlessClick(window, 220, 90);
    desk::HeadlessClick(window, 120, 170);
    desk::HeadlessRunUntilIdle();
    EXPECT_TRUE(Save() == a);
  }
}

TEST_F(WindowArea, OnePixelHighRectangleZoomsByItsWidth) {
  Load(LPart());
  Command(CMD_VIEW_FRONT);
  int vx, vy, vw, vh;
  Viewport(vx, vy, vw, vh);
  float w0, h0, w1, h1;
  ViewWindow(w0, h0);
  Drag(100, 150, 200, 151);
  EXPECT_FALSE(windowAreaMode);
  ViewWindow(w1, h1);
  EXPECT_NEAR(w1 / w0, 100.0 / vw, 1e-5);
  EXPECT_NEAR(h1 / w1, double(vh) / vw, 1e-5);
}

TEST_F(WindowArea, CornersAreClampedToTheRowsOfThe3DView) {
  Load(LPart());
  Command(CMD_VIEW_FRONT);
  int vx, vy, vw, vh;
  Viewport(vx, vy, vw, vh);
  CameraState start = Save();
  Drag(200, 26, 260, 100);
  CameraState clamped = Save();
  Restore(start);
  Drag(200, 3, 260, 100);  // above the 3D view, over the toolbar band (no button there)
  EXPECT_TRUE(Save() == clamped);
  Restore(start);
  Drag(200, vh + 25, 260, 100);
  CameraState bottom = Save();
  Restore(start);
  Drag(200, vh + 40, 260, 100);  // over the status bar
  EXPECT_TRUE(Save() == bottom);
}

TEST_F(WindowArea, RightReleaseToolbarPressAndCommandsCancel) {
  Load(LPart());
  Command(CMD_VIEW_FRONT);
  CameraState start = Save();
  // A right release cancels and the band disappears.
  Command(CMD_WINDOW_AREA);
  Down(150, 150);
  Move(200, 200);
  ASSERT_GT(GreenPixels(), 0);
  Down(200, 200, true);
  Up(200, 200, true);
  EXPECT_FALSE(windowAreaMode);
  EXPECT_EQ(GreenPixels(), 0);
  EXPECT_TRUE(Save() == start);
  Up(200, 200);
  // A right press during the input starts a rotation; the right release
  // cancels the input and ends that rotation as well.
  Command(CMD_WINDOW_AREA);
  Down(150, 150, true);
  EXPECT_EQ(dragMode, Rotate);
  Up(150, 150, true);
  EXPECT_FALSE(windowAreaMode);
  EXPECT_EQ(dragMode, NoDrag);
  Move(250, 200);
  EXPECT_TRUE(Save() == start);
  // The next Window Area starts again from the first corner.
  Command(CMD_WINDOW_AREA);
  Move(180, 180);
  EXPECT_TRUE(PaneShows("Enter First Point"));
  // A press on a toolbar button cancels; its release runs the button.
  Down(150, 150);
  Up(150, 150);
  Down(131, 13);  // Fit
  EXPECT_FALSE(windowAreaMode);
  EXPECT_TRUE(PaneShows("Fit"));
  Up(131, 13);
  EXPECT_FALSE(Save() == start);  // Fit ran
  EXPECT_EQ(GreenPixels(), 0);
  // Any command cancels a waiting input.
  Command(CMD_WINDOW_AREA);
  Down(150, 150);
  Up(150, 150);
  Command(CMD_CTRL_W);
  EXPECT_FALSE(windowAreaMode);
  EXPECT_EQ(GreenPixels(), 0);
  Down(160, 160);  // now an ordinary rotation press
  EXPECT_EQ(dragMode, Rotate);
  Up(160, 160);
}

}  // namespace
}  // namespace navtest
