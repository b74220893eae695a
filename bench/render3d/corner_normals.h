// Corner normals for the peer renderer's smooth shading, made the way the
// 3D library makes its own: each corner gets the angle-weighted mean of the
// unit normals of the triangles around its vertex that meet its own at 30
// degrees or less (either side), so both renderers light the same normals.
#pragma once

#include <vector>

#include "bench/render3d/bench_mesh.h"

// Three floats per corner of mesh.indices, in world space, unit length.
std::vector<float> CornerNormals(const BenchMesh& mesh);
