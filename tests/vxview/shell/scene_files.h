// Scene files for the shell tests, written with the 3D library's stream
// writer: a valid header, camera, palette, scene of boxes with lights and
// saved views, and the damaged variants the loader must refuse. A file is a
// list of chunk writers run in order, so a test states the layout it needs.
#pragma once
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/render3d/render3d.h"

namespace shelltest {

using ChunkWriter = std::function<bool(r3d::Stream*)>;

inline bool WriteFile(const std::string& path, const std::vector<ChunkWriter>& chunks) {
  // The writer opens the library for itself and closes it again, so the
  // viewer's own open and close are what the tests see.
  if (!r3d::LibraryOpen("MSWindows")) return false;
  r3d::Stream* s = r3d::StreamOpenWrite(path.c_str());
  bool ok = s != nullptr;
  if (s) {
    for (const auto& chunk : chunks) ok = chunk(s) && ok;
    ok = r3d::StreamClose(s) && ok;
  }
  r3d::LibraryClose();
  return ok;
}

inline ChunkWriter Text(const std::string& text) {
  return [text](r3d::Stream* s) { return r3d::StreamWriteString(s, text.c_str()); };
}

struct HeaderTexts {
  std::string version = "2";
  std::string depth = "24";
  std::string dependence = "ANYDEVICE";
  std::string reference = "ref-text";
  std::vector<std::string> references = {"1 body", "2 holes"};
};

inline std::vector<ChunkWriter> Header(const HeaderTexts& h = {}) {
  std::vector<ChunkWriter> out = {Text("Korvex export"), Text(h.version),    Text("scene"),
                                  Text(h.depth),         Text(h.dependence), Text(h.reference)};
  for (const auto& r : h.references) out.push_back(Text(r));
  out.push_back(Text("ENDREFSECTION"));
  return out;
}

struct CameraSetup {
  r3d::Vec3 position{0, -30, 0};
  r3d::Vec3 lookAt{0, 1, 0};
  r3d::Vec3 lookUp{0, 0, 1};
  float window[2] = {0.4f, 0.4f};
  float nearClip = 1.0f, farClip = 200.0f;
  int projection = r3d::PROJECTION_PERSPECTIVE;
  float background[3] = {0.2f, 0.4f, 0.6f};
};

inline ChunkWriter Camera(const CameraSetup& c = {}) {
  return [c](r3d::Stream* s) {
    r3d::Camera* cam = r3d::CameraCreate(400, 374);
    r3d::CameraSetPosition(cam, c.position);
    r3d::CameraSetLookAt(cam, c.lookAt);
    r3d::CameraSetLookUp(cam, c.lookUp);
    r3d::CameraSetViewWindow(cam, c.window[0], c.window[1]);
    r3d::CameraSetNearClip(cam, c.nearClip);
    r3d::CameraSetFarClip(cam, c.farClip);
    r3d::CameraSetProjection(cam, c.projection);
    r3d::CameraSetBackground(cam, c.background[0], c.background[1], c.background[2]);
    bool ok = r3d::StreamWriteCamera(s, cam);
    r3d::CameraDestroy(cam);
    return ok;
  };
}

struct LightSetup {
  int type;
  const char* name;
};

// A scene of one box clump per entry of boxes ({min, max}), red, polygon
// tag level 1 (1 << 10), with the given lights.
struct SceneContents {
  std::vector<std::pair<r3d::Vec3, r3d::Vec3>> boxes = {{{-5, -5, -5}, {5, 5, 5}}};
  std::vector<LightSetup> lights = {{r3d::LIGHT_DIRECTIONAL, nullptr}, {r3d::LIGHT_AMBIENT, nullptr}};
};

inline void AddBox(r3d::Clump* clump, r3d::Vec3 lo, r3d::Vec3 hi) {
  int base = r3d::ClumpVertexCount(clump);
  for (int i = 0; i < 8; ++i)
    r3d::ClumpAddVertex(clump, {(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
  static const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                  {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& f : faces) {
    int idx[4] = {base + f[0], base + f[1], base + f[2], base + f[3]};
    r3d::ClumpAddPolygon(clump, idx, 4, 0.9f, 0.1f, 0.1f, 1 << 10);
  }
}

inline ChunkWriter Scene(const SceneContents& contents = {}) {
  return [contents](r3d::Stream* s) {
    if (!r3d::SceneResourcesOpen()) return false;
    r3d::Scene* scene = r3d::SceneCreate();
    for (const auto& box : contents.boxes) {
      r3d::Clump* clump = r3d::ClumpCreate();
      AddBox(clump, box.first, box.second);
      r3d::SceneAddClump(scene, clump);
    }
    for (const auto& l : contents.lights) {
      r3d::Light* light = r3d::LightCreate(l.type);
      if (l.name) r3d::LightSetName(light, l.name);
      r3d::SceneAddLight(scene, light);
    }
    bool ok = r3d::StreamWriteScene(s, scene);
    r3d::SceneDestroy(scene);
    r3d::SceneResourcesClose();
    return ok;
  };
}

inline ChunkWriter Palette() {
  return [](r3d::Stream* s) {
    uint8_t entries[1024];
    for (int i = 0; i < 256; ++i) {
      entries[4 * i] = uint8_t(i);
      entries[4 * i + 1] = uint8_t(255 - i);
      entries[4 * i + 2] = uint8_t(i / 2);
      entries[4 * i + 3] = 0;
    }
    return r3d::StreamWritePalette(s, entries);
  };
}

struct ViewRecord {
  std::string name = "View";
  std::string description;
  float reals[15] = {0, 1, 0, 0, 0, 1, 10, 0, 0, 0, 1, 500, 0, -50, 0};
  int32_t words[4] = {0, 1, 0, 0};
};

inline ChunkWriter View(const ViewRecord& v) {
  return [v](r3d::Stream* s) {
    return r3d::StreamBeginChunk(s, r3d::CHUNK_VIEW) && r3d::StreamWriteString(s, v.name.c_str()) &&
           r3d::StreamWriteString(s, v.description.c_str()) && r3d::StreamWriteReals(s, v.reals, 15) &&
           r3d::StreamWriteInts(s, v.words, 4) && r3d::StreamEndChunk(s);
  };
}

// A chunk header with a given type and length followed by length bytes.
inline ChunkWriter Raw(uint32_t type, const std::string& data) {
  return [type, data](r3d::Stream* s) {
    return r3d::StreamWriteChunkHeader(s, type, uint32_t(data.size())) &&
           (data.empty() || r3d::StreamWriteBytes(s, data.data(), data.size()));
  };
}

// Raw bytes outside any chunk (a truncated tail, a cut header).
inline ChunkWriter Bytes(const std::string& data) {
  return [data](r3d::Stream* s) { return r3d::StreamWriteBytes(s, data.data(), data.size()); };
}

inline std::vector<ChunkWriter> Concat(std::vector<std::vector<ChunkWriter>> parts) {
  std::vector<ChunkWriter> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The usual good file: header, camera, scene.
inline std::vector<ChunkWriter> GoodScene(const SceneContents& scene = {}, const CameraSetup& cam = {}) {
  return Concat({Header(), {Camera(cam), Scene(scene)}});
}

}  // namespace shelltest
