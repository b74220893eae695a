// The benchmark's files, made once per run in a fresh directory under /tmp:
// a 1M-triangle grid as a .vxs written by the converter's own code (header
// texts, camera, palette, the scene with a headlight and an ambient light),
// the same mesh as binary PLY, and a two-triangle .vxs. Also the library's
// plain read of a .vxs, shared by the library and viewer benchmarks.
#pragma once
#include <cstddef>
#include <string>

struct BenchFiles {
  std::string dir, vxs, ply;
  std::string small;  // a two-triangle scene the viewer holds between timed loads
  long triangles = 0;
  long vxsBytes = 0;
  bool ok = false;
};

// Made on first call; ok is false (and a message on stderr) when they could not be.
const BenchFiles& TheFiles();
// Removes the files and their directory.
void RemoveFiles();

// The library's own read of a .vxs: header texts skipped, the SCEN chunk
// read as a scene and destroyed again. Needs the library open. Gives the
// scene's triangles (and its bytes in memory), or -1 when it was not read.
long LibraryReadScene(const std::string& path, size_t* sceneBytes);

// Mean time of one assimp read in BM_AssimpReadPly, for the viewer's
// allowance (0 when that benchmark did not run).
extern double assimpReadMs;
