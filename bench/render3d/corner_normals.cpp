// Corner normals (see corner_normals.h).
#include "bench/render3d/corner_normals.h"

#include <algorithm>
#include <cmath>

namespace {

// Gathers each triangle's unit normal and each corner's angle, then groups the corners by shared
// vertex in one flat list. Each corner then sums the weighted normals in its vertex's group that
// lie close enough to its own face.
struct V3 {
  float x, y, z;
};

V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 Unit(V3 v) {
  float len = std::sqrt(Dot(v, v));
  if (!(len > 0) || !std::isfinite(len)) return {0, 0, 0};
  return {v.x / len, v.y / len, v.z / len};
}

}  // namespace

std::vector<float> CornerNormals(const BenchMesh& mesh) {
  // The slack admits faces meeting at exactly 30 degrees despite rounding; the limit becomes about
  // 30.1.
  const float creaseCos = float(std::cos(30.0 * M_PI / 180.0)) - 1e-3f;
  const size_t corners = mesh.indices.size(), tris = corners / 3, verts = mesh.xyz.size() / 3;
  auto at = [&](size_t corner) {
    const float* p = &mesh.xyz[3 * size_t(mesh.indices[corner])];
    return V3{p[0], p[1], p[2]};
  };
  std::vector<V3> face(tris);
  std::vector<float> weight(corners);
  std::vector<size_t> start(verts + 1, 0), list(corners);
  for (size_t t = 0; t < tris; ++t) {
    V3 a = at(3 * t), b = at(3 * t + 1), c = at(3 * t + 2);
    face[t] = Unit(Cross(Sub(b, a), Sub(c, a)));
    const V3 p[3] = {a, b, c};
    for (int k = 0; k < 3; ++k) {
      V3 e1 = Unit(Sub(p[(k + 2) % 3], p[k])), e2 = Unit(Sub(p[(k + 1) % 3], p[k]));
      bool angled = Dot(e1, e1) > 0 && Dot(e2, e2) > 0;
      // Rounding can push the dot product past 1, where acos gives NaN.
      weight[3 * t + size_t(k)] = angled ? std::acos(std::clamp(Dot(e1, e2), -1.0f, 1.0f)) : 0.0f;
      ++start[mesh.indices[3 * t + size_t(k)] + 1];
    }
  }
  // Counts become offsets: vertices used 2, 1 and 3 times turn {0, 2, 1, 3} into {0, 2, 3, 6}.
  for (size_t v = 0; v < verts; ++v) start[v + 1] += start[v];
  // A moving copy, since start must keep the group bounds for the loop below.
  std::vector<size_t> fill(start.begin(), start.end() - 1);
  for (size_t k = 0; k < corners; ++k) list[fill[mesh.indices[k]]++] = k;
  std::vector<float> out(3 * corners);
  for (size_t k = 0; k < corners; ++k) {
    const V3 own = face[k / 3];
    const uint32_t v = mesh.indices[k];
    V3 sum{0, 0, 0};
    for (size_t j = start[v]; j < start[v + 1]; ++j) {
      const size_t d = list[j];
      const V3 n = face[d / 3];
      const float cosine = Dot(own, n);
      if (std::fabs(cosine) < creaseCos) continue;
      // A neighbour wound the other way is flipped to this side, so the two don't cancel.
      const float w = cosine < 0 ? -weight[d] : weight[d];
      sum = {sum.x + n.x * w, sum.y + n.y * w, sum.z + n.z * w};
    }
    V3 n = Unit(sum);
    // With nothing summed, the corner falls back on its face's normal.
    if (Dot(n, n) == 0) n = own;
    out[3 * k] = n.x;
    out[3 * k + 1] = n.y;
    out[3 * k + 2] = n.z;
  }
  return out;
}
