// Small scene builders shared by the 3D library's tests.
#include "tests/platform/render3d/test_scenes.h"

// Sets up what a rendering test needs and reads the result back. The library scope is opened
// first, then the camera, light and polygons are made, a frame is drawn, and pixels are read from
// the camera afterwards. Cameras are left for the caller to destroy.
LibraryScope::LibraryScope() {
  r3d::LibraryOpen("MSWindows");
  r3d::SceneResourcesOpen();
}

LibraryScope::~LibraryScope() {
  r3d::SceneResourcesClose();
  r3d::LibraryClose();
}

r3d::Camera* FrontCamera(int w, int h) {
  r3d::Camera* c = r3d::CameraCreate(w, h);
  r3d::CameraSetPosition(c, {0, -10, 0});
  r3d::CameraSetLookAt(c, {0, 1, 0});
  r3d::CameraSetLookUp(c, {0, 0, 1});
  // Scaling the half height by h / w keeps pixels square: 120 x 100 gives 0.5 by about 0.417.
  r3d::CameraSetViewWindow(c, 0.5f, 0.5f * float(h) / float(w));
  r3d::CameraSetNearClip(c, 1);
  r3d::CameraSetFarClip(c, 100);
  return c;
}

void RenderFrame(r3d::Camera* camera, r3d::Scene* scene) {
  r3d::CameraBeginUpdate(camera);
  r3d::CameraClear(camera);
  if (scene) r3d::SceneRender(scene);
  r3d::CameraEndUpdate(camera);
}

uint32_t PixelAt(r3d::Camera* camera, int x, int y) {
  int stride = 0;
  const uint32_t* p = r3d::CameraPixels(camera, &stride);
  // Rows lie stride pixels apart, which need not equal the width; x and y are not range checked.
  return p[size_t(y) * size_t(stride) + size_t(x)];
}

int CountPixels(r3d::Camera* camera, uint32_t colour) {
  int x, y, w, h, n = 0;
  r3d::CameraGetViewport(camera, &x, &y, &w, &h);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) n += PixelAt(camera, i, j) == colour;
  return n;
}

r3d::Clump* FlatPolygon(const float (*xz)[2], int count, float depth, float r, float g, float b, int tag) {
  r3d::Clump* c = r3d::ClumpCreate();
  int idx[64];
  // The second coordinate becomes world z and depth becomes y, so depth 5 is 15 units from
  // FrontCamera's eye.
  for (int i = 0; i < count; ++i) idx[i] = r3d::ClumpAddVertex(c, {xz[i][0], depth, xz[i][1]});
  r3d::ClumpAddPolygon(c, idx, count, r, g, b, tag);
  return c;
}

void AddFullAmbient(r3d::Scene* scene) {
  r3d::Light* l = r3d::LightCreate(r3d::LIGHT_AMBIENT);
  r3d::LightSetColour(l, 1, 1, 1);
  r3d::SceneAddLight(scene, l);
}
