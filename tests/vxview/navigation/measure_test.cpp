// Settings > Measure on the L-shaped part: two clicks a few pixels off two
// known corners snap to them and give their distance and X, Y, Z parts
// within 0.1 %, in both projections; a click in the middle of a face takes
// the face's point unsnapped; a click on the background picks nothing; the
// points are marked in red until the next command, and the status panes
// show the result.
#include <cmath>

#include "platform/desktop/automation.h"
#include "tests/vxview/navigation/viewer_fixture.h"
#include "vxview/shell/commands.h"

namespace navtest {
namespace {

class Measure : public Viewer {
 protected:
  void ClientOf(const double p[3], double& x, double& y) { ASSERT_TRUE(ProjectToClient(p, x, y)); }
  void Click(double x, double y) {
    desk::HeadlessClick(window, int(x), int(y));
    desk::HeadlessRunUntilIdle();
  }
  int RedPixels() {
    int vx, vy, vw, vh, n = 0;
    Viewport(vx, vy, vw, vh);
    for (int y = vy; y < vy + vh; ++y)
      for (int x = vx; x < vx + vw; ++x) n += desk::WindowPixel(window, x, y) == 0xFF2020u;
    return n;
  }
};

TEST_F(Measure, SnappedCornersGiveTheirDistance) {
  const double a[3] = {3, 0, 0}, b[3] = {0, 1, 4};  // both seen from the isometric side
  for (bool perspective : {true, false}) {
    SCOPED_TRACE(perspective ? "perspective" : "parallel");
    Camera0 cam0;
    cam0.perspective = perspective;
    if (!perspective) cam0.window[0] = cam0.window[1] = 6;
    Load(LPart(), cam0);
    Command(CMD_VIEW_ISO);
    EXPECT_TRUE(PaneShows("Measure: first point") == false);
    Command(CMD_MEASURE);
    EXPECT_TRUE(PaneShows("Measure: first point"));
    double ax, ay, bx, by;
    ClientOf(a, ax, ay);
    ClientOf(b, bx, by);
    Click(ax + 3, ay - 2);  // a few pixels off each corner
    EXPECT_TRUE(PaneShows("Measure: second point"));
    Click(bx - 2, by + 3);
    ASSERT_EQ(measure.points, 2);
    EXPECT_TRUE(measure.snapped[0]);
    EXPECT_TRUE(measure.snapped[1]);
    double d[3], len = 0;
    for (int k = 0; k < 3; ++k) {
      d[k] = measure.point[1][k] - measure.point[0][k];
      len += d[k] * d[k];
      EXPECT_NEAR(d[k], b[k] - a[k], 0.001 * std::fabs(b[k] - a[k]) + 1e-6);
    }
    len = std::sqrt(len);
    EXPECT_NEAR(len, std::sqrt(26.0), 0.001 * std::sqrt(26.0));
    char left[128], right[160];
    FormatMeasure(left, sizeof left, right, sizeof right);
    EXPECT_STREQ(left, "Distance 5.09902");
    EXPECT_STREQ(right, "X -3  Y 1  Z 4 (snapped)");
    EXPECT_TRUE(PaneShows(left));
    // Marked until the next command.
    EXPECT_GT(RedPixels(), 20);
    Command(CMD_FIT);
    EXPECT_EQ(RedPixels(), 0);
    EXPECT_FALSE(measure.active);
  }
}

TEST_F(Measure, FaceMiddleIsTakenUnsnappedAndBackgroundPicksNothing) {
  Load(LPart());  // Front: the face y = 0 toward the camera
  Command(CMD_MEASURE);
  const double mid[3] = {1.5, 0, 0.5};  // the X arm's front face, between corners
  double x, y;
  ClientOf(mid, x, y);
  Click(x, y);
  ASSERT_EQ(measure.points, 1);
  EXPECT_FALSE(measure.snapped[0]);
  EXPECT_NEAR(measure.point[0][1], 0.0, 0.01);
  EXPECT_NEAR(measure.point[0][0], 1.5, 0.1);
  EXPECT_NEAR(measure.point[0][2], 0.5, 0.1);
  int vx, vy, vw, vh;
  Viewport(vx, vy, vw, vh);
  Click(vx + vw - 10, vy + 10);  // background, far from every vertex
  EXPECT_EQ(measure.points, 1);
  EXPECT_TRUE(PaneShows("Measure: second point"));
}

}  // namespace
}  // namespace navtest
