// The frame the real-mesh benchmarks time, shared by the files that time it
// in different ways: the loaded mesh of a benchmark's first argument, and
// one flat frame of it on the render threads set.
#pragma once

#include <benchmark/benchmark.h>

#include "bench/render3d/real_mesh.h"
#include "platform/render3d/render3d.h"

// The mesh of state.range(0), loaded on first use. Failure: null, with the
// benchmark skipped and the reason given.
inline RealMesh* LoadedRealMesh(benchmark::State& state) {
  static bool open = r3d::LibraryOpen("MSWindows") && r3d::SceneResourcesOpen();
  if (!open) {
    state.SkipWithError("the 3D library did not open");
    return nullptr;
  }
  RealMesh& r = TheRealMesh(int(state.range(0)));
  if (!r.scene || !r.camera) {
    state.SkipWithError(r.error.c_str());
    return nullptr;
  }
  return &r;
}

inline void DrawRealMesh(RealMesh& r) {
  r3d::CameraBeginUpdate(r.camera);
  r3d::CameraClear(r.camera);
  r3d::SceneRender(r.scene);
  r3d::CameraEndUpdate(r.camera);
}
