// Frame time at 1280 x 1024 for 10k, 100k and 1M triangles, one thread and
// every core, for the 3D library's rasterizer and, in the same run, Mesa's
// llvmpipe drawing the same triangles (see llvmpipe_peer.h); and the bytes a
// 1M-triangle scene holds once read back from a .vxs stream.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <map>
#include <thread>

#include "bench/render3d/bench_mesh.h"
#include "bench/render3d/llvmpipe_peer.h"
#include "platform/render3d/render3d.h"

namespace {

const BenchMesh& Mesh(long triangles) {
  static std::map<long, BenchMesh> meshes;
  auto it = meshes.find(triangles);
  if (it == meshes.end()) it = meshes.emplace(triangles, MakeBenchMesh(triangles)).first;
  return it->second;
}

void OpenLibrary() {
  static bool open = r3d::LibraryOpen("MSWindows") && r3d::SceneResourcesOpen();
  (void)open;
}

r3d::Scene* BuildScene(const BenchMesh& m) {
  r3d::Scene* scene = r3d::SceneCreate();
  r3d::Light* ambient = r3d::LightCreate(r3d::LIGHT_AMBIENT);
  r3d::LightSetColour(ambient, 1, 1, 1);
  r3d::SceneAddLight(scene, ambient);
  r3d::Clump* c = r3d::ClumpCreate();
  for (size_t i = 0; i < m.xyz.size(); i += 3) r3d::ClumpAddVertex(c, {m.xyz[i], m.xyz[i + 1], m.xyz[i + 2]});
  for (size_t t = 0; t < m.colours.size(); ++t) {
    const int tri[3] = {int(m.indices[3 * t]), int(m.indices[3 * t + 1]), int(m.indices[3 * t + 2])};
    uint32_t col = m.colours[t];
    r3d::ClumpAddPolygon(c, tri, 3, float(col >> 16 & 255) / 255, float(col >> 8 & 255) / 255,
                         float(col & 255) / 255, 0);
  }
  r3d::SceneAddClump(scene, c);
  return scene;
}

r3d::Scene* Scene(long triangles) {
  static std::map<long, r3d::Scene*> scenes;
  OpenLibrary();
  auto it = scenes.find(triangles);
  if (it == scenes.end()) it = scenes.emplace(triangles, BuildScene(Mesh(triangles))).first;
  return it->second;
}

int Threads(const benchmark::State& state) {
  return state.range(1) == 0 ? int(std::thread::hardware_concurrency()) : int(state.range(1));
}

r3d::Camera* BenchCamera() {
  r3d::Camera* cam = r3d::CameraCreate(kBenchWidth, kBenchHeight);
  r3d::CameraSetViewWindow(cam, kBenchWindowW, kBenchWindowH);
  r3d::CameraSetNearClip(cam, kBenchNear);
  r3d::CameraSetFarClip(cam, kBenchFar);
  return cam;
}

void RenderOnce(r3d::Camera* cam, r3d::Scene* scene) {
  r3d::CameraBeginUpdate(cam);
  r3d::CameraClear(cam);
  r3d::SceneRender(scene);
  r3d::CameraEndUpdate(cam);
}

void BM_Ours(benchmark::State& state) {
  r3d::Scene* scene = Scene(state.range(0));
  r3d::Camera* cam = BenchCamera();
  r3d::SetRenderThreads(Threads(state));
  for (auto _ : state) {
    RenderOnce(cam, scene);
    benchmark::DoNotOptimize(r3d::CameraPixels(cam, nullptr));
  }
  state.counters["threads"] = Threads(state);
  state.counters["triangles"] = double(r3d::SceneTriangleCount(scene));
  r3d::SetRenderThreads(0);
  r3d::CameraDestroy(cam);
}

void BM_Llvmpipe(benchmark::State& state) {
  const BenchMesh& mesh = Mesh(state.range(0));
  // One thread for us is the calling thread alone; for llvmpipe that is
  // LP_NUM_THREADS=0 (rasterizing on the calling thread).
  int threads = state.range(1) == 1 ? 0 : Threads(state);
  LlvmpipePeer* peer = LlvmpipeStart(mesh, threads);
  if (!peer || LlvmpipeFrame(peer) < 0) {  // the first frame warms up
    state.SkipWithError("llvmpipe could not draw");
    LlvmpipeStop(peer);
    return;
  }
  for (auto _ : state) {
    double s = LlvmpipeFrame(peer);
    if (s < 0) {
      state.SkipWithError("llvmpipe frame failed");
      break;
    }
    state.SetIterationTime(s);
  }
  // Both drew the same picture: the share of pixels that differ (edges
  // sampled differently), not timed.
  std::vector<uint32_t> theirs;
  if (LlvmpipePixels(peer, &theirs)) {
    r3d::Camera* cam = BenchCamera();
    RenderOnce(cam, Scene(state.range(0)));
    int stride = 0;
    const uint32_t* ours = r3d::CameraPixels(cam, &stride);
    long differ = 0;
    for (int y = 0; y < kBenchHeight; ++y)
      for (int x = 0; x < kBenchWidth; ++x)
        differ += ours[size_t(y) * size_t(stride) + size_t(x)] != theirs[size_t(y) * kBenchWidth + size_t(x)];
    state.counters["differing_pixels_%"] = 100.0 * double(differ) / (double(kBenchWidth) * kBenchHeight);
    r3d::CameraDestroy(cam);
  }
  state.counters["threads"] = Threads(state);
  state.counters["triangles"] = double(mesh.colours.size());
  LlvmpipeStop(peer);
}

// Bytes the scene holds once read from a stream, as the allocator sees them.
void BM_LoadedSceneBytesPerTriangle(benchmark::State& state) {
  OpenLibrary();
  r3d::Scene* built = BuildScene(Mesh(state.range(0)));
  r3d::Stream* w = r3d::StreamOpenMemoryWrite();
  r3d::StreamWriteScene(w, built);
  size_t size = 0;
  const uint8_t* bytes = r3d::StreamWrittenBytes(w, &size);
  long triangles = r3d::SceneTriangleCount(built);
  r3d::SceneDestroy(built);
  double perTriangle = 0, counted = 0, withEdges = 0, edgesMs = 0, withNormals = 0, normalsMs = 0;
  for (auto _ : state) {
    r3d::Stream* s = r3d::StreamOpenMemory(bytes, size);
    uint32_t type;
    r3d::StreamReadChunkHeader(s, &type);
    size_t before = mallinfo2().uordblks;
    r3d::Scene* scene = r3d::StreamReadScene(s, 0);
    size_t after = mallinfo2().uordblks;
    r3d::StreamClose(s);
    perTriangle = double(after - before) / double(triangles);
    counted = double(r3d::SceneMemoryBytes(scene)) / double(triangles);
    // With its edges computed, as the viewer holds it with Settings > Edges on.
    auto start = std::chrono::steady_clock::now();
    r3d::SceneSetEdges(scene, true);
    edgesMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    withEdges = double(r3d::SceneMemoryBytes(scene)) / double(triangles);
    // And with the normals of smooth shading, as the viewer holds it by default.
    start = std::chrono::steady_clock::now();
    r3d::SceneComputeNormals(scene);
    normalsMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    withNormals = double(r3d::SceneMemoryBytes(scene)) / double(triangles);
    r3d::SceneDestroy(scene);
  }
  r3d::StreamClose(w);
  state.counters["heap_bytes_per_triangle"] = perTriangle;
  state.counters["scene_bytes_per_triangle"] = counted;
  state.counters["with_edges_bytes_per_triangle"] = withEdges;
  state.counters["edges_ms"] = edgesMs;
  state.counters["with_edges_and_normals_bytes_per_triangle"] = withNormals;
  state.counters["normals_ms"] = normalsMs;
  state.counters["triangles"] = double(triangles);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (long n : {10000L, 100000L, 1000000L})
    for (long t : {1L, 0L}) b->Args({n, t});
  b->ArgNames({"triangles", "threads(0=all)"});
}

BENCHMARK(BM_Ours)->Apply(Sizes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Llvmpipe)->Apply(Sizes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadedSceneBytesPerTriangle)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
