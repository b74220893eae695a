// Anti-aliased frames of a real mesh (motorBike, see real_mesh.h) at
// 1280 x 1024, flat shaded, on one thread and on every core: the 3D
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
#include "platform/render3d/render3d.h"

namespace {

constexpr int kMotorBike = 1;  // TheRealMesh's index

RealMesh* MotorBike(benchmark::State& state) {
  static bool open = r3d::LibraryOpen("MSWindows") && r3d::SceneResourcesOpen();
  if (!open) {
    state.SkipWithError("the 3D library did not open");
    return nullptr;
  }
  RealMesh& r = TheRealMesh(kMotorBike);
  if (!r.scene || !r.camera) {
    state.SkipWithError(r.error.c_str());
    return nullptr;
  }
  return &r;
}

int Threads(const benchmark::State& state) {
  return state.range(0) == 0 ? int(std::thread::hardware_concurrency()) : int(state.range(0));
}

void Draw(RealMesh& r, int samples) {
  r3d::CameraSetSamples(r.camera, samples);
  r3d::CameraBeginUpdate(r.camera);
  r3d::CameraClear(r.camera);
  r3d::SceneRender(r.scene);
  r3d::CameraEndUpdate(r.camera);
  r3d::CameraSetSamples(r.camera, 1);
}

void Counters(benchmark::State& state, const RealMesh& r, int samples) {
  double triangles = double(r.mesh.indices.size() / 3);
  state.counters["threads"] = Threads(state);
  state.counters["samples"] = samples;
  state.counters["Mtris_per_s_per_thread"] =
      benchmark::Counter(triangles / 1e6 / Threads(state), benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel(r.name);
}

void BM_AntiAliasedOurs(benchmark::State& state) {
  RealMesh* r = MotorBike(state);
  if (!r) return;
  const int samples = int(state.range(1));
  r3d::SetRenderThreads(Threads(state));
  Draw(*r, samples);  // warms the frame's buffers
  for (auto _ : state) {
    Draw(*r, samples);
    benchmark::DoNotOptimize(r3d::CameraPixels(r->camera, nullptr));
  }
  r3d::SetRenderThreads(0);
  Counters(state, *r, samples);
}

void BM_AntiAliasedLlvmpipe(benchmark::State& state) {
  RealMesh* r = MotorBike(state);
  if (!r) return;
  const int asked = int(state.range(1));
  // One thread is llvmpipe rasterizing on the calling thread (LP_NUM_THREADS=0).
  LlvmpipePeer* peer = LlvmpipeStart(r->mesh, state.range(0) == 1 ? 0 : Threads(state), asked);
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
    Draw(*r, asked);
    int stride = 0;
    const uint32_t* ours = r3d::CameraPixels(r->camera, &stride);
    long differ = 0;
    for (int y = 0; y < kBenchHeight; ++y)
      for (int x = 0; x < kBenchWidth; ++x) {
        uint32_t a = ours[size_t(y) * size_t(stride) + size_t(x)], b = theirs[size_t(y) * kBenchWidth + size_t(x)];
        auto far = [&](int shift) { return std::abs(int(a >> shift & 255) - int(b >> shift & 255)) > 8; };
        differ += far(16) || far(8) || far(0);
      }
    state.counters["differing_pixels_%"] = 100.0 * double(differ) / (double(kBenchWidth) * kBenchHeight);
  }
  LlvmpipeStop(peer);
  Counters(state, *r, samples);
  if (samples != asked)
    state.SetLabel(r->name + ": llvmpipe offers " + std::to_string(samples) + " samples a pixel, not " +
                   std::to_string(asked));
}

void Cases(benchmark::internal::Benchmark* b) {
  for (long t : {1L, 0L})
    for (long s : {1L, 16L}) b->Args({t, s});
  b->ArgNames({"threads(0=all)", "samples"});
}

BENCHMARK(BM_AntiAliasedOurs)->Apply(Cases)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AntiAliasedLlvmpipe)->Apply(Cases)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
