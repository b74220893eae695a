// The mesh model that vxs-convert reads from an input file before it becomes
// a scene: a node hierarchy with local transforms, and meshes of polygons
// with their material colour. Kept independent of the importer so that the
// scene builder and the tests can fill it directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ModelMesh {
  std::string name;                 // the mesh's own name (may be empty)
  std::string material;             // its material's name (may be empty)
  float colour[3] = {0.7f, 0.7f, 0.7f};
  float opacity = 1.0f;
  std::vector<float> positions;     // x, y, z per vertex, in the owning node's frame
  std::vector<uint32_t> faceSizes;  // vertices of each polygon (3 or more)
  std::vector<uint32_t> indices;    // the polygons' vertex indices, one after the other
};

struct ModelNode {
  std::string name;
  // Local transform relative to the parent, acting on row vectors: a point
  // p becomes p * transform, with the translation in row 3.
  double transform[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  std::vector<int> meshes;          // indices into Model::meshes
  std::vector<int> children;        // indices into Model::nodes
};

struct Model {
  std::vector<ModelNode> nodes;
  std::vector<int> roots;           // the top-level nodes, in file order
  std::vector<ModelMesh> meshes;
};

// Counts over the whole model.
uint64_t ModelPolygonCount(const Model &model);
uint64_t ModelVertexCount(const Model &model);
