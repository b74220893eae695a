// The model an import gives before it becomes a scene: a node hierarchy
// with local transforms, and meshes of polygons with their material colour.
// Kept independent of the importers so that the scene builder, the pipe
// between the import worker and its caller, and the tests can fill it
// directly. A mesh may be placed by several nodes (assembly instances share
// their mesh).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ModelMesh {
  std::string name;      // the mesh's own name (may be empty)
  std::string material;  // its material's name (may be empty)
  std::string layer;     // the CAD layer it is on (STEP, IGES; may be empty)
  int part = -1;         // CAD: the part it belongs to (a part's faces of several colours are several meshes)
  float colour[3] = {0.7f, 0.7f, 0.7f};
  float opacity = 1.0f;
  std::vector<float> positions;     // x, y, z per vertex, in the owning node's frame
  std::vector<uint32_t> faceSizes;  // vertices of each polygon (3 or more)
  std::vector<uint32_t> indices;    // the polygons' vertex indices, one after the other
  // CAD: the B-rep edges along these polygons, as pairs of vertex indices
  // (segments of each edge's tessellation); empty for meshes.
  std::vector<uint32_t> edges;
};

struct ModelNode {
  std::string name;
  // Local transform relative to the parent, acting on row vectors: a point
  // p becomes p * transform, with the translation in row 3.
  double transform[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  std::vector<int> meshes;    // indices into Model::meshes
  std::vector<int> children;  // indices into Model::nodes
};

struct Model {
  std::vector<ModelNode> nodes;
  std::vector<int> roots;  // the top-level nodes, in file order
  std::vector<ModelMesh> meshes;
  std::vector<std::string> warnings;  // one line each, for the user
  bool fromCad = false;               // read by the CAD reader: levels go by part or layer
  bool turnedFromY = false;           // taken as Y-up and turned so that up is +Z
};

// Counts over the whole model.
uint64_t ModelPolygonCount(const Model& model);
uint64_t ModelVertexCount(const Model& model);
