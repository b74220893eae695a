// Mouse navigation: the drag modes chosen by button and keys, their status
// prompts, mouse capture, the arcball drag, camera turns and moves, the clip
// plane limits, dynamic zoom, and the rotation momentum step.
//
// The ball frame is the image frame (x right, y down, z toward the viewer);
// the camera's rows are right, up and look-at (away from the viewer). Ball
// axis x is the camera's right, ball y its negated up and ball z its negated
// look-at, so a rotation R in the ball frame is S R S in the camera's row
// frame with S = diag(1, -1, -1). With that correspondence the scene turns as
// if the pointer held the ball's near surface.
#include <algorithm>
#include <cmath>

#include "platform/desktop/desktop.h"
#include "vxview/navigation/arcball.h"
#include "vxview/navigation/nav_access.h"
#include "vxview/navigation/navigation.h"

DragMode dragMode = NoDrag;
bool momentumActive = false;

namespace {

constexpr uint32_t kShift = MK_SHIFT;
constexpr uint32_t kControl = MK_CONTROL;

enum : int {
  kPromptRotateCamera = 21,
  kPromptMoveCamera = 22,
  kPromptDynamicZoom = 23,
  kPromptRotate = 24,
  kPromptMoveBackClip = 25,
  kPromptMoveFrontClip = 32,
  kPromptRotateDrawingAxis = 33,
  kPromptRotateViewAxis = 34,
};

struct MouseNavState {
  int lastX = 0, lastY = 0;
  Arcball ball{};
};

MouseNavState nav;

// Ball-frame rotation to the camera's row frame: S R S, S = diag(1, -1, -1).
void BallToCameraFrame(const double r[3][3], double out[3][3]) {
  static const double s[3] = {1, -1, -1};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = s[i] * r[i][j] * s[j];
}

// Rows of the product a x b for the 3 x 3 orientation parts.
void Mul3(const double a[3][3], const double b[3][3], double out[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double sum = 0;
      for (int k = 0; k < 3; ++k) sum += a[i][k] * b[k][j];
      out[i][j] = sum;
    }
}

// Orbits the camera to the look-at and look-up rows of a transform.
void OrbitToRows(const double t[3][3]) {
  const double at[3] = {t[2][0], t[2][1], t[2][2]};
  const double up[3] = {t[1][0], t[1][1], t[1][2]};
  OrbitToDirection(at, up);
}

void BeginRotateDrag(int x, int y, ConstraintSet set) {
  Arcball& b = nav.ball;
  ArcballReset(b);
  int vx, vy, vw, vh;
  CamViewport(vx, vy, vw, vh);
  b.centreX = vx + vw / 2;
  b.centreY = vy + vh / 2;
  b.radius = std::min(vw, vh) * 0.4;
  b.activeSet = set;
  double t[4][4];
  CamTransform(t);
  SetDragStartTransform(t);
  // World axis j in the ball frame: its components along right, -up, -look-at.
  for (int j = 0; j < 3; ++j) b.drawingAxes[j] = {t[0][j], -t[1][j], -t[2][j]};
  b.currentX = x;
  b.currentY = y;
  ArcballUpdate(b);
  b.dragging = true;
  b.startX = b.currentX;
  b.startY = b.currentY;
}

void RotateDragStep(int x, int y) {
  Arcball& b = nav.ball;
  double prev[3][3], next[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) prev[i][j] = b.matrix[i][j];
  b.currentX = x;
  b.currentY = y;
  ArcballUpdate(b);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) next[i][j] = b.matrix[i][j];

  // The matrices hold R(rotation) transposed. The increment of this step,
  // as seen on the screen, is R(rotation) R(previous)^-1 = next^T prev; it
  // is what momentum repeats in the camera's current frame.
  double nextT[3][3], inc[3][3], incCam[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) nextT[i][j] = next[j][i];
  Mul3(nextT, prev, inc);
  BallToCameraFrame(inc, incCam);
  double step[4][4] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) step[i][j] = static_cast<float>(incCam[i][j]);
  step[3][3] = 1;
  SetRotationStep(step);

  // New orientation: the drag-start rows turned by R(rotation) in the
  // camera's row frame at the press.
  double start4[4][4], start[3][3], rotCam[3][3], rows[3][3];
  GetDragStartTransform(start4);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) start[i][j] = start4[i][j];
  BallToCameraFrame(nextT, rotCam);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) rotCam[i][j] = static_cast<float>(rotCam[i][j]);
  Mul3(rotCam, start, rows);
  OrbitToRows(rows);
  momentumActive = true;
}

}  // namespace

void NavLeftPress(desk::Window window, int x, int y, uint32_t keys) {
  int32_t id = ToolbarPress(x, y);
  if (id != -1) {
    PanelStatusPromptText(ToolbarPrompt(id));
    return;
  }
  momentumActive = false;
  if (keys & kShift) {
    dragMode = RotateCamera;
    PanelStatusPrompt(kPromptRotateCamera);
  } else if (keys & kControl) {
    dragMode = MoveCamera;
    PanelStatusPrompt(CamIsPerspective() ? kPromptMoveCamera : kPromptDynamicZoom);
  } else {
    PanelStatusPrompt(kPromptRotate);
    BeginRotateDrag(x, y, Free);
    dragMode = Rotate;
  }
  CaptureMouse(window);
  nav.lastX = x;
  nav.lastY = y;
}

// The clip modes measure every move from lastPointer, so they start it at
// the press; left from an earlier drag, the first move would jump the plane
// by the whole distance from that drag's last point.
void NavRightPress(desk::Window window, int x, int y, uint32_t keys) {
  if ((keys & kShift) && (keys & kControl)) {
    dragMode = MoveBackClip;
    PanelStatusPrompt(kPromptMoveBackClip);
    CaptureMouse(window);
    nav.lastX = x;
    nav.lastY = y;
    return;
  }
  if (keys & kControl) {
    dragMode = MoveFrontClip;
    PanelStatusPrompt(kPromptMoveFrontClip);
    CaptureMouse(window);
    nav.lastX = x;
    nav.lastY = y;
    return;
  }
  bool shift = (keys & kShift) != 0;
  PanelStatusPrompt(shift ? kPromptRotateDrawingAxis : kPromptRotateViewAxis);
  BeginRotateDrag(x, y, shift ? DrawingAxes : ViewAxes);
  dragMode = Rotate;
}

void NavPointerMove(desk::Window window, int x, int y) {
  ToolbarTrack(x, y);
  if (dragMode == NoDrag) return;
  double k = static_cast<float>(SceneDiagonal() / 100 * (nav.lastY - y));
  switch (dragMode) {
    case Rotate: RotateDragStep(x, y); break;
    case RotateCamera:
      CamTurnAboutRight((nav.lastY - y) / 8.0);
      CamTurnAboutUp((x - nav.lastX) / 8.0);
      ShellAlignHeadlight();
      break;
    case MoveCamera:
      if (CamIsPerspective()) {
        CamMoveAlongOwnAxes(0, 0, k);
        MoveFrontClipBy(-k);
        MoveBackClipBy(-k);
        ShellAlignHeadlight();
      } else {
        DynamicZoomBy(-k);
      }
      break;
    case MoveFrontClip: MoveFrontClipBy(k); break;
    case MoveBackClip: MoveBackClipBy(k); break;
    case NoDrag: break;
  }
  ShellRenderAndShow(window);
  nav.lastX = x;
  nav.lastY = y;
}

void NavLeftRelease(desk::Window window, int x, int y) {
  int32_t id = ToolbarRelease(x, y);
  if (id != -1) SendCommand(window, id);
  if (dragMode != NoDrag) {
    dragMode = NoDrag;
    ReleaseMouse();
  }
  PanelResetStatusBar();
}

void NavRightRelease(desk::Window /*window*/) {
  if (dragMode != NoDrag) {
    dragMode = NoDrag;
    ReleaseMouse();
  }
  PanelResetStatusBar();
}

void MoveFrontClipBy(double d) {
  double nearD = CamNearClip() + d;
  if (nearD < 0.25) nearD = 0.25;
  double gap = SceneDiagonal() / 100;
  if (CamFarClip() - nearD < gap) CamSetFarClip(nearD + gap);
  CamSetNearClip(nearD);
}

// The back clip stops at the gap from the camera. Where the gap is 0.25 or
// less (scenes of a diagonal up to 25 units) that floor would let the back
// clip reach or pass a front clip held at its own limit of 0.25, and
// nothing would show: there the floor is 0.25 + gap instead.
void MoveBackClipBy(double d) {
  double farD = CamFarClip() + d;
  double gap = SceneDiagonal() / 100;
  double floorD = gap <= 0.25 ? 0.25 + gap : gap;
  if (farD < floorD) farD = floorD;
  if (farD - CamNearClip() < gap) {
    double nearD = farD - gap;
    if (nearD < 0.25) nearD = 0.25;
    CamSetNearClip(nearD);
  }
  CamSetFarClip(farD);
}

void DynamicZoomBy(double k) {
  double w, h;
  CamViewWindow(w, h);
  double w2 = w + (w / 400) * k, h2 = h + (h / 400) * k;
  if (w2 > 0 && h2 > 0) CamSetViewWindow(w2, h2);
}

void MomentumStep() {
  if (!HaveCamera()) return;
  double t[4][4], step[4][4], rows[3][3];
  CamTransform(t);
  GetRotationStep(step);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double sum = 0;
      for (int k = 0; k < 3; ++k) sum += step[i][k] * t[k][j];
      rows[i][j] = sum;
    }
  OrbitToRows(rows);
  momentumActive = true;
}

void ResetMouseNavState() {
  nav = MouseNavState{};
  ArcballReset(nav.ball);
  dragMode = NoDrag;
  momentumActive = false;
}
