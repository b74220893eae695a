// The benchmark's files: the grid mesh, its .vxs (through the converter's
// code, framed from the isometric view, as vxs-convert writes it) and PLY
// forms, and the library's plain read of a .vxs.
#include "bench/vxsload/mesh_files.h"

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/render3d/render3d.h"
#include "tools/vxs-convert/build.h"

// Builds a wavy grid in memory, writes it in two formats beside a tiny second scene, and reads a
// scene back for timing. The first TheFiles call does all the making and later calls return the
// same stored result, so the benchmarks share one set and check ok before using it. RemoveFiles
// works from the paths stored there and belongs after the last benchmark.
double assimpReadMs = 0;

namespace {

const int kColumns = 500, kRows = 1000;  // quads; two triangles each

Model GridModel(int columns, int rows) {
  Model m;
  m.meshes.resize(1);
  ModelMesh& mesh = m.meshes[0];
  mesh.name = "grid";
  for (int j = 0; j <= rows; j++)
    for (int i = 0; i <= columns; i++) {
      float x = i * 0.1f, y = j * 0.1f;
      mesh.positions.insert(mesh.positions.end(), {x, y, 0.5f * std::sin(x) * std::cos(y)});
    }
  for (int j = 0; j < rows; j++)
    for (int i = 0; i < columns; i++) {
      // Vertices lie row by row, columns + 1 to a row, so c is directly above a. With 500 columns,
      // i = 2 and j = 1 give a = 503, b = 504, c = 1004, d = 1005; the triangles 503 504 1005 and
      // 503 1005 1004 share the diagonal and wind the same way.
      uint32_t a = j * (columns + 1) + i, b = a + 1, c = a + columns + 1, d = c + 1;
      mesh.faceSizes.insert(mesh.faceSizes.end(), {3, 3});
      mesh.indices.insert(mesh.indices.end(), {a, b, d, a, d, c});
    }
  m.nodes.resize(1);
  m.nodes[0].name = "grid";
  m.nodes[0].meshes = {0};
  m.roots = {0};
  return m;
}

bool WritePly(const std::string& path, const Model& m) {
  const ModelMesh& mesh = m.meshes[0];
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(
      f,
      "ply\nformat binary_little_endian 1.0\nelement vertex %zu\nproperty float x\nproperty float y\n"
      "property float z\nelement face %zu\nproperty list uchar int vertex_indices\nend_header\n",
      mesh.positions.size() / 3, mesh.faceSizes.size());
  std::fwrite(mesh.positions.data(), sizeof(float), mesh.positions.size(), f);
  // Finding face t at index t * 3 holds only while every face is a triangle, as GridModel makes
  // them.
  for (size_t t = 0; t < mesh.faceSizes.size(); t++) {
    unsigned char n = 3;
    std::fwrite(&n, 1, 1, f);
    std::fwrite(&mesh.indices[t * 3], sizeof(uint32_t), 3, f);
  }
  return std::fclose(f) == 0;
}

// Writes model to path as vxs-convert does, framed from the isometric view.
bool WriteVxs(const std::string& path, const Model& model, long* fileBytes, std::string* error) {
  ConvertOptions options;
  FindStandardView("isometric", &options.camera);
  LevelAssignment levels;
  std::vector<float> points = ModelWorldPoints(model);
  FramedView camera;
  FrameView(options.camera, points, &camera);
  WriteSummary summary;
  Progress progress;
  if (!AssignLevels(model, options, &levels, error) ||
      !WriteSceneFile(path, options, model, levels, camera, {}, &summary, &progress, error))
    return false;
  *fileBytes = summary.fileBytes;
  return true;
}

}  // namespace

const BenchFiles& TheFiles() {
  static BenchFiles files;
  static bool made = false;
  if (made) return files;
  // Set before the work starts, so a failure is remembered too: later calls return ok false
  // without trying again.
  made = true;
  std::string dir = "/tmp/vxsload-bench-" + std::to_string((long)getpid());
  // An existing directory also fails here. The paths are still empty then, which tells RemoveFiles
  // to delete nothing.
  if (mkdir(dir.c_str(), 0700) != 0) return files;
  files.dir = dir;
  files.vxs = dir + "/grid.vxs";
  files.ply = dir + "/grid.ply";
  files.small = dir + "/small.vxs";
  Model model = GridModel(kColumns, kRows);
  files.triangles = (long)model.meshes[0].faceSizes.size();
  std::string error;
  long smallBytes = 0;
  if (!WriteVxs(files.vxs, model, &files.vxsBytes, &error) || !WritePly(files.ply, model) ||
      !WriteVxs(files.small, GridModel(1, 1), &smallBytes, &error)) {
    std::fprintf(stderr, "cannot make the benchmark files: %s\n", error.c_str());
    return files;
  }
  files.ok = true;
  return files;
}

long LibraryReadScene(const std::string& path, size_t* sceneBytes) {
  r3d::SceneResourcesOpen();
  r3d::Stream* stream = r3d::StreamOpenRead(path.c_str());
  r3d::Scene* scene = nullptr;
  uint32_t type = 0;
  // Stops at the first scene read. Other chunks must be skipped whole, so that the next read
  // starts on a chunk header.
  while (stream && !scene && r3d::StreamReadChunkHeader(stream, &type)) {
    if (type == r3d::CHUNK_SCEN)
      scene = r3d::StreamReadScene(stream, 0);
    else
      r3d::StreamSkipChunk(stream);
  }
  if (stream) r3d::StreamClose(stream);
  long triangles = -1;
  if (scene) {
    // Left untouched when no scene was read; both figures must be taken before the scene is
    // destroyed.
    if (sceneBytes) *sceneBytes = r3d::SceneMemoryBytes(scene);
    triangles = r3d::SceneTriangleCount(scene);
    benchmark::DoNotOptimize(scene);
    r3d::SceneDestroy(scene);
  }
  r3d::SceneResourcesClose();
  return triangles;
}

void RemoveFiles() {
  const BenchFiles& files = TheFiles();
  if (!files.vxs.empty()) {
    std::remove(files.vxs.c_str());
    std::remove(files.ply.c_str());
    std::remove(files.small.c_str());
    // The viewer benchmarks make this directory for their settings. It goes before its parent
    // because rmdir removes only empty directories.
    std::string config = files.dir + "/config";
    std::remove((config + "/vxview.ini").c_str());
    rmdir(config.c_str());
    rmdir(files.dir.c_str());
  }
}
