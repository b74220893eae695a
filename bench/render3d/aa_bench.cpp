// Anti-aliased frames of the real meshes (see real_mesh.h) at 1280 x 1024,
// flat and smooth shaded, on one thread and on every core: the 3D
// library's 16-sample frames (16 passes over a 4 x 4 sub-pixel grid) beside
// its 1-sample frames, and llvmpipe through OSMesa with 16x multisampling
// (or the most it offers, named in the label) beside its 1-sample frames.
// Counters as in real_mesh_bench.cpp, with the samples a pixel drawn.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "bench/render3d/llvmpipe_peer.h"
#include "bench/render3d/real_mesh.h"
#include "bench/render3d/real_mesh_frame.h"
#include "platform/render3d/render3d.h"

namespace {

// Arguments: mesh (TheRealMesh's index), threads (0: all), samples, shading.
int Threads(const benchmark::State& state) {
  return state.range(1) == 0 ? int(std::thread::hardware_concurrency()) : int(state.range(1));
}

bool Smooth(const benchmark::State& state) { return state.range(3) == r3d::SHADING_SMOOTH; }

void Draw(RealMesh& r, int samples, bool smooth) {
  r3d::CameraSetSamples(r.camera, samples);
  r3d::CameraSetShading(r.camera, smooth ? r3d::SHADING_SMOOTH : r3d::SHADING_FLAT);
  r3d::CameraBeginUpdate(r.camera);
  r3d::CameraClear(r.camera);
  r3d::SceneRender(r.scene);
  r3d::CameraEndUpdate(r.camera);
  r3d::CameraSetSamples(r.camera, 1);
  r3d::CameraSetShading(r.camera, r3d::SHADING_FLAT);
}

void Counters(benchmark::State& state, const RealMesh& r, int samples) {
  double triangles = double(r.mesh.indices.size() / 3);
  state.counters["threads"] = Threads(state);
  state.counters["samples"] = samples;
  state.counters["Mtris_per_s_per_thread"] =
      benchmark::Counter(triangles / 1e6 / Threads(state), benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel(r.name + (Smooth(state) ? " smooth" : " flat"));
}

void BM_AntiAliasedOurs(benchmark::State& state) {
  RealMesh* r = LoadedRealMesh(state);
  if (!r) return;
  const int samples = int(state.range(2));
  r3d::SetRenderThreads(Threads(state));
  Draw(*r, samples, Smooth(state));  // warms the frame's buffers (and makes the normals)
  for (auto _ : state) {
    Draw(*r, samples, Smooth(state));
    benchmark::DoNotOptimize(r3d::CameraPixels(r->camera, nullptr));
  }
  r3d::SetRenderThreads(0);
  Counters(state, *r, samples);
}

void BM_AntiAliasedLlvmpipe(benchmark::State& state) {
  RealMesh* r = LoadedRealMesh(state);
  if (!r) return;
  const int asked = int(state.range(2));
  const BenchMesh& mesh = Smooth(state) ? TheRealMeshSmooth(int(state.range(0))) : r->mesh;
  // One thread is llvmpipe rasterizing on the calling thread (LP_NUM_THREADS=0).
  LlvmpipePeer* peer = LlvmpipeStart(mesh, state.range(1) == 1 ? 0 : Threads(state), asked);
  if (!peer || LlvmpipeFrame(peer) < 0) {  // the first frame warms up
    state.SkipWithError("llvmpipe could not draw");
    LlvmpipeStop(peer);
    return;
  }
  const int samples = LlvmpipeSamples(peer);
  for (auto _ : state) {
    double s = LlvmpipeFrame(peer);
    if (s < 0) {
      state.SkipWithError("llvmpipe frame failed");
      break;
    }
    state.SetIterationTime(s);
  }
  // How far the two anti-aliased pictures are apart: pixels more than 8
  // apart in a channel (edges are mixed by different sample patterns).
  std::vector<uint32_t> theirs;
  if (LlvmpipePixels(peer, &theirs)) {
    Draw(*r, asked, Smooth(state));
    int stride = 0;
    const uint32_t* ours = r3d::CameraPixels(r->camera, &stride);
    long differ = 0;
    for (int y = 0; y < kBenchHeight; ++y)
      for (int x = 0; x < kBenchWidth; ++x) {
        uint32_t a = ours[size_t(y) * size_t(stride) + size_t(x)],
                 b = theirs[size_t(y) * kBenchWidth + size_t(x)];
        auto far = [&](int shift) { return std::abs(int(a >> shift & 255) - int(b >> shift & 255)) > 8; };
        differ += far(16) || far(8) || far(0);
      }
    state.counters["differing_pixels_%"] = 100.0 * double(differ) / (double(kBenchWidth) * kBenchHeight);
  }
  LlvmpipeStop(peer);
  Counters(state, *r, samples);
  if (samples != asked)
    state.SetLabel(r->name + (Smooth(state) ? " smooth" : " flat") + ": llvmpipe offers " +
                   std::to_string(samples) + " samples a pixel, not " + std::to_string(asked));
}

void Cases(benchmark::internal::Benchmark* b) {
  for (long m = 0; m < kRealMeshCount; ++m)
    for (long shading : {long(r3d::SHADING_FLAT), long(r3d::SHADING_SMOOTH)})
      for (long t : {1L, 0L})
        for (long s : {1L, 16L}) b->Args({m, t, s, shading});
  b->ArgNames({"mesh", "threads(0=all)", "samples", "shading(1=flat)"});
}

BENCHMARK(BM_AntiAliasedOurs)->Apply(Cases)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AntiAliasedLlvmpipe)->Apply(Cases)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
