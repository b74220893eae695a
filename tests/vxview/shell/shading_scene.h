// A round part for the shading tests: a 48-sided cylinder about z (radius 3,
// from z = -3 to 3) seen from (0, -20, 0) along +y, written as a .vxs file
// with the library's stream writer, with a headlight and an ambient light;
// and the brightness profile of a scan line across it.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/render3d/render3d.h"

namespace shadingtest {

inline bool WriteCylinderScene(const std::string& path) {
  if (!r3d::LibraryIsOpen() && !r3d::LibraryOpen("MSWindows")) return false;
  r3d::Stream* s = r3d::StreamOpenWrite(path.c_str());
  if (!s) return false;
  const char* header[] = {"shading test", "2", "scene", "24", "ANY", "ref", "ENDREFSECTION"};
  for (const char* h : header) r3d::StreamWriteString(s, h);
  r3d::Camera* c = r3d::CameraCreate(400, 374);
  r3d::CameraSetPosition(c, {0, -20, 0});
  r3d::CameraSetLookAt(c, {0, 1, 0});
  r3d::CameraSetLookUp(c, {0, 0, 1});
  r3d::CameraSetViewWindow(c, 0.5f, 0.5f);
  r3d::CameraSetNearClip(c, 0.5f);
  r3d::CameraSetFarClip(c, 500.0f);
  r3d::StreamWriteCamera(s, c);
  r3d::CameraDestroy(c);
  r3d::SceneResourcesOpen();
  r3d::Scene* scene = r3d::SceneCreate();
  r3d::Clump* part = r3d::ClumpCreate();
  r3d::ClumpSetTag(part, 1);
  const int n = 48;
  for (int i = 0; i < n; ++i) {
    float a = 2.0f * float(M_PI) * float(i) / float(n);
    r3d::ClumpAddVertex(part, {3 * std::cos(a), 3 * std::sin(a), -3});
    r3d::ClumpAddVertex(part, {3 * std::cos(a), 3 * std::sin(a), 3});
  }
  for (int i = 0; i < n; ++i) {
    int j = (i + 1) % n;
    const int side[4] = {2 * i, 2 * j, 2 * j + 1, 2 * i + 1};
    r3d::ClumpAddPolygon(part, side, 4, 0.9f, 0.9f, 0.9f, 1 << 10);
  }
  std::vector<int> bottom, top;
  for (int i = n - 1; i >= 0; --i) bottom.push_back(2 * i);
  for (int i = 0; i < n; ++i) top.push_back(2 * i + 1);
  r3d::ClumpAddPolygon(part, bottom.data(), n, 0.9f, 0.9f, 0.9f, 1 << 10);
  r3d::ClumpAddPolygon(part, top.data(), n, 0.9f, 0.9f, 0.9f, 1 << 10);
  r3d::SceneAddClump(scene, part);
  r3d::SceneAddLight(scene, r3d::LightCreate(r3d::LIGHT_DIRECTIONAL));
  r3d::Light* ambient = r3d::LightCreate(r3d::LIGHT_AMBIENT);
  r3d::LightSetColour(ambient, 0.2f, 0.2f, 0.2f);
  r3d::SceneAddLight(scene, ambient);
  bool ok = r3d::StreamWriteScene(s, scene);
  r3d::SceneDestroy(scene);
  r3d::SceneResourcesClose();
  return r3d::StreamClose(s) && ok;
}

// The green channel along row y from x0 to x1 of an image of 0x00RRGGBB
// pixels, and what it shows: the largest step between neighbours, and
// the neighbours that break rising to the middle and falling after it (by
// more than one level).
struct ScanLine {
  int largestStep = 0;
  int wrongWay = 0;
};
inline ScanLine Scan(const uint32_t* pixels, int stride, int y, int x0, int x1) {
  ScanLine r;
  const int middle = (x0 + x1) / 2;
  for (int x = x0; x < x1; ++x) {
    int a = int(pixels[size_t(y) * size_t(stride) + size_t(x)] >> 8 & 255);
    int b = int(pixels[size_t(y) * size_t(stride) + size_t(x) + 1] >> 8 & 255);
    r.largestStep = std::max(r.largestStep, std::abs(b - a));
    if ((x < middle && b < a - 1) || (x >= middle && b > a + 1)) ++r.wrongWay;
  }
  return r;
}

}  // namespace shadingtest
