// Showing a camera's image on a desktop device context: the region changed
// since the last show lands at the viewport's position in the client area.
#include "platform/render3d/internal.h"

namespace r3d {

#ifdef R3D_HAVE_DESKTOP
bool CameraBeginUpdate(Camera* camera, desk::Window) { return CameraBeginUpdate(camera); }

void CameraShow(Camera* camera, desk::DC dc) {
  int x, y, w, h;
  if (!camera || !dc || !CameraShowRegion(camera, &x, &y, &w, &h)) return;
  const uint32_t* pixels = camera->image.pixels.data() + size_t(y) * camera->image.width + x;
  desk::DcDrawPixels(dc, camera->vpX + x, camera->vpY + y, w, h, pixels, camera->image.width);
  CameraShowDone(camera);
}
#endif

}  // namespace r3d
