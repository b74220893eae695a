// View > Up Axis. Scenes are drawn Z-up; a model made Y-up lies on its side
// until it is turned. An imported file is simply read again with the axis
// given; a scene file's top-level clumps are turned by the quarter turn
// between the two, and the view is framed again from the isometric side.
#include <cstdio>

#include "platform/import/import.h"
#include "platform/render3d/render3d.h"
#include "vxview/navigation/navigation.h"
#include "vxview/shell/commands.h"
#include "vxview/shell/render_context.h"
#include "vxview/shell/scene_loader.h"
#include "vxview/shell/viewer_state.h"

namespace {

// Row-vector rotations: Y-up onto Z-up, (x, y, z) -> (x, -z, y), and back.
const float kYToZ[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
const float kZToY[3][3] = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};

const float (*turn)[3] = kYToZ;

// The visit covers every clump; only the top-level ones are turned, which
// turns their children with them.
r3d::Clump* TurnClump(r3d::Clump* clump, void*) {
  if (r3d::ClumpGetParent(clump)) return clump;
  r3d::Matrix* m = r3d::MatrixCreate();
  r3d::ClumpGetTransform(clump, m);
  float t[4][4], out[4][4];
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) t[i][j] = r3d::MatrixGetElement(m, i, j);
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      float s = j == 3 ? t[i][3] : 0;
      if (j < 3)
        for (int k = 0; k < 3; k++) s += t[i][k] * turn[k][j];
      out[i][j] = s;
    }
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) r3d::MatrixSetElement(m, i, j, out[i][j]);
  r3d::ClumpSetTransform(clump, m);
  r3d::MatrixDestroy(m);
  return clump;
}

}  // namespace

void UpdateUpAxisMarks(desk::Window window) {
  desk::Menu menu = desk::GetMenu(window);
  if (!menu) return;
  desk::CheckMenuItem(menu, CMD_UP_Z, gViewer.upAxis == 1 ? desk::MF_CHECKED : desk::MF_UNCHECKED);
  desk::CheckMenuItem(menu, CMD_UP_Y, gViewer.upAxis == 2 ? desk::MF_CHECKED : desk::MF_UNCHECKED);
}

void SetUpAxis(desk::Window window, int axis) {
  if (axis == gViewer.upAxis || !gViewer.scene || !gViewer.camera) return;
  if (gViewer.currentScenePath[0] && ImportFormatKnown(gViewer.currentScenePath)) {
    char path[VX_PATH_SIZE];
    snprintf(path, sizeof path, "%s", gViewer.currentScenePath);
    if (LoadImportedFile(window, path, axis)) RenderAndShow(window);
    return;
  }
  turn = axis == 2 ? kYToZ : kZToY;
  r3d::SceneForAllClumps(gViewer.scene, TurnClump, nullptr);
  gViewer.upAxis = axis;
  ComputeSceneExtent();
  const double at[3] = {0.5773502692, 0.5773502692, -0.5773502692};
  const double up[3] = {0.4082482904, 0.4082482904, 0.8164965809};
  OrbitToDirection(at, up);
  FitView();
  RenderAndShow(window);
}
