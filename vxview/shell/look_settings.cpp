// The look of the model (Settings > Edges), kept in its own section "Look"
// of "vxview.ini" so that files written before it existed read as before
// and keep their other sections untouched; and putting it on the scene.
#include <cstdio>
#include <cstdlib>

#include "platform/render3d/render3d.h"
#include "platform/system/profile.h"
#include "vxview/shell/viewer_state.h"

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
}

void WriteLookSettings() {
  sys::ProfileWriteString(kLook, "Edges", gLook.edges ? "1" : "0", VX_SETTINGS_FILE);
}

void ApplyLook(r3d::Scene* scene) {
  if (!scene || r3d::SceneGetEdges(scene) == gLook.edges) return;
  // Out of memory for the edges: the scene is drawn without them.
  r3d::SceneSetEdges(scene, gLook.edges);
}

void UpdateLookMarks(desk::Window window) {
  desk::CheckMenuItem(desk::GetMenu(window), CMD_EDGES, MF_BYCOMMAND | (gLook.edges ? MF_CHECKED : MF_UNCHECKED));
}

void ToggleEdges(desk::Window window) {
  gLook.edges = !gLook.edges;
  gSettings.settingsChanged = true;
  UpdateLookMarks(window);
  RenderAndShow(window);
}
