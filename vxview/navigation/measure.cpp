// Settings > Measure: two clicks on the model give the distance between the
// points and its X, Y and Z components in the scene file's own coordinates,
// shown in the status panes. Each click reads the depth the last frame drew
// under the pointer and unprojects it; a mesh vertex drawn within a few
// pixels of the pointer (and not hidden) takes its place, so that corners
// measure exactly. The points stay marked until the next command.
#include <cmath>
#include <cstdio>

#include "platform/render3d/render3d.h"
#include "vxview/navigation/nav_access.h"
#include "vxview/navigation/navigation.h"
#include "vxview/panels/panels.h"
#include "vxview/resources/viewer_resources.h"
#include "vxview/shell/viewer_state.h"

MeasureState measure;

namespace {

struct SnapSearch {
  double px, py;      // the pointer, client pixels
  double bestPixels;  // nearest so far (starts at the snap radius)
  double world[3];
  bool found;
  double hiddenSlack;  // how far behind the drawn surface a vertex may lie
};

// World transform of a clump: its own, then each parent's.
void WorldTransform(const r3d::Clump* clump, r3d::Matrix* out) {
  r3d::MatrixIdentity(out);
  r3d::Matrix* local = r3d::MatrixCreate();
  for (const r3d::Clump* c = clump; c; c = r3d::ClumpGetParent(c)) {
    r3d::ClumpGetTransform(c, local);
    r3d::MatrixMultiply(out, out, local);
  }
  r3d::MatrixDestroy(local);
}

r3d::Clump* SnapVisit(r3d::Clump* clump, void* user) {
  auto* s = static_cast<SnapSearch*>(user);
  int n = r3d::ClumpVertexCount(clump);
  if (n == 0) return clump;
  r3d::Matrix* m = r3d::MatrixCreate();
  WorldTransform(clump, m);
  int vx, vy, vw, vh;
  CamViewport(vx, vy, vw, vh);
  Vec3d pos = CamPosition(), at = CamLookAt();
  for (int i = 0; i < n; ++i) {
    r3d::Vec3 v;
    if (!r3d::ClumpGetVertex(clump, i, &v)) continue;
    r3d::Vec3 w = r3d::MatrixTransformPoint(m, v);
    double world[3] = {w.x, w.y, w.z}, x, y;
    if (!ProjectToClient(world, x, y)) continue;
    double d = std::hypot(x - s->px, y - s->py);
    if (d > s->bestPixels) continue;
    // Hidden vertices do not count: the surface drawn at the vertex's pixel
    // must not lie in front of it.
    float drawn = 0;
    int ix = int(std::floor(x)) - vx, iy = int(std::floor(y)) - vy;
    double depth = Dot(Vec3d{world[0], world[1], world[2]} - pos, at);
    bool visible = false;
    for (int dy = -1; dy <= 1 && !visible; ++dy)
      for (int dx = -1; dx <= 1 && !visible; ++dx)
        visible =
            !r3d::CameraDepthAt(gViewer.camera, ix + dx, iy + dy, &drawn) || depth <= drawn + s->hiddenSlack;
    if (!visible) continue;
    s->bestPixels = d;
    for (int k = 0; k < 3; ++k) s->world[k] = world[k];
    s->found = true;
  }
  r3d::MatrixDestroy(m);
  return clump;
}

void ShowPrompt(int stringId) {
  char text[256];
  desk::LoadStringRes(instance, stringId, text, sizeof text);
  SetStatusPrompt(text);
}

}  // namespace

bool MeasurePick(int x, int y, double world[3], bool& snapped) {
  snapped = false;
  bool onSurface = PickSurface(x, y, world);
  if (!gViewer.scene) return onSurface;
  SnapSearch s{};
  s.px = x + 0.5;
  s.py = y + 0.5;
  s.bestPixels = VX_MEASURE_SNAP_PIXELS;
  s.hiddenSlack = SceneDiagonal() * 0.002;
  r3d::SceneForAllClumps(gViewer.scene, SnapVisit, &s);
  if (s.found) {
    for (int k = 0; k < 3; ++k) world[k] = s.world[k];
    snapped = true;
    return true;
  }
  return onSurface;
}

void StartMeasure(desk::Window window) {
  EndMeasure(window);
  if (!HaveCamera() || !HaveScene()) return;
  measure.active = true;
  ShowPrompt(IDS_MEASURE_FIRST);
}

void EndMeasure(desk::Window window) {
  bool hadMarks = measure.points > 0;
  measure = MeasureState{};
  if (hadMarks) ShellReshowImage(window);
}

void FormatMeasure(char* left, size_t leftSize, char* right, size_t rightSize) {
  double d[3];
  for (int k = 0; k < 3; ++k) d[k] = measure.point[1][k] - measure.point[0][k];
  double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // Float noise of a part along an axis the points share reads as 0.
  for (double& c : d)
    if (std::fabs(c) < 1e-5 * len) c = 0;
  const char* how = measure.snapped[0] && measure.snapped[1]   ? " (snapped)"
                    : measure.snapped[0] || measure.snapped[1] ? " (1 snapped)"
                                                               : "";
  // The left pane is narrow: the distance there, the parts and the snap
  // note in the wide right pane.
  std::snprintf(left, leftSize, "Distance %.6g", len);
  std::snprintf(right, rightSize, "X %.6g  Y %.6g  Z %.6g%s", d[0], d[1], d[2], how);
}

void MeasurePress(desk::Window window, int x, int y) {
  if (!measure.active) return;
  double world[3];
  bool snapped = false;
  if (!MeasurePick(x, y, world, snapped)) return;  // background: nothing to measure
  if (measure.points == 2) measure.points = 0;     // a third click starts again
  int i = measure.points++;
  for (int k = 0; k < 3; ++k) measure.point[i][k] = world[k];
  measure.snapped[i] = snapped;
  desk::DC dc = desk::GetDC(window);
  DrawMeasureMarks(dc);
  desk::ReleaseDC(window, dc);
  if (measure.points == 1) {
    ShowPrompt(IDS_MEASURE_SECOND);
    if (snapped)
      DrawStatusPane(window, true, "Snapped to a vertex");
    else
      DrawStatusPane(window, true, "");
    return;
  }
  char left[128], right[160];
  FormatMeasure(left, sizeof left, right, sizeof right);
  SetStatusPrompt(left);
  DrawStatusPane(window, true, right);
}

void DrawMeasureMarks(desk::DC dc) {
  if (!measure.active || measure.points == 0 || !HaveCamera()) return;
  desk::Pen pen = desk::CreatePen(PS_SOLID, 1, desk::RGB(255, 32, 32));
  desk::GdiObject old = desk::SelectObject(dc, pen);
  double xy[2][2];
  for (int i = 0; i < measure.points; ++i) {
    if (!ProjectToClient(measure.point[i], xy[i][0], xy[i][1])) return;
    int x = int(std::floor(xy[i][0])), y = int(std::floor(xy[i][1]));
    const int r = 4;  // a small square around the point, with a cross
    desk::MoveTo(dc, x - r, y - r);
    desk::LineTo(dc, x + r, y - r);
    desk::LineTo(dc, x + r, y + r);
    desk::LineTo(dc, x - r, y + r);
    desk::LineTo(dc, x - r, y - r);
    desk::MoveTo(dc, x - r, y);
    desk::LineTo(dc, x + r + 1, y);
    desk::MoveTo(dc, x, y - r);
    desk::LineTo(dc, x, y + r + 1);
  }
  if (measure.points == 2) {
    desk::MoveTo(dc, int(xy[0][0]), int(xy[0][1]));
    desk::LineTo(dc, int(xy[1][0]), int(xy[1][1]));
  }
  desk::SelectObject(dc, old);
  desk::DeleteObject(pen);
}
