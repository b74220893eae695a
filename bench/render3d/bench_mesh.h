// The benchmark mesh: a wavy grid of about n triangles that fills a
// 1280 x 1024 Front view from the origin, with a flat colour per triangle,
// kept as plain arrays so both renderers draw exactly the same triangles.
#pragma once

#include <cstdint>
#include <vector>

struct BenchMesh {
  std::vector<float> xyz;          // world positions, shared vertices
  std::vector<uint32_t> indices;   // three per triangle
  std::vector<uint32_t> colours;   // 0x00RRGGBB per triangle
  // Opacity per triangle, 255 opaque; empty: all opaque. Translucent meshes
  // are given farthest triangle first, the order both renderers blend in.
  std::vector<uint8_t> alpha;
};

BenchMesh MakeBenchMesh(long triangles);

// The camera both renderers use: Front from the origin, perspective.
constexpr int kBenchWidth = 1280, kBenchHeight = 1024;
constexpr float kBenchWindowW = 0.5f, kBenchWindowH = 0.4f;
constexpr float kBenchNear = 1.0f, kBenchFar = 20.0f;
