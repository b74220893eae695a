// Edges on the real meshes (see real_mesh.h) at 1280 x 1024: a frame with
// Settings > Edges on, beside the same frame without them, on one thread
// and on every core; with the scene's bytes per triangle once its edges are
// computed (the memory budget counts them) and the time computing them
// took, once per scene.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

#include "bench/render3d/real_mesh.h"
#include "platform/render3d/render3d.h"

namespace {

struct EdgeFigures {
  bool done = false;
  double bytesBefore = 0, bytesAfter = 0, buildMs = 0, edges = 0;
};

EdgeFigures figures[kRealMeshCount];

RealMesh* Loaded(benchmark::State& state) {
  static bool open = r3d::LibraryOpen("MSWindows") && r3d::SceneResourcesOpen();
  RealMesh& r = TheRealMesh(int(state.range(0)));
  if (!open || !r.scene || !r.camera) {
    state.SkipWithError(open ? r.error.c_str() : "the 3D library did not open");
    return nullptr;
  }
  return &r;
}

r3d::Clump* AddEdges(r3d::Clump* c, void* total) {
  *static_cast<double*>(total) += double(r3d::ClumpEdgeCount(c));
  return c;
}

void BM_RealMeshFrame(benchmark::State& state) {
  RealMesh* r = Loaded(state);
  if (!r) return;
  const int which = int(state.range(0));
  const bool edges = state.range(2) != 0;
  EdgeFigures& f = figures[which];
  if (edges && !f.done) {
    const double triangles = double(r3d::SceneTriangleCount(r->scene));
    f.bytesBefore = double(r3d::SceneMemoryBytes(r->scene)) / triangles;
    auto start = std::chrono::steady_clock::now();
    r3d::SceneSetEdges(r->scene, true);
    f.buildMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    f.bytesAfter = double(r3d::SceneMemoryBytes(r->scene)) / triangles;
    r3d::SceneForAllClumps(r->scene, AddEdges, &f.edges);
    f.done = true;
  }
  r3d::SceneSetEdges(r->scene, edges);
  const int threads = state.range(1) == 0 ? int(std::thread::hardware_concurrency()) : int(state.range(1));
  r3d::SetRenderThreads(threads);
  auto draw = [&] {
    r3d::CameraBeginUpdate(r->camera);
    r3d::CameraClear(r->camera);
    r3d::SceneRender(r->scene);
    r3d::CameraEndUpdate(r->camera);
  };
  draw();  // warms the frame's buffers
  for (auto _ : state) {
    draw();
    benchmark::DoNotOptimize(r3d::CameraPixels(r->camera, nullptr));
  }
  r3d::SetRenderThreads(0);
  r3d::SceneSetEdges(r->scene, false);
  state.counters["threads"] = threads;
  state.counters["triangles"] = double(r3d::SceneTriangleCount(r->scene));
  if (edges) {
    state.counters["edges"] = f.edges;
    state.counters["bytes_per_triangle"] = f.bytesBefore;
    state.counters["with_edges_bytes_per_triangle"] = f.bytesAfter;
    state.counters["edges_build_ms"] = f.buildMs;
  }
  std::string label = r->name;
  label.append(edges ? " edges" : " no edges");
  state.SetLabel(label);
}

void Cases(benchmark::internal::Benchmark* b) {
  for (long m = 0; m < kRealMeshCount; ++m)
    for (long t : {1L, 0L})
      for (long e : {0L, 1L}) b->Args({m, t, e});
  b->ArgNames({"mesh", "threads(0=all)", "edges"});
}

BENCHMARK(BM_RealMeshFrame)->Apply(Cases)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
