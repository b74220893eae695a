// Real meshes for the rasterizer benchmarks, from Debian's model packages
// (installed by scripts/install-deps.sh, never committed): read through the
// import readers and built into a scene as the viewer opens a file
// (Isometric view framed for 1280 x 1024, headlight and ambient light), and
// the same triangles in world space as a BenchMesh for the peer renderer.
#pragma once

#include <string>

#include "bench/render3d/bench_mesh.h"

namespace r3d {
struct Scene;
struct Camera;
}  // namespace r3d

struct RealMesh {
  std::string name;   // bunny, motorBike, head, engine
  std::string error;  // why it is missing, when scene is null
  r3d::Scene* scene = nullptr;
  r3d::Camera* camera = nullptr;  // 1280 x 1024, as framed
  BenchMesh mesh;                 // the scene's triangles, camera and lights
};

constexpr int kRealMeshCount = 4;

// Loaded on first use and kept for the run; which is 0 to kRealMeshCount - 1.
// Needs the 3D library and its scene resources open.
RealMesh& TheRealMesh(int which);
// The same mesh with corner normals (corner_normals.h), for the peer's
// smooth shading; made on first use after TheRealMesh(which).
const BenchMesh& TheRealMeshSmooth(int which);
