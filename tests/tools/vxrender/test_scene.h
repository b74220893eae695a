// The test scene of the vxrender and end-to-end tests: the L-shaped part
// written through the 3D library's stream writer.
#pragma once
#include <string>

#include "platform/render3d/render3d.h"

// The L-shaped part (corner cube, arms of 2 along +X, 1 along +Y, 3
// along +Z); polygons of the X arm on level 2, the rest on level 1; one
// saved view looking from the top. The file's camera looks at it from
// the front.
// depth and dependence are header texts 4 and 5 (the pixel depth the file
// was made for, and "DEVICEDEPENDENT" or anything else).
inline bool WriteLPartScene(const std::string& path, const char* depth = "24",
                            const char* dependence = "ANY") {
  if (!r3d::LibraryIsOpen()) r3d::LibraryOpen("MSWindows");
  r3d::Stream* s = r3d::StreamOpenWrite(path.c_str());
  for (const char* h : {"test part", "2", "scene", depth, dependence, "ref", "ENDREFSECTION"})
    r3d::StreamWriteString(s, h);
  r3d::Camera* c = r3d::CameraCreate(400, 374);
  r3d::CameraSetPosition(c, {1.5f, -30, 2});
  r3d::CameraSetViewWindow(c, 0.2f, 0.2f);
  r3d::CameraSetNearClip(c, 1);
  r3d::CameraSetFarClip(c, 100);
  r3d::StreamWriteCamera(s, c);
  r3d::CameraDestroy(c);
  r3d::SceneResourcesOpen();
  r3d::Scene* scene = r3d::SceneCreate();
  r3d::Clump* clump = r3d::ClumpCreate();
  r3d::ClumpSetTag(clump, 1);
  const int cubes[][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3}};
  for (const auto& q : cubes) {
    int base = r3d::ClumpVertexCount(clump);
    for (int i = 0; i < 8; ++i)
      r3d::ClumpAddVertex(
          clump, {float(q[0] + (i & 1)), float(q[1] + ((i >> 1) & 1)), float(q[2] + ((i >> 2) & 1))});
    static const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                    {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    int level = q[0] > 0 ? 2 : 1;
    for (const auto& f : faces) {
      int idx[4] = {base + f[0], base + f[1], base + f[2], base + f[3]};
      r3d::ClumpAddPolygon(clump, idx, 4, 0.8f, 0.8f, 0.8f, level << 10);
    }
  }
  r3d::SceneAddClump(scene, clump);
  r3d::SceneAddLight(scene, r3d::LightCreate(r3d::LIGHT_DIRECTIONAL));
  r3d::Light* ambient = r3d::LightCreate(r3d::LIGHT_AMBIENT);
  r3d::LightSetColour(ambient, 0.3f, 0.3f, 0.3f);
  r3d::SceneAddLight(scene, ambient);
  r3d::StreamWriteScene(s, scene);
  r3d::SceneDestroy(scene);
  r3d::SceneResourcesClose();
  // Saved view 0: from the top, parallel, framing the part.
  r3d::StreamBeginChunk(s, r3d::CHUNK_VIEW);
  r3d::StreamWriteString(s, "TOP");
  r3d::StreamWriteString(s, "");
  const float reals[15] = {0, 0, -1, 0, 1, 0, 2.5f, 2.5f, 0, 0, 1, 100, 1.5f, 1, 30};
  r3d::StreamWriteReals(s, reals, 15);
  const int32_t ints[4] = {0, 0, 0, 0};
  r3d::StreamWriteInts(s, ints, 4);
  r3d::StreamEndChunk(s);
  return r3d::StreamClose(s);
}
