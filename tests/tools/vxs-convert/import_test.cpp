// Reading each mesh format the converter claims, from the small pyramids in
// data/ (made by data/make-fixtures.py), and refusing damaged files with a
// reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "platform/import/import.h"

namespace {

std::string Data(const std::string& name) {
  const char* top = std::getenv("VX_SOURCE_DIR");
  return std::string(top ? top : VX_SOURCE_DIR) + "/tests/tools/vxs-convert/data/" + name;
}

struct FormatCase {
  const char* file;
  size_t polygons;   // the pyramid's base is one quad, or two triangles
  bool red;          // the format carries the material colour
  bool yUp = false;  // the format states +Y up (glTF): the pyramid, written Z-up, is turned
};

class ImportFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ImportFormat, ReadsThePyramid) {
  const FormatCase& c = GetParam();
  Model model;
  std::string error;
  ASSERT_TRUE(ImportModel(Data(c.file), ImportOptions(), &model, &error)) << error;
  EXPECT_EQ(ModelPolygonCount(model), c.polygons);
  // vertices shared: five corners, whatever the format repeats
  EXPECT_EQ(ModelVertexCount(model), 5u);
  ASSERT_EQ(model.roots.size(), 1u);
  ASSERT_EQ(model.meshes.size(), 1u);
  const ModelMesh& mesh = model.meshes[0];
  float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
  for (size_t i = 0; i < mesh.positions.size(); i++) {
    lo[i % 3] = std::min(lo[i % 3], mesh.positions[i]);
    hi[i % 3] = std::max(hi[i % 3], mesh.positions[i]);
  }
  if (c.yUp) {  // (x, y, z) -> (x, -z, y)
    EXPECT_FLOAT_EQ(lo[0], 0);
    EXPECT_FLOAT_EQ(lo[1], -3);
    EXPECT_FLOAT_EQ(lo[2], 0);
    EXPECT_FLOAT_EQ(hi[0], 2);
    EXPECT_FLOAT_EQ(hi[1], 0);
    EXPECT_FLOAT_EQ(hi[2], 2);
  } else {
    EXPECT_FLOAT_EQ(lo[0], 0);
    EXPECT_FLOAT_EQ(lo[1], 0);
    EXPECT_FLOAT_EQ(lo[2], 0);
    EXPECT_FLOAT_EQ(hi[0], 2);
    EXPECT_FLOAT_EQ(hi[1], 2);
    EXPECT_FLOAT_EQ(hi[2], 3);
  }
  size_t corners = 0;
  for (uint32_t s : mesh.faceSizes) corners += s;
  EXPECT_EQ(mesh.indices.size(), corners);
  for (uint32_t i : mesh.indices) EXPECT_LT(i, 5u);
  if (c.red) {
    EXPECT_NEAR(mesh.colour[0], 0.9, 0.01);
    EXPECT_NEAR(mesh.colour[1], 0.1, 0.01);
    EXPECT_NEAR(mesh.colour[2], 0.1, 0.01);
  } else {
    EXPECT_FLOAT_EQ(mesh.colour[0], 0.7f);  // our neutral grey
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ImportFormat,
    ::testing::Values(FormatCase{"pyramid.obj", 5, true}, FormatCase{"pyramid.stl", 6, false},
                      FormatCase{"pyramid-bin.stl", 6, false}, FormatCase{"pyramid.ply", 5, false},
                      FormatCase{"pyramid-bin.ply", 5, false}, FormatCase{"pyramid.off", 5, false},
                      FormatCase{"pyramid.gltf", 6, true, true}, FormatCase{"pyramid.glb", 6, true, true},
                      FormatCase{"pyramid.3ds", 6, true}),
    [](const ::testing::TestParamInfo<FormatCase>& info) {
      std::string n = info.param.file;
      for (char& ch : n)
        if (!isalnum((unsigned char)ch)) ch = '_';
      return n;
    });

TEST(Import, ColladaKeepsTheNodeHierarchyAndTransforms) {
  Model model;
  std::string error;
  ASSERT_TRUE(ImportModel(Data("pyramid.dae"), ImportOptions(), &model, &error)) << error;
  ASSERT_EQ(model.roots.size(), 1u);
  const ModelNode& parent = model.nodes[model.roots[0]];
  EXPECT_EQ(parent.name, "parent");
  ASSERT_EQ(parent.children.size(), 1u);
  const ModelNode& child = model.nodes[parent.children[0]];
  EXPECT_EQ(child.name, "child");
  // row-vector form: the translation is row 3
  EXPECT_DOUBLE_EQ(child.transform[3][0], 5);
  EXPECT_DOUBLE_EQ(child.transform[3][1], 0);
  EXPECT_DOUBLE_EQ(child.transform[3][2], 1);
  EXPECT_DOUBLE_EQ(child.transform[0][3], 0);
  ASSERT_EQ(parent.meshes.size(), 1u);
  ASSERT_EQ(child.meshes.size(), 1u);
  // one mesh, placed by both nodes
  EXPECT_EQ(ModelPolygonCount(model), 5u);
  EXPECT_EQ(parent.meshes[0], child.meshes[0]);
  // the file's Z_UP is taken as it is: the apex stays on +Z
  float top = -1e9f;
  for (size_t i = 2; i < model.meshes[0].positions.size(); i += 3)
    top = std::max(top, model.meshes[0].positions[i]);
  EXPECT_FLOAT_EQ(top, 3);
}

TEST(Import, UpYTurnsPlusYOntoPlusZ) {
  Model model;
  std::string error;
  ImportOptions options;
  options.up = UP_Y;
  ASSERT_TRUE(ImportModel(Data("pyramid.dae"), options, &model, &error)) << error;
  // the apex (1, 1, 3) becomes (1, -3, 1); the child's shift (5, 0, 1) becomes (5, -1, 0)
  const ModelMesh& m = model.meshes[0];
  bool found = false;
  for (size_t i = 0; i + 2 < m.positions.size(); i += 3)
    if (m.positions[i] == 1 && m.positions[i + 1] == -3 && m.positions[i + 2] == 1) found = true;
  EXPECT_TRUE(found);
  const ModelNode& child = model.nodes[model.nodes[model.roots[0]].children[0]];
  EXPECT_NEAR(child.transform[3][0], 5, 1e-12);
  EXPECT_NEAR(child.transform[3][1], -1, 1e-12);
  EXPECT_NEAR(child.transform[3][2], 0, 1e-12);
}

// The up axis a file states turns it so that up is +Z: a COLLADA file
// saying Y_UP (the Z_UP fixture with its up_axis changed), glTF always;
// --up overrides what the file says.
TEST(Import, AStatedUpAxisIsTurnedOntoPlusZ) {
  std::string dae;
  {
    FILE* f = std::fopen(Data("pyramid.dae").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) dae.append(buf, n);
    std::fclose(f);
  }
  size_t at = dae.find("Z_UP");
  ASSERT_NE(at, std::string::npos);
  dae.replace(at, 4, "Y_UP");
  char name[] = "/tmp/vx-yup-XXXXXX.dae";
  int fd = mkstemps(name, 4);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, dae.data(), dae.size()), ssize_t(dae.size()));
  close(fd);
  struct Case {
    std::string file;
    UpAxis up;
    float topZ;  // the highest z of the mesh: 3 upright as written, 2 once turned
  } cases[] = {{name, UP_FROM_FILE, 2},
               {name, UP_Z, 3},
               {Data("pyramid.dae"), UP_FROM_FILE, 3},
               {Data("pyramid.dae"), UP_Y, 2},
               {Data("pyramid.gltf"), UP_FROM_FILE, 2},
               {Data("pyramid.gltf"), UP_Z, 3},
               {Data("pyramid.obj"), UP_FROM_FILE, 3}};
  for (const Case& c : cases) {
    Model model;
    std::string error;
    ImportOptions options;
    options.up = c.up;
    ASSERT_TRUE(ImportModel(c.file, options, &model, &error)) << error;
    float top = -1e9f;
    for (size_t i = 2; i < model.meshes[0].positions.size(); i += 3)
      top = std::max(top, model.meshes[0].positions[i]);
    EXPECT_FLOAT_EQ(top, c.topZ) << c.file << " up " << c.up;
  }
  unlink(name);
}

// A textured material takes its texture's average colour, with a warning.
TEST(Import, ATexturedMaterialTakesItsTexturesAverageColour) {
  const std::string box = "/usr/share/assimp/models/glTF2/BoxTextured-glTF/BoxTextured.gltf";
  if (access(box.c_str(), R_OK) != 0)
    GTEST_SKIP() << "Debian's assimp-testmodels is not installed (scripts/install-deps.sh installs it)";
  for (const std::string& file :
       {box, std::string("/usr/share/assimp/models/glTF2/BoxTextured-glTF-Binary/BoxTextured.glb")}) {
    Model model;
    std::string error;
    ASSERT_TRUE(ImportModel(file, ImportOptions(), &model, &error)) << error;
    ASSERT_EQ(model.warnings.size(), 1u) << file;
    EXPECT_NE(model.warnings[0].find("textures are not drawn"), std::string::npos) << model.warnings[0];
    ASSERT_FALSE(model.meshes.empty());
    // the Cesium logo is mostly a light grey-green, never the material's white
    const float* c = model.meshes[0].colour;
    EXPECT_LT(c[0] + c[1] + c[2], 2.9f) << file;
    EXPECT_GT(c[0] + c[1] + c[2], 0.3f) << file;
  }
}

struct BadCase {
  const char* file;
  const char* reasonPart;  // part of the message that says what is wrong
};

TEST(Import, ADirectoryIsNotAMeshFile) {
  Model model;
  std::string error;
  EXPECT_FALSE(ImportModel(Data(""), ImportOptions(), &model, &error));
  EXPECT_NE(error.find("is not a regular file"), std::string::npos) << error;
}

class ImportRefuses : public ::testing::TestWithParam<BadCase> {};

TEST_P(ImportRefuses, WithAReason) {
  Model model;
  std::string error;
  EXPECT_FALSE(ImportModel(Data(GetParam().file), ImportOptions(), &model, &error));
  EXPECT_NE(error.find(GetParam().reasonPart), std::string::npos) << error;
  EXPECT_TRUE(model.meshes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Damaged, ImportRefuses,
    ::testing::Values(
        BadCase{"no-such-file.obj", "No such file"}, BadCase{"truncated-bin.stl", "cannot read"},
        BadCase{"bad-header.ply", "cannot read"}, BadCase{"broken.gltf", "cannot read"},
        BadCase{"truncated.3ds", "cannot read"}, BadCase{"bad-index.obj", "index out of range"},
        BadCase{"overflow.obj", "vertex 2 of mesh \"part\" has a coordinate that is not a finite number"},
        BadCase{"not-a-number.obj", "vertex 3 of mesh \"part\" has a coordinate that is not a finite number"},
        BadCase{"lines-only.obj", "holds no polygons"}, BadCase{"make-fixtures.py", "cannot read"}),
    [](const ::testing::TestParamInfo<BadCase>& info) {
      std::string n = info.param.file;
      for (char& ch : n)
        if (!isalnum((unsigned char)ch)) ch = '_';
      return n;
    });

}  // namespace
