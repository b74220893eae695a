// The benchmark mesh: a wavy grid of about n triangles that fills a
// 1280 x 1024 Front view from the origin, with a flat colour per triangle,
// kept as plain arrays so both renderers draw exactly the same triangles.
// Real meshes (real_mesh.h) come as the same arrays with their own camera
// and the viewer's lights.
#pragma once

#include <cstdint>
#include <vector>

// The 1280 x 1024 camera both renderers use: its frame in world space and
// the 3D library's view window (half extents at distance 1), offset and
// clip distances. The default is the grid's: Front from the origin.
struct BenchView {
  bool perspective = true;
  float right[3] = {1, 0, 0}, up[3] = {0, 0, 1}, at[3] = {0, 1, 0}, pos[3] = {0, 0, 0};
  float windowW = 0.5f, windowH = 0.4f, offsetX = 0, offsetY = 0;
  float nearClip = 1.0f, farClip = 20.0f;
};

struct BenchMesh {
  std::vector<float> xyz;         // world positions, shared vertices
  std::vector<uint32_t> indices;  // three per triangle
  std::vector<uint32_t> colours;  // 0x00RRGGBB per triangle
  // Opacity per triangle, 255 opaque; empty: all opaque. Translucent meshes
  // are given farthest triangle first, the order both renderers blend in.
  std::vector<uint8_t> alpha;
  BenchView view;
  // Grey lights: ambient, and a headlight shining along the view (both
  // faces lit, the normal turned toward the eye).
  float ambient = 1.0f, headlight = 0.0f;
  // Smooth shading: a unit normal (three floats) per corner of indices;
  // empty: flat.
  std::vector<float> normals;
};

BenchMesh MakeBenchMesh(long triangles);

// The camera both renderers use: Front from the origin, perspective.
constexpr int kBenchWidth = 1280, kBenchHeight = 1024;
constexpr float kBenchWindowW = 0.5f, kBenchWindowH = 0.4f;
constexpr float kBenchNear = 1.0f, kBenchFar = 20.0f;
