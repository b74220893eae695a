// Two frames that once took seconds, at 1280 x 1024, each beside its peer:
// - 20,000 large overlapping half-transparent triangles over 48 shared
//   corners (a file of about 480 KB), on one thread and on every core, and
//   Mesa's llvmpipe blending the same triangles farthest first;
// - 20 polygons of 65,535 corners each (combs and spirals full of repeated
//   and collinear corners, squares with an edge folded back and forth), drawn as the library now
//   triangulates them and, as the peer, cut as fans from their first corner
//   as it did before (the fan overlaps itself wherever the outline is
//   concave).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <thread>

#include "bench/render3d/bench_mesh.h"
#include "bench/render3d/llvmpipe_peer.h"
#include "platform/render3d/render3d.h"
#include "tests/platform/render3d/outline_shapes.h"

namespace {

constexpr int kOverlayTriangles = 20000;

// Corners on a ring just outside the view at depths 6 to 14, so that each
// triangle covers a good part of the screen.
const BenchMesh& OverlayMesh() {
  static BenchMesh m = [] {
    BenchMesh mesh;
    std::mt19937 rng(11);
    const int corners = 48;
    for (int i = 0; i < corners; ++i) {
      double a = 2 * M_PI * i / corners, y = 6 + 8 * double(i % 7) / 6;
      mesh.xyz.insert(mesh.xyz.end(), {float(0.6 * y * std::cos(a)), float(y), float(0.5 * y * std::sin(a))});
    }
    std::uniform_int_distribution<uint32_t> pick(0, corners - 1);
    std::vector<std::array<uint32_t, 3>> tris;
    while (tris.size() < kOverlayTriangles) {
      uint32_t a = pick(rng), b = pick(rng), c = pick(rng);
      if (a != b && b != c && a != c) tris.push_back({a, b, c});
    }
    // Farthest first, by mean depth, as the library sorts them.
    auto depth = [&](const std::array<uint32_t, 3>& t) {
      return mesh.xyz[3 * t[0] + 1] + mesh.xyz[3 * t[1] + 1] + mesh.xyz[3 * t[2] + 1];
    };
    std::stable_sort(tris.begin(), tris.end(), [&](auto& p, auto& q) { return depth(p) > depth(q); });
    for (size_t t = 0; t < tris.size(); ++t) {
      mesh.indices.insert(mesh.indices.end(), tris[t].begin(), tris[t].end());
      uint32_t k = uint32_t(t * 2654435761u);
      mesh.colours.push_back((k >> 8 & 255) << 16 | (k >> 16 & 255) << 8 | (k >> 24 & 255));
      mesh.alpha.push_back(128);
    }
    return mesh;
  }();
  return m;
}

void Open() {
  static bool open = r3d::LibraryOpen("MSWindows") && r3d::SceneResourcesOpen();
  (void)open;
}

r3d::Scene* NewScene() {
  Open();
  r3d::Scene* scene = r3d::SceneCreate();
  r3d::Light* ambient = r3d::LightCreate(r3d::LIGHT_AMBIENT);
  r3d::LightSetColour(ambient, 1, 1, 1);
  r3d::SceneAddLight(scene, ambient);
  return scene;
}

r3d::Scene* OverlayScene() {
  static r3d::Scene* scene = [] {
    const BenchMesh& m = OverlayMesh();
    r3d::Scene* s = NewScene();
    r3d::Clump* c = r3d::ClumpCreate();
    for (size_t i = 0; i < m.xyz.size(); i += 3)
      r3d::ClumpAddVertex(c, {m.xyz[i], m.xyz[i + 1], m.xyz[i + 2]});
    for (size_t t = 0; t < m.colours.size(); ++t) {
      const int tri[3] = {int(m.indices[3 * t]), int(m.indices[3 * t + 1]), int(m.indices[3 * t + 2])};
      uint32_t col = m.colours[t];
      r3d::ClumpAddPolygon(c, tri, 3, float(col >> 16 & 255) / 255, float(col >> 8 & 255) / 255,
                           float(col & 255) / 255, 0);
    }
    r3d::ClumpForAllPolygons(
        c,
        [](r3d::Polygon* p, long) -> r3d::Polygon* {
          r3d::PolygonSetOpacity(p, 0.5f);
          return p;
        },
        0L);
    r3d::SceneAddClump(s, c);
    return s;
  }();
  return scene;
}

// 20 outlines of 65,535 corners, tiled 5 x 4 over the view at depth 8.
std::vector<Outline> BigOutlines() {
  std::vector<Outline> v;
  for (int i = 0; i < 20; ++i) {
    Outline o;
    switch (i % 3) {
      case 0: o = Degenerate(Comb(4000, 1, 40, 4), 65535); break;
      case 1: o = Degenerate(Spiral(32000, 12, 3, 4), 65535); break;
      default: o = Folded(65535, 10); break;
    }
    double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
    for (const Corner& c : o) {
      x0 = std::min(x0, c.x), y0 = std::min(y0, c.y);
      x1 = std::max(x1, c.x), y1 = std::max(y1, c.y);
    }
    double k = 1.5 / std::max(x1 - x0, y1 - y0);
    int col = i % 5, row = i / 5;
    v.push_back(Placed(o, k, -4 + 1.6 * col + 0.05 - x0 * k, -3.2 + 1.6 * row + 0.05 - y0 * k));
  }
  return v;
}

// fan: each outline as the triangles (0, i, i + 1) instead.
r3d::Scene* PolygonScene(bool fan) {
  r3d::Scene* s = NewScene();
  r3d::Clump* c = r3d::ClumpCreate();
  int i = 0;
  for (const Outline& o : BigOutlines()) {
    std::vector<int> idx;
    for (const Corner& p : o) idx.push_back(r3d::ClumpAddVertex(c, {float(p.x), 8, float(p.y)}));
    float r = float(i % 4) / 4, g = float(i % 3) / 3, b = 0.6f;
    ++i;
    if (!fan) {
      r3d::ClumpAddPolygon(c, idx.data(), int(idx.size()), r, g, b, 0);
      continue;
    }
    for (size_t k = 1; k + 1 < idx.size(); ++k) {
      const int t[3] = {idx[0], idx[k], idx[k + 1]};
      r3d::ClumpAddPolygon(c, t, 3, r, g, b, 0);
    }
  }
  r3d::SceneAddClump(s, c);
  return s;
}

int Threads(const benchmark::State& state) {
  return state.range(0) == 0 ? int(std::thread::hardware_concurrency()) : int(state.range(0));
}

r3d::Camera* Camera() {
  r3d::Camera* cam = r3d::CameraCreate(kBenchWidth, kBenchHeight);
  r3d::CameraSetViewWindow(cam, kBenchWindowW, kBenchWindowH);
  r3d::CameraSetNearClip(cam, kBenchNear);
  r3d::CameraSetFarClip(cam, kBenchFar);
  return cam;
}

void Frame(r3d::Camera* cam, r3d::Scene* scene) {
  r3d::CameraBeginUpdate(cam);
  r3d::CameraClear(cam);
  r3d::SceneRender(scene);
  r3d::CameraEndUpdate(cam);
}

void Draw(benchmark::State& state, r3d::Scene* scene) {
  r3d::Camera* cam = Camera();
  r3d::SetRenderThreads(Threads(state));
  for (auto _ : state) {
    Frame(cam, scene);
    benchmark::DoNotOptimize(r3d::CameraPixels(cam, nullptr));
  }
  state.counters["threads"] = Threads(state);
  state.counters["triangles"] = double(r3d::SceneTriangleCount(scene));
  r3d::SetRenderThreads(0);
  r3d::CameraDestroy(cam);
}

void BM_TranslucentOverlay_Ours(benchmark::State& state) { Draw(state, OverlayScene()); }

void BM_TranslucentOverlay_Llvmpipe(benchmark::State& state) {
  const BenchMesh& mesh = OverlayMesh();
  int threads = state.range(0) == 1 ? 0 : Threads(state);
  LlvmpipePeer* peer = LlvmpipeStart(mesh, threads);
  if (!peer || LlvmpipeFrame(peer) < 0) {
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
  state.counters["threads"] = Threads(state);
  state.counters["triangles"] = double(mesh.colours.size());
  LlvmpipeStop(peer);
}

void BM_DegeneratePolygons_Ours(benchmark::State& state) {
  static r3d::Scene* scene = PolygonScene(false);
  Draw(state, scene);
}

void BM_DegeneratePolygons_FanAsBefore(benchmark::State& state) {
  static r3d::Scene* scene = PolygonScene(true);
  Draw(state, scene);
}

// Adding the 20 polygons (their triangulation), one thread.
void BM_DegeneratePolygons_Triangulate(benchmark::State& state) {
  std::vector<Outline> outlines = BigOutlines();
  Open();
  for (auto _ : state) {
    r3d::Clump* c = r3d::ClumpCreate();
    for (const Outline& o : outlines) {
      std::vector<int> idx;
      for (const Corner& p : o) idx.push_back(r3d::ClumpAddVertex(c, {float(p.x), 8, float(p.y)}));
      r3d::ClumpAddPolygon(c, idx.data(), int(idx.size()), 1, 1, 1, 0);
    }
    r3d::ClumpDestroy(c);
  }
  state.counters["corners"] = 20.0 * 65535;
}

void ThreadCounts(benchmark::internal::Benchmark* b) { b->Arg(1)->Arg(0)->ArgName("threads(0=all)"); }

BENCHMARK(BM_TranslucentOverlay_Ours)->Apply(ThreadCounts)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranslucentOverlay_Llvmpipe)
    ->Apply(ThreadCounts)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DegeneratePolygons_Ours)->Apply(ThreadCounts)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DegeneratePolygons_FanAsBefore)
    ->Apply(ThreadCounts)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DegeneratePolygons_Triangulate)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
