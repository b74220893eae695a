// Opening a mesh or CAD file directly: the file is read by the import
// library's worker process (so a damaged file costs a message, never the
// viewer), built into the same scene a .vxs load gives (tagged clumps,
// levels, colours, a headlight and an ambient light) with a camera framed
// for the viewport, and then set up exactly as a loaded scene is. The
// importer's progress shows in the status pane.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/import/framing.h"
#include "platform/import/import.h"
#include "platform/import/levels.h"
#include "platform/import/scene_build.h"
#include "platform/render3d/render3d.h"
#include "vxview/navigation/navigation.h"
#include "vxview/panels/panels.h"
#include "vxview/resources/viewer_resources.h"
#include "vxview/shell/commands.h"
#include "vxview/shell/main_window.h"
#include "vxview/shell/render_context.h"
#include "vxview/shell/saved_views.h"
#include "vxview/shell/scene_loader.h"
#include "vxview/shell/viewer_state.h"

namespace {

struct ImportProgress {
  int lastPercent = -1;
};

void ShowImportProgress(void* context, double fraction) {
  ImportProgress* p = static_cast<ImportProgress*>(context);
  int percent = int(fraction * 100);
  if (percent == p->lastPercent) return;
  p->lastPercent = percent;
  char text[64];
  snprintf(text, sizeof text, "Importing %d%%", percent);
  SetStatusPrompt(text);
}

void Warn(desk::Window window, const std::string& text) {
  desk::MessageBox(window, text.c_str(), caption, desk::MB_ICONEXCLAMATION | desk::MB_OK);
}

// The view the imported model opens in: the isometric one.
ViewRequest OpeningView() {
  ViewRequest v;
  v.name = "Isometric";
  const double at[3] = {0.5773502692, 0.5773502692, -0.5773502692};
  const double up[3] = {0.4082482904, 0.4082482904, 0.8164965809};
  memcpy(v.lookAt, at, sizeof at);
  memcpy(v.lookUp, up, sizeof up);
  return v;
}

}  // namespace

bool LoadImportedFile(desk::Window window, const char* path, int up) {
  momentumActive = false;
  desk::Cursor previous = desk::SetCursor(desk::LoadCursor(desk::IDC_WAIT));
  ImportProgress progress;
  ImportOptions options;
  options.up = up == 2 ? UP_Y : up == 1 ? UP_Z : UP_FROM_FILE;
  options.progress = ShowImportProgress;
  options.progressContext = &progress;
  Model model;
  std::string error;
  bool ok = ImportModel(path, options, &model, &error);
  LevelAssignment levels;
  if (ok) ok = AssignLevels(model, LevelOptions(), &levels, &error);
  if (!ok) {
    SetStatusPrompt("");
    desk::SetCursor(previous);
    Warn(window, error);
    return false;
  }
  // one line for the status pane: textures not drawn, and the like
  std::string warning = model.warnings.empty() ? "" : model.warnings[0];
  gViewer.upAxis = model.turnedFromY ? 2 : 1;
  std::vector<float> points = ModelWorldPoints(model);
  FramedView view;
  // framed for the viewport the window has now (the first window's before there is one)
  desk::Rect client = desk::GetClientRect(window);
  int width = client.right - client.left, height = client.bottom - client.top - VX_BANDS_HEIGHT;
  if (width < 1 || height < 1) width = kViewerViewportWidth, height = kViewerViewportHeight;
  FrameViewForViewport(OpeningView(), points, width, height, &view);

  if (gViewer.scene) {
    DestroyScene(window);  // the heap trimmed after the new scene's first frame
    gViewer.scene = nullptr;
    gViewer.sceneResourcesOpen = r3d::SceneResourcesOpen();
  }
  WriteSummary summary;
  gViewer.scene = BuildScene(model, levels, view, &summary, nullptr, nullptr, &error);
  model = Model();
  if (gViewer.camera) {
    if (r3d::Image* backdrop = r3d::CameraGetBackdrop(gViewer.camera)) r3d::ImageDestroy(backdrop);
    r3d::CameraDestroy(gViewer.camera);
  }
  gViewer.camera = MakeFramedCamera(view, VX_WINDOW_WIDTH, VX_WINDOW_HEIGHT);
  if (!gViewer.scene) gViewer.scene = CreateEmptyScene();
  // The frame is drawn once, of the finished scene: by the caller's
  // RenderAndShow, or by the redraw this posts when nobody draws first.
  if (gViewer.camera) AdoptSceneCameraUndrawn(window);
  ClearSavedViews(window);
  bool result = false;
  if (gViewer.camera && summary.polygons > 0) {
    AttachHeadlight();
    ComputeSceneExtent();
    EnableViewButtons();
    snprintf(gViewer.currentScenePath, sizeof gViewer.currentScenePath, "%s", path);
    const char* slash = strrchr(path, '/');
    snprintf(gViewer.sceneReference, sizeof gViewer.sceneReference, "%s", slash ? slash + 1 : path);
    ResetStatusBar();
    if (warning.empty() && !summary.warnings.empty()) warning = summary.warnings[0];
    if (!warning.empty()) SetStatusPrompt(warning.c_str());
    RefreshLevelsPanel();
    result = true;
  } else {
    SetStatusPrompt("");
    if (gViewer.camera) RenderAndShow(window);  // the empty view, before the message
    Warn(window, error.empty() ? std::string("cannot show ") + path : error);
  }
  playDirection = 0;
  DiscardScript();
  EnableAnimationButtons(false);
  UpdateUpAxisMarks(window);
  desk::SetCursor(previous);
  return result;
}
