// Loading a 1M-triangle scene: our .vxs read through the 3D library's
// stream (header texts skipped, the SCEN chunk read as a scene object)
// beside assimp reading the same triangles from a binary PLY file, in one
// run. The mesh is a 500 x 1000 grid of quads, each split into two
// triangles, over 501 x 1001 shared vertices; the .vxs is written by the
// converter's own code, as vxs-convert would write it. Counters: the
// scene's bytes per triangle in memory (target at most 64) and in the file.
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/render3d/render3d.h"
#include "tools/vxs-convert/build.h"

namespace {

const int kColumns = 500, kRows = 1000;  // quads; two triangles each

struct Files {
  std::string vxs, ply;
  long triangles = 0;
  long vxsBytes = 0;
  bool ok = false;
};

Model GridModel() {
  Model m;
  m.meshes.resize(1);
  ModelMesh &mesh = m.meshes[0];
  mesh.name = "grid";
  for (int j = 0; j <= kRows; j++)
    for (int i = 0; i <= kColumns; i++) {
      float x = i * 0.1f, y = j * 0.1f;
      mesh.positions.insert(mesh.positions.end(), {x, y, 0.5f * std::sin(x) * std::cos(y)});
    }
  for (int j = 0; j < kRows; j++)
    for (int i = 0; i < kColumns; i++) {
      uint32_t a = j * (kColumns + 1) + i, b = a + 1, c = a + kColumns + 1, d = c + 1;
      mesh.faceSizes.insert(mesh.faceSizes.end(), {3, 3});
      mesh.indices.insert(mesh.indices.end(), {a, b, d, a, d, c});
    }
  m.nodes.resize(1);
  m.nodes[0].name = "grid";
  m.nodes[0].meshes = {0};
  m.roots = {0};
  return m;
}

bool WritePly(const std::string &path, const Model &m) {
  const ModelMesh &mesh = m.meshes[0];
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f,
               "ply\nformat binary_little_endian 1.0\nelement vertex %zu\nproperty float x\nproperty float y\n"
               "property float z\nelement face %zu\nproperty list uchar int vertex_indices\nend_header\n",
               mesh.positions.size() / 3, mesh.faceSizes.size());
  std::fwrite(mesh.positions.data(), sizeof(float), mesh.positions.size(), f);
  for (size_t t = 0; t < mesh.faceSizes.size(); t++) {
    unsigned char n = 3;
    std::fwrite(&n, 1, 1, f);
    std::fwrite(&mesh.indices[t * 3], sizeof(uint32_t), 3, f);
  }
  return std::fclose(f) == 0;
}

const Files &TheFiles() {
  static Files files;
  static bool made = false;
  if (made) return files;
  made = true;
  std::string dir = "/tmp/vxsload-bench-" + std::to_string((long)getpid());
  if (mkdir(dir.c_str(), 0700) != 0) return files;
  files.vxs = dir + "/grid.vxs";
  files.ply = dir + "/grid.ply";
  Model model = GridModel();
  files.triangles = (long)model.meshes[0].faceSizes.size();
  ConvertOptions options;
  FindStandardView("isometric", &options.camera);
  LevelAssignment levels;
  std::string error;
  std::vector<float> points = ModelWorldPoints(model);
  FramedView camera;
  FrameView(options.camera, points, &camera);
  WriteSummary summary;
  Progress progress;
  if (!AssignLevels(model, options, &levels, &error) ||
      !WriteSceneFile(files.vxs, options, model, levels, camera, {}, &summary, &progress, &error) ||
      !WritePly(files.ply, model)) {
    std::fprintf(stderr, "cannot make the benchmark files: %s\n", error.c_str());
    return files;
  }
  files.vxsBytes = summary.fileBytes;
  files.ok = true;
  return files;
}

void BM_VxsStreamReadScene(benchmark::State &state) {
  const Files &files = TheFiles();
  if (!files.ok) {
    state.SkipWithError("no benchmark files");
    return;
  }
  r3d::LibraryOpen("MSWindows");
  size_t sceneBytes = 0;
  long triangles = 0;
  for (auto _ : state) {
    r3d::SceneResourcesOpen();
    r3d::Stream *stream = r3d::StreamOpenRead(files.vxs.c_str());
    r3d::Scene *scene = nullptr;
    uint32_t type = 0;
    while (stream && !scene && r3d::StreamReadChunkHeader(stream, &type)) {
      if (type == r3d::CHUNK_SCEN)
        scene = r3d::StreamReadScene(stream, 0);
      else
        r3d::StreamSkipChunk(stream);
    }
    if (stream) r3d::StreamClose(stream);
    if (!scene) {
      state.SkipWithError("the scene could not be read");
      r3d::SceneResourcesClose();
      break;
    }
    sceneBytes = r3d::SceneMemoryBytes(scene);
    triangles = r3d::SceneTriangleCount(scene);
    benchmark::DoNotOptimize(scene);
    r3d::SceneDestroy(scene);
    r3d::SceneResourcesClose();
  }
  r3d::LibraryClose();
  state.counters["triangles"] = (double)triangles;
  state.counters["scene_bytes_per_triangle"] = triangles ? (double)sceneBytes / triangles : 0;
  state.counters["file_bytes_per_triangle"] = (double)files.vxsBytes / files.triangles;
}

void BM_AssimpReadPly(benchmark::State &state) {
  const Files &files = TheFiles();
  if (!files.ok) {
    state.SkipWithError("no benchmark files");
    return;
  }
  long triangles = 0;
  for (auto _ : state) {
    Assimp::Importer importer;
    const aiScene *scene = importer.ReadFile(files.ply, 0);
    if (!scene || scene->mNumMeshes == 0) {
      state.SkipWithError(importer.GetErrorString());
      break;
    }
    triangles = scene->mMeshes[0]->mNumFaces;
    benchmark::DoNotOptimize(scene);
  }
  state.counters["triangles"] = (double)triangles;
}

BENCHMARK(BM_VxsStreamReadScene)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AssimpReadPly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const Files &files = TheFiles();
  if (!files.vxs.empty()) {
    std::remove(files.vxs.c_str());
    std::remove(files.ply.c_str());
    rmdir(files.vxs.substr(0, files.vxs.rfind('/')).c_str());
  }
  return 0;
}
