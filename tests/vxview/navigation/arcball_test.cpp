// Arcball arithmetic: ball mapping, the rotation between ball points, axis
// constraints and the choice of the constraint axis, the quaternion matrix.
#include <gtest/gtest.h>

#include <cmath>

#include "vxview/navigation/arcball.h"

namespace {

Arcball Ball(double cx, double cy, double r) {
  Arcball b;
  ArcballReset(b);
  b.centreX = cx;
  b.centreY = cy;
  b.radius = r;
  return b;
}

void ExpectVec(BallVec v, double x, double y, double z) {
  EXPECT_NEAR(v.x, x, 1e-12);
  EXPECT_NEAR(v.y, y, 1e-12);
  EXPECT_NEAR(v.z, z, 1e-12);
}

TEST(Arcball, PointOnBallInsideAndOutside) {
  Arcball b = Ball(100, 50, 40);
  ExpectVec(PointOnBall(b, 100, 50), 0, 0, 1);  // centre: nearest point
  ExpectVec(PointOnBall(b, 120, 50), 0.5, 0, std::sqrt(0.75));
  ExpectVec(PointOnBall(b, 100, 10), 0, -1, 0);  // top of the circle
  ExpectVec(PointOnBall(b, 400, 50), 1, 0, 0);   // outside: on the rim
  BallVec rim = PointOnBall(b, 100 + 300, 50 + 400);
  ExpectVec(rim, 0.6, 0.8, 0);
}

TEST(Arcball, RotationBetweenIsTwiceTheAngle) {
  // Rim to opposite rim through the centre: a full turn, the identity.
  double m[4][4];
  QuatToMatrix(RotationBetween({-1, 0, 0}, {1, 0, 0}), m);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(m[i][j], i == j ? 1 : 0, 1e-12);
  // A quarter of the arc (centre to rim) turns by 180 degrees about y.
  QuatToMatrix(RotationBetween({0, 0, 1}, {1, 0, 0}), m);
  EXPECT_NEAR(m[0][0], -1, 1e-12);
  EXPECT_NEAR(m[1][1], 1, 1e-12);
  EXPECT_NEAR(m[2][2], -1, 1e-12);
  // 45 degrees apart: the matrix turns a by 90 degrees, past b onto the far side.
  double s = std::sqrt(0.5);
  BallQuat q = RotationBetween({0, 0, 1}, {s, 0, s});
  QuatToMatrix(q, m);
  // column vector (0,0,1) maps to column 2 of m
  EXPECT_NEAR(m[0][2], 1, 1e-12);
  EXPECT_NEAR(m[1][2], 0, 1e-12);
  EXPECT_NEAR(m[2][2], 0, 1e-12);
}

TEST(Arcball, QuatToMatrixOfZeroQuaternionIsIdentity) {
  double m[4][4];
  QuatToMatrix({0, 0, 0, 0}, m);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(m[i][j], i == j ? 1.0 : 0.0);
}

TEST(Arcball, ConstrainToAxisCases) {
  struct Case {
    BallVec p, axis, expect;
  } cases[] = {
      {{0.6, 0.0, 0.8}, {0, 1, 0}, {0.6, 0.0, 0.8}},  // already perpendicular
      {{0.0, 0.6, 0.8}, {1, 0, 0}, {0.0, 0.6, 0.8}},  {{0.6, 0.8, 0.0}, {0, 0, 1}, {0.6, 0.8, 0.0}},
      {{0.0, 0.0, -1.0}, {1, 0, 0}, {0.0, 0.0, 1.0}},  // far half flipped to the near half
      {{0.0, 0.0, 1.0}, {0, 0, 1}, {1.0, 0.0, 0.0}},   // on the z axis
      {{0.0, 1.0, 0.0}, {0, 1, 0}, {-1.0, 0.0, 0.0}},  // on the y axis: (-a.y, a.x, 0)
      {{1.0, 0.0, 0.0}, {1, 0, 0}, {0.0, 1.0, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y << "," << c.p.z);
    ExpectVec(ConstrainToAxis(c.p, c.axis), c.expect.x, c.expect.y, c.expect.z);
  }
}

TEST(Arcball, NearestViewAxisFollowsThePressPoint) {
  Arcball b = Ball(200, 200, 100);
  struct Case {
    double x, y;
    int axis;
    const char* what;
  } cases[] = {
      {200, 200, 0, "centre: tie, the first axis"},
      {200, 150, 0, "above: horizontal axis"},
      {200, 260, 0, "below: horizontal axis"},
      {140, 200, 1, "left: vertical axis"},
      {270, 200, 1, "right: vertical axis"},
      {200 + 68, 200 + 70, 2, "near the rim, off the middle lines: view direction"},
      {500, 500, 2, "outside the ball: the rim"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(NearestAxis(PointOnBall(b, c.x, c.y), b.viewAxes), c.axis);
  }
}

TEST(Arcball, ConstrainedDragTurnsOnlyAboutTheChosenAxis) {
  Arcball b = Ball(200, 200, 100);
  b.activeSet = ViewAxes;
  b.currentX = 200;
  b.currentY = 150;  // press above the centre
  ArcballUpdate(b);
  EXPECT_EQ(b.activeAxis, 0);
  b.dragging = true;
  b.startX = b.currentX;
  b.startY = b.currentY;
  b.currentX = 260;
  b.currentY = 110;  // drag up and to the right
  ArcballUpdate(b);
  // Rotation about x only: the quaternion's vector part lies along x.
  EXPECT_NEAR(b.rotation.y, 0, 1e-12);
  EXPECT_NEAR(b.rotation.z, 0, 1e-12);
  EXPECT_GT(std::fabs(b.rotation.x), 0.1);
  // The matrix is that of the conjugate: the transpose of R(rotation).
  double r[4][4];
  QuatToMatrix(b.rotation, r);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(b.matrix[i][j], r[j][i], 1e-12);
}

TEST(Arcball, FreeDragMapsFromPointOntoToPoint) {
  Arcball b = Ball(200, 200, 100);
  b.currentX = 180;
  b.currentY = 230;
  ArcballUpdate(b);
  b.dragging = true;
  b.startX = b.currentX;
  b.startY = b.currentY;
  b.currentX = 230;
  b.currentY = 190;
  ArcballUpdate(b);
  // R(rotation) turns fromOnBall by twice the angle toward toOnBall: the
  // result lies in their plane, beyond toOnBall, on the ball.
  double r[4][4];
  QuatToMatrix(b.rotation, r);
  BallVec a = b.fromOnBall, t = b.toOnBall;
  BallVec ra = {r[0][0] * a.x + r[0][1] * a.y + r[0][2] * a.z, r[1][0] * a.x + r[1][1] * a.y + r[1][2] * a.z,
                r[2][0] * a.x + r[2][1] * a.y + r[2][2] * a.z};
  double cosAT = a.x * t.x + a.y * t.y + a.z * t.z;
  double cosRA = a.x * ra.x + a.y * ra.y + a.z * ra.z;
  EXPECT_NEAR(cosRA, 2 * cosAT * cosAT - 1, 1e-12);  // angle doubled
  double cosRT = t.x * ra.x + t.y * ra.y + t.z * ra.z;
  EXPECT_NEAR(cosRT, cosAT, 1e-12);  // to lies halfway
}

}  // namespace
