// Loading a 1M-triangle scene: our .vxs read through the 3D library's
// stream (header texts skipped, the SCEN chunk read as a scene object)
// beside assimp reading the same triangles from a binary PLY file, and (in
// viewer_bench.cpp) the viewer itself loading that .vxs with its real loader
// and showing the first frame, all in one run. The mesh is a 500 x 1000 grid
// of quads, each split into two triangles, over 501 x 1001 shared vertices.
// Counters: the scene's bytes per triangle in memory (target at most 64) and
// in the file. fresh_load.cpp times the same loads in fresh processes beside
// cat and read(2) of the file.
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "bench/vxsload/mesh_files.h"
#include "platform/render3d/render3d.h"

// The viewer's benchmarks, registered after the library's so they run last,
// and the fresh-process loads (fresh_load.cpp) after them.
void RegisterViewerBenchmarks();
void RegisterFreshLoadBenchmarks();
// The loader child of the fresh-process loads: argv[1] is "--load-child".
int RunLoadChild(int argc, char** argv);
// Forks the process that starts those children (call first in main).
void StartChildSpawner();

namespace {

void BM_VxsStreamReadScene(benchmark::State& state) {
  const BenchFiles& files = TheFiles();
  if (!files.ok) {
    state.SkipWithError("no benchmark files");
    return;
  }
  r3d::LibraryOpen("MSWindows");
  size_t sceneBytes = 0;
  long triangles = 0;
  for (auto _ : state) {
    triangles = LibraryReadScene(files.vxs, &sceneBytes);
    if (triangles < 0) {
      state.SkipWithError("the scene could not be read");
      break;
    }
  }
  r3d::LibraryClose();
  state.counters["triangles"] = (double)triangles;
  state.counters["scene_bytes_per_triangle"] = triangles ? (double)sceneBytes / triangles : 0;
  state.counters["file_bytes_per_triangle"] = (double)files.vxsBytes / files.triangles;
}

void BM_AssimpReadPly(benchmark::State& state) {
  const BenchFiles& files = TheFiles();
  if (!files.ok) {
    state.SkipWithError("no benchmark files");
    return;
  }
  long triangles = 0;
  double totalMs = 0;
  long reads = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(files.ply, 0);
    if (!scene || scene->mNumMeshes == 0) {
      state.SkipWithError(importer.GetErrorString());
      break;
    }
    triangles = scene->mMeshes[0]->mNumFaces;
    benchmark::DoNotOptimize(scene);
    importer.FreeScene();
    totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    reads++;
  }
  if (reads > 0) assimpReadMs = totalMs / reads;
  state.counters["triangles"] = (double)triangles;
}

BENCHMARK(BM_VxsStreamReadScene)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AssimpReadPly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--load-child") == 0) return RunLoadChild(argc, argv);
  StartChildSpawner();
  RegisterViewerBenchmarks();
  RegisterFreshLoadBenchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  RemoveFiles();
  return 0;
}
