// The look of the model (Settings > Edges, Settings > Shading), kept in its
// own section "Look" of "vxview.ini" so that files written before it
// existed read as before and keep their other sections untouched; and
// putting it on the scene and the camera. In smooth shading the headlight
// is turned to the camera before every frame, so whatever moved the camera
// (a view, Reset, Fit, a window-area zoom, a script, the wheel or keys)
// leaves no view dark; flat shading leaves the headlight to the navigation
// as before.
#include <strings.h>

#include <cstdio>
#include <cstdlib>

#include "platform/render3d/render3d.h"
#include "platform/system/profile.h"
#include "vxview/shell/viewer_state.h"
#include "vxview/shell/commands.h"
#include "vxview/shell/render_context.h"
#include "vxview/shell/settings.h"

LookSettings gLook;

namespace {

constexpr const char* kLook = "Look";

int ReadInt(const char* key, int fallback) {
  char value[32], def[32];
  snprintf(def, sizeof def, "%d", fallback);
  sys::ProfileReadString(kLook, key, def, value, sizeof value, VX_SETTINGS_FILE);
  char* end = nullptr;
  long v = strtol(value, &end, 10);
  if (end == value) return fallback;
  return int(v);
}

}  // namespace

void ReadLookSettings() {
  gLook = LookSettings{};
  // Anything but 1 leaves the edges off, the default.
  gLook.edges = ReadInt("Edges", 0) == 1;
  char value[32];
  sys::ProfileReadString(kLook, "Shading", "Smooth", value, sizeof value, VX_SETTINGS_FILE);
  // Anything but Flat (a missing key, a value from a later version): Smooth.
  gLook.shading = strcasecmp(value, "Flat") == 0 ? Shading::Flat : Shading::Smooth;
}

void WriteLookSettings() {
  sys::ProfileWriteString(kLook, "Edges", gLook.edges ? "1" : "0", VX_SETTINGS_FILE);
  sys::ProfileWriteString(kLook, "Shading", gLook.shading == Shading::Flat ? "Flat" : "Smooth",
                          VX_SETTINGS_FILE);
}

void ApplyLook(r3d::Scene* scene) {
  if (gViewer.camera) {
    const bool smooth = gLook.shading == Shading::Smooth;
    r3d::CameraSetShading(gViewer.camera, smooth ? r3d::SHADING_SMOOTH : r3d::SHADING_FLAT);
    if (smooth) AlignHeadlight();
  }
  if (!scene || r3d::SceneGetEdges(scene) == gLook.edges) return;
  // Out of memory for the edges: the scene is drawn without them.
  r3d::SceneSetEdges(scene, gLook.edges);
}

void UpdateLookMarks(desk::Window window) {
  desk::Menu menu = desk::GetMenu(window);
  if (!menu) return;
  desk::CheckMenuItem(menu, CMD_EDGES, MF_BYCOMMAND | (gLook.edges ? MF_CHECKED : MF_UNCHECKED));
  const bool smooth = gLook.shading == Shading::Smooth;
  desk::CheckMenuItem(menu, CMD_SHADING_SMOOTH, MF_BYCOMMAND | (smooth ? MF_CHECKED : MF_UNCHECKED));
  desk::CheckMenuItem(menu, CMD_SHADING_FLAT, MF_BYCOMMAND | (smooth ? MF_UNCHECKED : MF_CHECKED));
}

void SetShading(desk::Window window, Shading shading) {
  if (shading != gLook.shading) {
    gLook.shading = shading;
    gSettings.settingsChanged = true;
  }
  UpdateLookMarks(window);
  RenderAndShow(window);
}

void ToggleEdges(desk::Window window) {
  gLook.edges = !gLook.edges;
  gSettings.settingsChanged = true;
  UpdateLookMarks(window);
  RenderAndShow(window);
}
