// The scene builder fills a large model's clumps on several threads when
// nobody follows its progress (the viewer), and on the calling thread with
// progress reports (vxs-convert): both give the same scene, byte for byte
// as the scene writer writes it, and the same summary: tags depth first,
// polygons per clump and level, skipped polygons counted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/import/levels.h"
#include "platform/import/scene_build.h"
#include "platform/render3d/render3d.h"

namespace {

// A grid of quads and triangles in the node's frame, with one polygon the
// library refuses.
ModelMesh Grid(int cells, float lift, float red) {
  ModelMesh m;
  m.name = "grid" + std::to_string(cells);
  m.colour[0] = red;
  for (int y = 0; y <= cells; y++)
    for (int x = 0; x <= cells; x++)
      m.positions.insert(m.positions.end(), {float(x), float(y), lift + x * y * 1e-3f});
  auto at = [cells](int x, int y) { return uint32_t(y * (cells + 1) + x); };
  for (int y = 0; y < cells; y++)
    for (int x = 0; x < cells; x++) {
      if ((x + y) % 3 == 0) {  // two triangles
        m.faceSizes.insert(m.faceSizes.end(), {3, 3});
        m.indices.insert(m.indices.end(), {at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y),
                                           at(x + 1, y + 1), at(x, y + 1)});
      } else {
        m.faceSizes.push_back(4);
        m.indices.insert(m.indices.end(), {at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y + 1)});
      }
    }
  m.faceSizes.push_back(3);  // a corner past every vertex
  m.indices.insert(m.indices.end(), {0, 1, 1u << 30});
  return m;
}

// A tree of 13 nodes, some with two meshes, one without any, one mesh
// placed twice; about 90000 polygons, for more than one progress report.
Model TreeModel() {
  Model model;
  for (int i = 0; i < 9; i++) model.meshes.push_back(Grid(30 + 12 * i, float(i), 0.1f * i));
  model.nodes.resize(13);
  for (size_t n = 0; n < model.nodes.size(); n++) {
    model.nodes[n].name = "node" + std::to_string(n);
    model.nodes[n].transform[3][0] = double(n) * 100;
  }
  model.nodes[0].children = {1, 2, 5};
  model.nodes[1].meshes = {0, 1};
  model.nodes[2].children = {3, 4};
  model.nodes[3].meshes = {2};
  model.nodes[4].meshes = {3, 4};
  model.nodes[5].meshes = {5};
  model.nodes[5].children = {6};
  model.nodes[6].meshes = {6};
  // a second root
  model.nodes[7].children = {8, 9, 10};
  model.nodes[8].meshes = {7};
  model.nodes[9].meshes = {8};
  model.nodes[10].children = {11, 12};
  model.nodes[11].meshes = {2};  // placed again
  model.nodes[12].meshes = {1};
  model.roots = {0, 7};
  return model;
}

std::string Written(r3d::Scene* scene, const std::string& path) {
  r3d::Stream* out = r3d::StreamOpenWrite(path.c_str());
  EXPECT_NE(out, nullptr);
  if (!out) return "";
  EXPECT_TRUE(r3d::StreamWriteScene(out, scene));
  r3d::StreamClose(out);
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::remove(path.c_str());
  return s.str();
}

TEST(SceneBuild, ManyThreadsAndOneWithProgressBuildTheSameScene) {
  const Model model = TreeModel();
  ASSERT_GE(ModelPolygonCount(model), 20000u);  // large enough for threads
  LevelAssignment levels;
  std::string error;
  ASSERT_TRUE(AssignLevels(model, LevelOptions(), &levels, &error)) << error;
  ASSERT_TRUE(r3d::LibraryOpen("MSWindows") && r3d::SceneResourcesOpen());
  FramedView view;
  WriteSummary threaded, reported;
  r3d::Scene* a = BuildScene(model, levels, view, &threaded, nullptr, nullptr, &error);
  ASSERT_NE(a, nullptr) << error;
  int reports = 0;
  r3d::Scene* b = BuildScene(
      model, levels, view, &reported, [](void* c, double) { ++*static_cast<int*>(c); }, &reports, &error);
  ASSERT_NE(b, nullptr) << error;
  EXPECT_GT(reports, 0);

  EXPECT_EQ(threaded.clumps, 13);
  EXPECT_EQ(threaded.polygonsSkipped, 11);  // the refused polygon of each placed mesh
  long placed = 0;
  for (const ModelNode& n : model.nodes)
    for (int m : n.meshes) placed += long(model.meshes[m].faceSizes.size());
  EXPECT_EQ(threaded.polygons + threaded.polygonsSkipped, placed);
  EXPECT_EQ(threaded.clumps, reported.clumps);
  EXPECT_EQ(threaded.polygons, reported.polygons);
  EXPECT_EQ(threaded.polygonsSkipped, reported.polygonsSkipped);
  EXPECT_EQ(threaded.vertices, reported.vertices);
  for (int l = 0; l < 65; l++) EXPECT_EQ(threaded.levelPolygons[l], reported.levelPolygons[l]) << l;
  ASSERT_EQ(threaded.clumpNotes.size(), reported.clumpNotes.size());
  for (size_t i = 0; i < threaded.clumpNotes.size(); i++) {
    EXPECT_EQ(threaded.clumpNotes[i].tag, int(i) + 1);
    EXPECT_EQ(threaded.clumpNotes[i].tag, reported.clumpNotes[i].tag);
    EXPECT_EQ(threaded.clumpNotes[i].parentTag, reported.clumpNotes[i].parentTag);
    EXPECT_EQ(threaded.clumpNotes[i].name, reported.clumpNotes[i].name);
    EXPECT_EQ(threaded.clumpNotes[i].polygons, reported.clumpNotes[i].polygons);
  }
  const std::string base = "/tmp/vx-scene-build-test-" + std::to_string(getpid());
  std::string bytesA = Written(a, base + "-a"), bytesB = Written(b, base + "-b");
  EXPECT_GT(bytesA.size(), 100000u);
  EXPECT_TRUE(bytesA == bytesB);
  r3d::SceneDestroy(a);
  r3d::SceneDestroy(b);
  r3d::SceneResourcesClose();
  r3d::LibraryClose();
}

}  // namespace
