// The model as it crosses the pipe from the worker: a model comes back
// equal, and a body that a worker gone wrong might send (cut short, an
// index past its vertices, a node placed twice, a cycle) is refused, never
// read out of bounds.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/import/model_wire.h"

namespace {

// Builds the smallest valid model the tests below share, and each of them relies on its exact
// numbers. The one mesh hangs on both nodes, so sharing a mesh is legal, while placing a node
// twice is not.
Model TwoNodeModel() {
  Model m;
  m.meshes.resize(1);
  ModelMesh& mesh = m.meshes[0];
  mesh.name = "tri";
  mesh.layer = "L1";
  mesh.part = 0;
  mesh.colour[0] = 0.25f;
  // Three floats a vertex: 12 floats make 4 vertices, so valid indices run from 0 to 3.
  mesh.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  mesh.faceSizes = {3, 4};
  // One run of corners per polygon, 3 for the triangle and then 4 for the quad; the length must
  // equal the sum of faceSizes, here 7.
  mesh.indices = {0, 1, 2, 0, 1, 2, 3};
  // Vertex pairs, here the edges 0-1 and 2-3, so the length must be even.
  mesh.edges = {0, 1, 2, 3};
  m.nodes.resize(2);
  m.nodes[0].name = "root";
  m.nodes[0].children = {1};
  m.nodes[0].meshes = {0};
  m.nodes[1].name = "child";
  m.nodes[1].meshes = {0};
  m.nodes[1].transform[3][0] = 5;
  m.roots = {0};
  m.warnings = {"a warning"};
  m.fromCad = true;
  return m;
}

TEST(Wire, AModelComesBackEqual) {
  Model in = TwoNodeModel(), out;
  std::string error;
  ASSERT_TRUE(WireDecodeModel(WireEncodeModel(in), &out, &error)) << error;
  ASSERT_EQ(out.meshes.size(), 1u);
  EXPECT_EQ(out.meshes[0].positions, in.meshes[0].positions);
  EXPECT_EQ(out.meshes[0].indices, in.meshes[0].indices);
  EXPECT_EQ(out.meshes[0].edges, in.meshes[0].edges);
  EXPECT_EQ(out.meshes[0].layer, "L1");
  EXPECT_EQ(out.meshes[0].part, 0);
  EXPECT_FLOAT_EQ(out.meshes[0].colour[0], 0.25f);
  EXPECT_EQ(out.nodes[1].transform[3][0], 5);
  EXPECT_EQ(out.nodes[0].children, std::vector<int>{1});
  EXPECT_EQ(out.warnings, in.warnings);
  EXPECT_TRUE(out.fromCad);
}

TEST(Wire, EveryShortenedBodyIsRefused) {
  std::string body = WireEncodeModel(TwoNodeModel());
  // Tries each proper prefix, from the empty body to one byte short of the whole.
  for (size_t n = 0; n < body.size(); n++) {
    Model out;
    std::string error;
    EXPECT_FALSE(WireDecodeModel(body.substr(0, n), &out, &error)) << n;
    // A refused body must leave no meshes behind, even when the cut comes after the mesh data.
    EXPECT_TRUE(out.meshes.empty());
  }
}

struct Spoil {
  const char* name;
  // A plain function pointer, so the lambdas below cannot capture anything.
  void (*apply)(Model*);
};

class WireRefuses : public ::testing::TestWithParam<Spoil> {};

TEST_P(WireRefuses, TheSpoiltModel) {
  // Each case starts from a fresh valid model and does its damage before encoding, so the encoder
  // has to write a bad model as it stands for the decoder to be tested.
  Model m = TwoNodeModel();
  GetParam().apply(&m);
  Model out;
  std::string error;
  EXPECT_FALSE(WireDecodeModel(WireEncodeModel(m), &out, &error));
  EXPECT_EQ(error, "the import worker sent a damaged model");
}

INSTANTIATE_TEST_SUITE_P(
    Spoilt, WireRefuses,
    ::testing::Values(Spoil{"IndexPastTheVertices", [](Model* m) { m->meshes[0].indices[2] = 4; }},
                      Spoil{"CornersNotMatchingSizes", [](Model* m) { m->meshes[0].faceSizes[1] = 5; }},
                      Spoil{"EdgePastTheVertices", [](Model* m) { m->meshes[0].edges[3] = 4; }},
                      Spoil{"EdgeWithOneEnd", [](Model* m) { m->meshes[0].edges.push_back(1); }},
                      Spoil{"PolygonOfTwo",
                            [](Model* m) {
                              // 2 + 5 still adds up to the 7 indices, so only the two-cornered
                              // polygon is at fault.
                              m->meshes[0].faceSizes = {2, 5};
                            }},
                      Spoil{"MeshOutOfRange", [](Model* m) { m->nodes[1].meshes = {1}; }},
                      Spoil{"NodePlacedTwice",
                            [](Model* m) {
                              // Node 1 is already the child of node 0.
                              m->roots = {0, 1};
                            }},
                      Spoil{"Cycle",
                            [](Model* m) {
                              m->nodes[1].children = {0};
                              // With no roots, each node has exactly one parent (0 to 1 to 0), so
                              // counting placements alone would not find the cycle.
                              m->roots = {};
                            }},
                      Spoil{"NegativeChild", [](Model* m) { m->nodes[0].children = {-1}; }}),
    [](const ::testing::TestParamInfo<Spoil>& info) { return std::string(info.param.name); });

TEST(Wire, AHugeCountIsRefusedBeforeAnythingIsAllocated) {
  std::string body = WireEncodeModel(TwoNodeModel());
  uint64_t huge = uint64_t(1) << 60;
  // Overwrites bytes 8 to 15 in place and leaves the body's length alone; the offset must follow
  // any change to what the encoder writes before the count.
  std::memcpy(&body[8], &huge, 8);  // the mesh count
  Model out;
  std::string error;
  EXPECT_FALSE(WireDecodeModel(body, &out, &error));
}

}  // namespace
