// Saved views: up to fifteen views read from the scene file, listed in the
// "&Saved Views" popup at the top of the View menu (numbered from 0, names
// lower-cased after their first character), and applied to the camera with
// the view window widened to the viewport's shape.
#include "vxview/shell/saved_views.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/render3d/render3d.h"
#include "vxview/resources/viewer_resources.h"
#include "vxview/shell/commands.h"
#include "vxview/shell/render_context.h"
#include "vxview/shell/viewer_state.h"

// A view's index in this table is also the number shown in its menu item and its offset from
// CMD_SAVED_VIEW_FIRST, so table and menu must change together. Views are appended one at a time
// or cleared all at once. The first one added also creates the popup, and clearing removes it.
// Applying a view copies its record into the shared camera and draws a frame.
SavedView savedViews[MAX_SAVED_VIEWS];
int32_t savedViewCount = 0;

namespace {

constexpr int kViewMenuPosition = 2;  // File, Settings, View, Help

void LowerAfterFirst(char* text) {
  if (!text[0]) return;
  // The cast keeps bytes above 127 from reaching tolower as negative values, which is undefined.
  for (char* p = text + 1; *p; ++p) *p = char(tolower(static_cast<unsigned char>(*p)));
}

desk::Menu ViewMenu(desk::Window window) {
  return desk::GetSubMenu(desk::GetMenu(window), kViewMenuPosition);
}

}  // namespace

void ClearSavedViews(desk::Window window) {
  if (savedViewCount > 0) {
    desk::Menu view = ViewMenu(window);
    if (view) {
      desk::DeleteMenu(view, 0, desk::MF_BYPOSITION);
      // Deleting the popup moves its separator up to position 0, so the same call removes that
      // too.
      desk::DeleteMenu(view, 0, desk::MF_BYPOSITION);
    }
  }
  memset(savedViews, 0, sizeof savedViews);
  savedViewCount = 0;
  desk::DrawMenuBar(window);
}

bool AddSavedView(desk::Window window, const SavedView* record) {
  if (savedViewCount >= MAX_SAVED_VIEWS) return false;
  SavedView& slot = savedViews[savedViewCount];
  slot = *record;
  // A name filling its whole array may arrive unterminated, and the string calls below need an
  // end.
  slot.name[sizeof slot.name - 1] = '\0';
  slot.description[sizeof slot.description - 1] = '\0';
  desk::Menu view = ViewMenu(window);
  desk::Menu popup = nullptr;
  if (view) {
    if (savedViewCount == 0) {
      desk::InsertMenu(view, 0, desk::MF_BYPOSITION | desk::MF_SEPARATOR, CMD_MENU_SEPARATOR, nullptr);
      popup = desk::CreatePopupMenu();
      char title[1024];
      desk::LoadStringRes(instance, IDS_SAVED_VIEWS, title, sizeof title);
      // Inserting at 0 pushes the separator down to 1, the order ClearSavedViews relies on.
      desk::InsertMenuPopup(view, 0, popup, title, MF_BYPOSITION);
    } else {
      popup = desk::GetSubMenu(view, 0);
    }
  }
  LowerAfterFirst(slot.name);
  char item[600];
  // View 3 with name "TOP View" and description "FRONT Side" becomes "&3 Top view (Front side)".
  int n = snprintf(item, sizeof item, "&%d %s", savedViewCount, slot.name);
  if (slot.description[0]) {
    LowerAfterFirst(slot.description);
    snprintf(item + n, sizeof item - size_t(n), " (%s)", slot.description);
  }
  // Without a menu the view is still stored and counted.
  if (popup) desk::AppendMenu(popup, desk::MF_STRING, CMD_SAVED_VIEW_FIRST + savedViewCount, item);
  ++savedViewCount;
  desk::DrawMenuBar(window);
  return true;
}

void ApplySavedView(desk::Window window, int index) {
  if (index < 0 || index >= savedViewCount || !gViewer.camera) return;
  const SavedView& v = savedViews[index];
  r3d::Camera* camera = gViewer.camera;
  r3d::CameraSetProjection(camera, v.perspective ? r3d::PROJECTION_PERSPECTIVE : r3d::PROJECTION_PARALLEL);
  r3d::CameraSetLookAt(camera, r3d::Vec3{v.lookAt[0], v.lookAt[1], v.lookAt[2]});
  r3d::CameraSetLookUp(camera, r3d::Vec3{v.lookUp[0], v.lookUp[1], v.lookUp[2]});
  float cw = 0, ch = 0;
  r3d::CameraGetViewWindow(camera, &cw, &ch);
  float aspect = ch / cw;
  float w = v.viewWindowWidth, h = v.viewWindowHeight;
  // The floor keeps zero or negative sizes out of the division below.
  if (w < 0.00001f) w = 0.00001f;
  if (h < 0.00001f) h = 0.00001f;
  // Only one side grows, so the saved area stays visible: with aspect 0.5, 2 by 2 becomes 4 by 2,
  // and 4 by 1 becomes 4 by 2.
  if (h / w > aspect) {
    w = h / aspect;
  } else {
    h = w * aspect;
  }
  r3d::CameraSetViewWindow(camera, w, h);
  r3d::CameraSetViewOffset(camera, v.viewOffsetX, v.viewOffsetY);
  r3d::CameraSetNearClip(camera, v.nearClip);
  r3d::CameraSetFarClip(camera, v.farClip);
  r3d::CameraSetPosition(camera, r3d::Vec3{v.position[0], v.position[1], v.position[2]});
  RenderAndShow(window);
}
