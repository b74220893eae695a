// bench_bare_read: assimp's bare read of one file in a process of its own
// (ReadFile with no post-processing, then exit), the peer of the viewer's
// direct opening, which reads in a fresh worker process too. The import
// benchmark times it from spawn to exit. Exits 0 when assimp read a scene,
// 1 when it refused the file, 2 for a bad command line.
#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_bare_read FILE\n");
    return 2;
  }
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(argv[1], 0);
  if (!scene) {
    std::fprintf(stderr, "bench_bare_read: %s\n", importer.GetErrorString());
    return 1;
  }
  return 0;
}
