// The rasterizer on real meshes (bunny, motorBike, head, engine; see
// real_mesh.h) at 1280 x 1024 as the viewer opens them, on one thread and
// on every core, beside Mesa's llvmpipe drawing the same triangles over
// shared vertices with the same lighting; and smooth shading beside flat
// on the same mesh (BM_RealMeshOursSmooth after BM_RealMeshOurs, with the
// time the first smooth frame spent computing the normals), each beside
// llvmpipe shading the same way; and the corner normals alone computed
// again each iteration (BM_RealMeshNormals, after BM_RealMeshOursSmooth),
// with a digest of every clump's normal words that must not change with
// the thread count. Counters: triangles per second
// per thread (Mtris_per_s_per_thread) and, for the peer, the share of
// pixels the two pictures differ in.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench/render3d/llvmpipe_peer.h"
#include "bench/render3d/real_mesh.h"
#include "bench/render3d/real_mesh_frame.h"
#include "platform/render3d/internal.h"
#include "platform/render3d/render3d.h"

namespace {

int Threads(const benchmark::State& state) {
  return state.range(1) == 0 ? int(std::thread::hardware_concurrency()) : int(state.range(1));
}

void Counters(benchmark::State& state, const RealMesh& r) {
  double triangles = double(r.mesh.indices.size() / 3);
  state.counters["threads"] = Threads(state);
  state.counters["triangles"] = triangles;
  state.counters["Mtris_per_s_per_thread"] =
      benchmark::Counter(triangles / 1e6 / Threads(state), benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel(r.name);
}

void BM_RealMeshOurs(benchmark::State& state) {
  RealMesh* r = LoadedRealMesh(state);
  if (!r) return;
  r3d::SetRenderThreads(Threads(state));
  DrawRealMesh(*r);  // warms the frame's buffers
  for (auto _ : state) {
    DrawRealMesh(*r);
    benchmark::DoNotOptimize(r3d::CameraPixels(r->camera, nullptr));
  }
  r3d::SetRenderThreads(0);
  Counters(state, *r);
}

// The same frames in smooth shading; the camera goes back to flat after.
void BM_RealMeshOursSmooth(benchmark::State& state) {
  RealMesh* r = LoadedRealMesh(state);
  if (!r) return;
  r3d::SetRenderThreads(Threads(state));
  r3d::CameraSetShading(r->camera, r3d::SHADING_SMOOTH);
  // What the first smooth frame does, once per run: kept for the counters
  // of the runs after the first.
  static double normalsMs[kRealMeshCount], normalBytes[kRealMeshCount];
  const int which = int(state.range(0));
  size_t flatBytes = r3d::SceneMemoryBytes(r->scene);
  auto start = std::chrono::steady_clock::now();
  r3d::SceneComputeNormals(r->scene);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (size_t added = r3d::SceneMemoryBytes(r->scene) - flatBytes) {
    normalsMs[which] = ms;
    normalBytes[which] = double(added);
  }
  DrawRealMesh(*r);
  for (auto _ : state) {
    DrawRealMesh(*r);
    benchmark::DoNotOptimize(r3d::CameraPixels(r->camera, nullptr));
  }
  r3d::CameraSetShading(r->camera, r3d::SHADING_FLAT);
  r3d::SetRenderThreads(0);
  Counters(state, *r);
  state.counters["normals_ms"] = normalsMs[which];
  state.counters["normal_bytes_per_triangle"] = normalBytes[which] / double(r->mesh.indices.size() / 3);
}

// Smooth beside flat frame by frame: each iteration draws the mesh flat,
// then smooth, so that both see the same state of a shared machine. Each
// timed frame follows an untimed one of the same shading, as in a viewer,
// where the shading does not change between frames (a change of shading
// makes the next frame set up its bins anew). The time is the smooth
// frame's; counters: each shading's fastest frame, their ratio, and the
// median of the iterations' smooth / flat ratios.
void BM_RealMeshSmoothOverFlat(benchmark::State& state) {
  RealMesh* r = LoadedRealMesh(state);
  if (!r) return;
  r3d::SetRenderThreads(Threads(state));
  r3d::CameraSetShading(r->camera, r3d::SHADING_SMOOTH);
  DrawRealMesh(*r);  // computes the normals and warms the frame's buffers
  r3d::CameraSetShading(r->camera, r3d::SHADING_FLAT);
  DrawRealMesh(*r);
  auto timed = [&](int shading) {
    r3d::CameraSetShading(r->camera, shading);
    DrawRealMesh(*r);
    auto start = std::chrono::steady_clock::now();
    DrawRealMesh(*r);
    benchmark::DoNotOptimize(r3d::CameraPixels(r->camera, nullptr));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  double bestFlat = 1e9, bestSmooth = 1e9;
  std::vector<double> ratios;
  for (auto _ : state) {
    double flat = timed(r3d::SHADING_FLAT), smooth = timed(r3d::SHADING_SMOOTH);
    bestFlat = std::min(bestFlat, flat);
    bestSmooth = std::min(bestSmooth, smooth);
    ratios.push_back(smooth / flat);
    state.SetIterationTime(smooth);
  }
  r3d::CameraSetShading(r->camera, r3d::SHADING_FLAT);
  r3d::SetRenderThreads(0);
  Counters(state, *r);
  if (ratios.empty()) return;
  std::nth_element(ratios.begin(), ratios.begin() + ptrdiff_t(ratios.size() / 2), ratios.end());
  state.counters["flat_min_ms"] = bestFlat * 1e3;
  state.counters["smooth_min_ms"] = bestSmooth * 1e3;
  state.counters["min_ratio"] = bestSmooth / bestFlat;
  state.counters["median_ratio"] = ratios[ratios.size() / 2];
}

// The first smooth frame's normals of every clump, computed again each
// iteration (they are dropped untimed before it).
r3d::Clump* DropNormals(r3d::Clump* c, void*) {
  c->normals.clear();
  return c;
}

// FNV-1a over every clump's packed normals, in the scene's clump order.
r3d::Clump* DigestNormals(r3d::Clump* c, void* digest) {
  uint32_t& h = *static_cast<uint32_t*>(digest);
  for (uint32_t word : c->normals)
    for (int b = 0; b < 32; b += 8) h = (h ^ (word >> b & 255u)) * 16777619u;
  return c;
}

void BM_RealMeshNormals(benchmark::State& state) {
  RealMesh* r = LoadedRealMesh(state);
  if (!r) return;
  r3d::SetRenderThreads(Threads(state));
  for (auto _ : state) {
    state.PauseTiming();
    r3d::SceneForAllClumps(r->scene, DropNormals, nullptr);
    state.ResumeTiming();
    if (!r3d::SceneComputeNormals(r->scene)) {
      state.SkipWithError("out of memory");
      break;
    }
  }
  r3d::SetRenderThreads(0);
  uint32_t digest = 2166136261u;
  r3d::SceneForAllClumps(r->scene, DigestNormals, &digest);
  Counters(state, *r);
  state.counters["clumps"] = r3d::SceneClumpCount(r->scene);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08x", digest);
  state.SetLabel(r->name + " normals " + hex);
}

// llvmpipe's frames, flat or smooth, and how far its picture is from ours.
void Llvmpipe(benchmark::State& state, bool smooth) {
  RealMesh* r = LoadedRealMesh(state);
  if (!r) return;
  const BenchMesh& mesh = smooth ? TheRealMeshSmooth(int(state.range(0))) : r->mesh;
  // One thread is llvmpipe rasterizing on the calling thread (LP_NUM_THREADS=0).
  LlvmpipePeer* peer = LlvmpipeStart(mesh, state.range(1) == 1 ? 0 : Threads(state));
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
  std::vector<uint32_t> theirs;
  if (LlvmpipePixels(peer, &theirs)) {
    r3d::CameraSetShading(r->camera, smooth ? r3d::SHADING_SMOOTH : r3d::SHADING_FLAT);
    DrawRealMesh(*r);
    r3d::CameraSetShading(r->camera, r3d::SHADING_FLAT);
    int stride = 0;
    const uint32_t* ours = r3d::CameraPixels(r->camera, &stride);
    long differ = 0, drawn = 0;
    for (int y = 0; y < kBenchHeight; ++y)
      for (int x = 0; x < kBenchWidth; ++x) {
        uint32_t a = ours[size_t(y) * size_t(stride) + size_t(x)],
                 b = theirs[size_t(y) * kBenchWidth + size_t(x)];
        drawn += a != 0 || b != 0;
        // Lighting rounds differently in the two: within 2 per channel counts as the same.
        auto far = [&](int shift) { return std::abs(int(a >> shift & 255) - int(b >> shift & 255)) > 2; };
        differ += far(16) || far(8) || far(0);
      }
    state.counters["differing_pixels_%"] = 100.0 * double(differ) / (double(kBenchWidth) * kBenchHeight);
    state.counters["covered_pixels_%"] = 100.0 * double(drawn) / (double(kBenchWidth) * kBenchHeight);
  }
  LlvmpipeStop(peer);
  Counters(state, *r);
}

void BM_RealMeshLlvmpipe(benchmark::State& state) { Llvmpipe(state, false); }
// Smooth: the corner normals lit at the vertices and blended in screen space.
void BM_RealMeshLlvmpipeSmooth(benchmark::State& state) { Llvmpipe(state, true); }

void Meshes(benchmark::internal::Benchmark* b) {
  for (long m = 0; m < kRealMeshCount; ++m)
    for (long t : {1L, 0L}) b->Args({m, t});
  b->ArgNames({"mesh", "threads(0=all)"});
}

// Our flat frames also on 4 and 8 threads: on a shared machine the figure
// for every core suffers most from other load, and these show the scaling
// with cores to spare.
void MeshesScaling(benchmark::internal::Benchmark* b) {
  for (long m = 0; m < kRealMeshCount; ++m)
    for (long t : {1L, 4L, 8L, 0L}) b->Args({m, t});
  b->ArgNames({"mesh", "threads(0=all)"});
}

BENCHMARK(BM_RealMeshOurs)->Apply(MeshesScaling)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealMeshOursSmooth)->Apply(Meshes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealMeshSmoothOverFlat)->Apply(Meshes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealMeshNormals)->Apply(Meshes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealMeshLlvmpipe)->Apply(Meshes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealMeshLlvmpipeSmooth)->Apply(Meshes)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
