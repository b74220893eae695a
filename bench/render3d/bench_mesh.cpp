// The benchmark mesh (see bench_mesh.h).
#include "bench/render3d/bench_mesh.h"

#include <cmath>

// Spreads an n by n grid of cells over x and z, waves y, and splits each cell into two triangles
// with a colour each. Rounding n up can exceed the request: 1000 gives n = 23, so 1058 triangles.
BenchMesh MakeBenchMesh(long triangles) {
  BenchMesh m;
  int n = int(std::ceil(std::sqrt(double(triangles) / 2.0)));
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      float x = -2.2f + 4.4f * float(i) / float(n), z = -1.8f + 3.6f * float(j) / float(n);
      float y = 4.0f + 0.5f * std::sin(3 * x) * std::cos(4 * z);
      m.xyz.insert(m.xyz.end(), {x, y, z});
    }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      // Each row holds n + 1 vertices, so c sits one row past a.
      uint32_t a = uint32_t(j * (n + 1) + i), b = a + 1, c = a + uint32_t(n) + 1, d = c + 1;
      m.indices.insert(m.indices.end(), {a, b, d, a, d, c});
      uint32_t k = uint32_t(i * 7 + j * 13);
      m.colours.push_back(((k * 37) & 255) << 16 | ((k * 91) & 255) << 8 | 200u);
      m.colours.push_back(((k * 53) & 255) << 16 | 180u << 8 | ((k * 17) & 255));
    }
  return m;
}
