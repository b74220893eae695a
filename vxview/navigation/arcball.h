// The arcball rotation controller: the pointer drags a virtual ball whose
// near surface follows it. Pure arithmetic on doubles, in the ball frame
// (the image frame: x to the right, y downward, z toward the viewer); the
// mouse handlers (mouse_nav.cpp) turn its rotation into camera moves.
#pragma once

#include "platform/system/vec3d.h"

using BallVec = Vec3d;
struct BallQuat {
  double x, y, z, w;
};  // w is the scalar part

enum ConstraintSet : int { Free = 0, ViewAxes = 1, DrawingAxes = 2 };

struct Arcball {
  double centreX, centreY;    // client pixels
  double radius;              // pixels
  double startX, startY;      // pointer at the press
  double currentX, currentY;  // pointer now
  BallVec fromOnBall, toOnBall;
  BallQuat rotation;    // from fromOnBall to toOnBall
  double matrix[4][4];  // QuatToMatrix of rotation's conjugate
  bool dragging;
  BallVec viewAxes[3];
  BallVec drawingAxes[3];
  ConstraintSet activeSet;
  int activeAxis;
};

// Centre (0, 0), radius 1, identity rotation and matrix, not dragging, Free.
void ArcballReset(Arcball& ball);
// Maps a pointer position onto the unit ball; points outside go to the rim.
BallVec PointOnBall(const Arcball& ball, double px, double py);
// (a x b, a . b): the rotation by twice the angle from unit a to unit b.
BallQuat RotationBetween(BallVec a, BallVec b);
// p projected onto the plane perpendicular to axis, kept on the near half.
BallVec ConstrainToAxis(BallVec p, BallVec axis);
// Index of the axis of set whose constraint plane lies nearest p.
int NearestAxis(BallVec p, const BallVec set[3]);
// Rotation matrix for column vectors, stored row by row.
void QuatToMatrix(BallQuat q, double m[4][4]);
// Recomputes the ball points, the rotation and the matrix from the pointers.
void ArcballUpdate(Arcball& ball);
// The axes of the active constraint set (nullptr for Free).
const BallVec* ArcballSetAxes(const Arcball& ball, ConstraintSet set);
