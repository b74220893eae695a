// The arcball rotation controller (see arcball.h): ball mapping, rotation
// between two ball points, axis constraints and the quaternion matrix.
#include "vxview/navigation/arcball.h"

#include <cmath>

// Turns two pointer positions into a rotation matrix. ArcballUpdate maps both onto the unit ball,
// moves them onto a constraint circle if an axis set is active, and builds a quaternion from the
// pair. Before the drag it only picks the nearest axis, so callers reset, set centre and radius,
// update once, and then set dragging.
void ArcballReset(Arcball& ball) {
  ball.centreX = ball.centreY = 0;
  ball.radius = 1;
  ball.rotation = {0, 0, 0, 1};
  ball.startX = ball.startY = ball.currentX = ball.currentY = 0;
  ball.fromOnBall = ball.toOnBall = {0, 0, 0};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) ball.matrix[i][j] = i == j ? 1.0 : 0.0;
  ball.dragging = false;
  // drawingAxes keeps its old contents here, so it must be filled before DrawingAxes is selected.
  ball.viewAxes[0] = {1, 0, 0};
  ball.viewAxes[1] = {0, 1, 0};
  ball.viewAxes[2] = {0, 0, 1};
  ball.activeSet = Free;
  ball.activeAxis = 0;
}

BallVec PointOnBall(const Arcball& ball, double px, double py) {
  double bx = (px - ball.centreX) / ball.radius;
  double by = (py - ball.centreY) / ball.radius;
  double m = bx * bx + by * by;
  // With centre 0 and radius 100, pointer (300, 400) gives (3, 4) and m = 25; scaling by 1/5 lands
  // on the rim at (0.6, 0.8, 0).
  if (m > 1.0) {
    double s = 1.0 / std::sqrt(m);
    return {bx * s, by * s, 0.0};
  }
  return {bx, by, std::sqrt(1.0 - m)};
}

BallQuat RotationBetween(BallVec a, BallVec b) {
  BallVec axis = Cross(a, b);
  // For unit inputs the cross product's length is the sine and the dot product the cosine, so the
  // result is already a unit quaternion; equal points give the identity.
  return {axis.x, axis.y, axis.z, Dot(a, b)};
}

BallVec ConstrainToAxis(BallVec p, BallVec axis) {
  double k = Dot(axis, p);
  BallVec q = {p.x - axis.x * k, p.y - axis.y * k, p.z - axis.z * k};
  double n = Dot(q, q);
  if (n > 0.0) {
    // Negation stays in the same plane and leaves n unchanged, so the scale below still holds.
    if (q.z < 0.0) q = {-q.x, -q.y, -q.z};
    double s = 1.0 / std::sqrt(n);
    return {q.x * s, q.y * s, q.z * s};
  }
  if (axis.z == 1.0) return {1.0, 0.0, 0.0};
  // The unit vector along (-axis.y, axis.x, 0); an axis along -z has no
  // such direction and is treated as +z.
  double len = std::sqrt(axis.x * axis.x + axis.y * axis.y);
  if (len == 0.0) return {1.0, 0.0, 0.0};
  return {-axis.y / len, axis.x / len, 0.0};
}

int NearestAxis(BallVec p, const BallVec set[3]) {
  int best = 0;
  double max = -1.0;
  for (int i = 0; i < 3; ++i) {
    // Both vectors have unit length, so the largest dot product means the smallest angle. On a tie
    // the lower index stays.
    double d = Dot(ConstrainToAxis(p, set[i]), p);
    if (d > max) {
      max = d;
      best = i;
    }
  }
  return best;
}

void QuatToMatrix(BallQuat q, double m[4][4]) {
  double sum = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  // Dividing by the squared length lets a quaternion of other than unit length work; a zero one
  // gives the identity matrix.
  double s = sum > 0.0 ? 2.0 / sum : 0.0;
  double xs = q.x * s, ys = q.y * s, zs = q.z * s;
  m[0][0] = 1 - (q.y * ys + q.z * zs);
  m[0][1] = q.x * ys - q.w * zs;
  m[0][2] = q.x * zs + q.w * ys;
  m[0][3] = 0;
  m[1][0] = q.x * ys + q.w * zs;
  m[1][1] = 1 - (q.x * xs + q.z * zs);
  m[1][2] = q.y * zs - q.w * xs;
  m[1][3] = 0;
  m[2][0] = q.x * zs - q.w * ys;
  m[2][1] = q.y * zs + q.w * xs;
  m[2][2] = 1 - (q.x * xs + q.y * ys);
  m[2][3] = 0;
  m[3][0] = 0;
  m[3][1] = 0;
  m[3][2] = 0;
  m[3][3] = 1;
}

const BallVec* ArcballSetAxes(const Arcball& ball, ConstraintSet set) {
  if (set == ViewAxes) return ball.viewAxes;
  if (set == DrawingAxes) return ball.drawingAxes;
  return nullptr;
}

void ArcballUpdate(Arcball& ball) {
  ball.fromOnBall = PointOnBall(ball, ball.startX, ball.startY);
  ball.toOnBall = PointOnBall(ball, ball.currentX, ball.currentY);
  const BallVec* axes = ArcballSetAxes(ball, ball.activeSet);
  if (ball.dragging) {
    if (axes) {
      ball.fromOnBall = ConstrainToAxis(ball.fromOnBall, axes[ball.activeAxis]);
      ball.toOnBall = ConstrainToAxis(ball.toOnBall, axes[ball.activeAxis]);
    }
    ball.rotation = RotationBetween(ball.fromOnBall, ball.toOnBall);
  } else if (axes) {
    // The axis is chosen only while not dragging and then stays fixed, so a drag cannot jump
    // between axes.
    ball.activeAxis = NearestAxis(ball.toOnBall, axes);
  }
  BallQuat c = {-ball.rotation.x, -ball.rotation.y, -ball.rotation.z, ball.rotation.w};
  QuatToMatrix(c, ball.matrix);
}
