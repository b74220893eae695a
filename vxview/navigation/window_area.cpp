// Window-area zoom: the two-corner input with its green rubber band, the
// clamping of corners to the 3D view's rows, cancelling, and the zoom that
// brings the rectangle to fill the viewport.
#include <algorithm>
#include <cstdlib>

#include "vxview/navigation/nav_access.h"
#include "vxview/navigation/navigation.h"
#include "vxview/shell/viewer_state.h"

bool windowAreaMode = false;

namespace {

struct WindowAreaState {
  int points[2][2] = {{0, 0}, {0, 0}};  // x, y of each corner
  int pointCount = 0;
  bool rubberBandActive = false;
  BandContext* band = nullptr;
};

WindowAreaState area;

constexpr int kStringSecondPoint = 35;       // "Enter Second Point"
constexpr int kStringFirstPoint = 36;        // "Enter First Point"
constexpr int kStringFirstWindowPoint = 37;  // "Enter first window point"

void BeginRubberBand(desk::Window window) {
  if (area.rubberBandActive) return;
  area.band = BandBegin(window);
  area.rubberBandActive = true;
}

void EndRubberBand() {
  if (!area.rubberBandActive) return;
  BandEnd(area.band);
  area.band = nullptr;
  area.rubberBandActive = false;
}

void ClampToViewRows(int& /*x*/, int& y) {
  int vx, vy, vw, vh;
  CamViewport(vx, vy, vw, vh);
  if (y < VX_TOOLBAR_HEIGHT) y = VX_TOOLBAR_HEIGHT;
  if (y > vh + VX_TOOLBAR_HEIGHT - 1) y = vh + VX_TOOLBAR_HEIGHT - 1;
}

bool PointsDiffer() {
  return area.points[0][0] != area.points[1][0] || area.points[0][1] != area.points[1][1];
}

void FinishWindowArea(desk::Window window) {
  int left = std::min(area.points[0][0], area.points[1][0]);
  int right = std::max(area.points[0][0], area.points[1][0]);
  int top = std::min(area.points[0][1], area.points[1][1]);
  int bottom = std::max(area.points[0][1], area.points[1][1]);
  CancelWindowArea(window);
  ZoomToRectangle(window, left, top, right, bottom);
}

}  // namespace

void StartWindowArea(desk::Window /*window*/) {
  windowAreaMode = true;
  PanelStatusPrompt(kStringFirstWindowPoint);
}

void CancelWindowArea(desk::Window window) {
  if (HaveCamera()) ReshowImage(window);
  // A drag mode can only run here if a right press started it during the
  // input; the right release that cancels the input ends it too, or the
  // scene would go on turning with no button held.
  if (windowAreaMode && dragMode != NoDrag) {
    dragMode = NoDrag;
    ReleaseMouse();
  }
  windowAreaMode = false;
  area.pointCount = 0;
  area.points[0][0] = area.points[0][1] = area.points[1][0] = area.points[1][1] = 0;
  EndRubberBand();
}

void WindowAreaPress(desk::Window window, int x, int y) {
  int32_t id = ToolbarPress(x, y);
  if (id != -1) {
    CancelWindowArea(window);
    PanelStatusPromptText(ToolbarPrompt(id));
    return;
  }
  if (area.pointCount == 0) {
    BeginRubberBand(window);
    area.points[0][0] = area.points[0][1] = area.points[1][0] = area.points[1][1] = 0;
  }
  ClampToViewRows(x, y);
  area.points[area.pointCount][0] = x;
  area.points[area.pointCount][1] = y;
  if (area.pointCount == 0 || PointsDiffer()) ++area.pointCount;
  if (area.pointCount == 1)
    PanelStatusPrompt(kStringSecondPoint);
  else
    FinishWindowArea(window);
}

void WindowAreaMove(desk::Window window, int x, int y) {
  if (ToolbarTrack(x, y) != -1) return;
  if (area.pointCount == 0) {
    PanelStatusPrompt(kStringFirstPoint);
    return;
  }
  ClampToViewRows(x, y);
  int left = std::min(area.points[0][0], x), right = std::max(area.points[0][0], x);
  int top = std::min(area.points[0][1], y), bottom = std::max(area.points[0][1], y);
  if (HaveCamera()) ReshowImage(window);
  // A first corner given by a release (no press seen in this mode) has no
  // band yet; take it now rather than draw without a device context.
  if (!area.rubberBandActive) BeginRubberBand(window);
  BandOutline(area.band, left, top, right, bottom);
  CamMarkViewportChanged();
}

void WindowAreaRelease(desk::Window window, int x, int y) {
  int32_t id = ToolbarRelease(x, y);
  if (id != -1) {
    CancelWindowArea(window);
    SendCommand(window, id);
    return;
  }
  ClampToViewRows(x, y);
  area.points[area.pointCount][0] = x;
  area.points[area.pointCount][1] = y;
  if (PointsDiffer()) {
    ++area.pointCount;
    if (area.pointCount == 2) FinishWindowArea(window);
  }
}

void ZoomToRectangle(desk::Window window, int x1, int y1, int x2, int y2) {
  if (!HaveCamera()) return;
  int vx, vy, vw, vh;
  CamViewport(vx, vy, vw, vh);
  double w, h;
  CamViewWindow(w, h);
  int mx = (x1 + x2) / 2, my = (y1 + y2) / 2;
  int cx = vx + vw / 2, cy = vy + vh / 2;
  int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
  double sx = 2 * w / vw, sy = 2 * h / vh;
  double W = dx * sx / 2, H = dy * sy / 2;
  double ox = (mx - cx) * sx, oy = (cy - my) * sy;
  if (!CamIsPerspective()) {
    CamSetPosition(CamPosition() + ox * CamLookRight() + oy * CamLookUp());
  } else {
    double offX, offY;
    CamViewOffset(offX, offY);
    CamSetViewOffset(offX - ox, offY - oy);
  }
  double aspect = ViewportAspect();
  if (H / W > aspect)
    W = H / aspect;
  else
    H = W * aspect;
  CamSetViewWindow(W, H);
  ShellRenderAndShow(window);
}

// The window-area state back to idle without drawing (tests, start-up).
void ResetWindowAreaState() {
  EndRubberBand();
  area = WindowAreaState{};
  windowAreaMode = false;
}
