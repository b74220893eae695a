// The camera's image onto a device context (camera_show.h), through the 3D
// library's changed region and pixels and the desktop layer's pixel copy.
#include "vxview/shell/camera_show.h"

#include <cstddef>

void ShowCamera(r3d::Camera* camera, desk::DC dc) {
  int x, y, w, h;
  if (!camera || !dc || !r3d::CameraShowRegion(camera, &x, &y, &w, &h)) return;
  int vpX, vpY, vpW, vpH;
  r3d::CameraGetViewport(camera, &vpX, &vpY, &vpW, &vpH);
  int stride = 0;
  const uint32_t* pixels = r3d::CameraPixels(camera, &stride) + size_t(y) * stride + x;
  desk::DcDrawPixels(dc, vpX + x, vpY + y, w, h, pixels, stride);
  r3d::CameraShowDone(camera);
}
