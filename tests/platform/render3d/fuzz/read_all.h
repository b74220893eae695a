// The stream reader driven the way the viewer drives it, shared by the fuzz
// target and the corpus replay test: every chunk, camera, palette and scene
// bodies as objects, saved views field by field, unknown chunks skipped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/render3d/render3d.h"

struct ReadAllResult {
  int objects = 0;    // chunks read successfully
  int lastError = 0;  // the library's code when a read failed, else 0
  long triangles = 0;
};

// With render set, each scene read is also drawn into a small camera (the
// last camera read, resized, or a default one), so hostile geometry reaches
// the rasterizer too.
inline ReadAllResult ReadAllChunks(const uint8_t* data, size_t size, bool render = false) {
  ReadAllResult r;
  r3d::Camera* camera = nullptr;
  r3d::Stream* s = r3d::StreamOpenMemory(data, size);
  if (!s) {
    r.lastError = r3d::LastError();
    return r;
  }
  uint32_t type;
  while (r3d::StreamReadChunkHeader(s, &type)) {
    bool ok = true;
    if (type == r3d::CHUNK_CAME) {
      r3d::Camera* c = r3d::StreamReadCamera(s, 8);
      ok = c != nullptr;
      if (c && render && r3d::CameraSetViewport(c, 0, 0, 32, 24)) {
        if (camera) {
          r3d::ImageDestroy(r3d::CameraGetBackdrop(camera));
          r3d::CameraDestroy(camera);
        }
        camera = c;
      } else if (c) {
        r3d::ImageDestroy(r3d::CameraGetBackdrop(c));
        r3d::CameraDestroy(c);
      }
    } else if (type == r3d::CHUNK_SCEN) {
      r3d::Scene* sc = r3d::StreamReadScene(s, 0);
      ok = sc != nullptr;
      r.triangles += r3d::SceneTriangleCount(sc);
      if (sc && render) {
        r3d::Camera* c = camera ? camera : r3d::CameraCreate(32, 24);
        r3d::CameraBeginUpdate(c);
        r3d::CameraClear(c);
        r3d::SceneRender(sc);
        r3d::CameraEndUpdate(c);
        if (c != camera) r3d::CameraDestroy(c);
      }
      r3d::SceneDestroy(sc);
      r3d::StreamSkipChunk(s);
    } else if (type == r3d::CHUNK_PALL) {
      uint8_t pal[1024];
      ok = r3d::StreamReadPalette(s, pal);
    } else if (type == r3d::CHUNK_VIEW) {
      char text[256];
      float reals[15];
      int32_t ints[4];
      for (int i = 0; i < 2 && ok; ++i) {
        ok = r3d::StreamReadChunkHeader(s, &type) && type == r3d::CHUNK_STNG &&
             r3d::StreamChunkLength(s) <= sizeof text &&
             r3d::StreamReadBytes(s, text, r3d::StreamChunkLength(s));
      }
      ok = ok && r3d::StreamReadReals(s, reals, 15) && r3d::StreamReadInts(s, ints, 4);
    } else {
      ok = r3d::StreamSkipChunk(s);
    }
    if (!ok) {
      r.lastError = r3d::LastError();
      break;
    }
    ++r.objects;
  }
  // A header that could not be read before the end is damage too.
  if (r.lastError == 0 && r3d::StreamRemaining(s) > 0) r.lastError = r3d::LastError();
  r3d::StreamClose(s);
  if (camera) {
    r3d::ImageDestroy(r3d::CameraGetBackdrop(camera));
    r3d::CameraDestroy(camera);
  }
  return r;
}
