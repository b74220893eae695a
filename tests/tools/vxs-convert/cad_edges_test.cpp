// A STEP file converted to a scene file keeps its B-rep edges in an EDGE
// chunk after the scene: read back onto the scene they are the edges its
// clumps draw, --info lists the chunk and calls the file sound, and a mesh
// file's scene has no such chunk.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/render3d/render3d.h"
#include "test_util.h"

namespace {

const char kScrew[] = "/usr/share/opencascade/data/step/screw.step";

struct EdgeCounts {
  long given = 0, drawn = 0;
};

r3d::Clump* CountEdges(r3d::Clump* c, void* p) {
  auto* n = static_cast<EdgeCounts*>(p);
  n->given += r3d::ClumpGivenEdgeCount(c);
  n->drawn += r3d::ClumpEdgeCount(c);
  return c;
}

// The scene of a converted file with its EDGE chunk applied, if any.
EdgeCounts ReadEdges(const std::string& path, bool* sawEdgeChunk) {
  EdgeCounts n;
  *sawEdgeChunk = false;
  r3d::LibraryOpen("MSWindows");
  r3d::SceneResourcesOpen();
  r3d::Stream* s = r3d::StreamOpenRead(path.c_str());
  r3d::Scene* scene = nullptr;
  uint32_t type;
  while (s && r3d::StreamReadChunkHeader(s, &type)) {
    if (type == r3d::CHUNK_SCEN) {
      scene = r3d::StreamReadScene(s, 0);
    } else if (type == r3d::CHUNK_EDGE) {
      *sawEdgeChunk = true;
      EXPECT_NE(scene, nullptr) << "EDGE before SCEN";
      if (scene) {
        EXPECT_TRUE(r3d::StreamReadSceneEdges(s, scene)) << r3d::LastError();
      }
    } else {
      r3d::StreamSkipChunk(s);
    }
  }
  if (s) r3d::StreamClose(s);
  if (scene) {
    r3d::SceneForAllClumps(scene, CountEdges, &n);
    r3d::SceneDestroy(scene);
  }
  r3d::SceneResourcesClose();
  r3d::LibraryClose();
  return n;
}

TEST(CadEdges, StepSceneFileKeepsItsBRepEdges) {
  struct stat st;
  if (stat(kScrew, &st) != 0)
    GTEST_SKIP() << "Debian's occt-misc is not installed (scripts/install-deps.sh installs it)";
  ScratchDir dir;
  RunResult r = RunConvert({kScrew, dir.File("screw.vxs")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  bool chunk = false;
  EdgeCounts n = ReadEdges(dir.File("screw.vxs"), &chunk);
  EXPECT_TRUE(chunk);
  EXPECT_GT(n.given, 100);
  EXPECT_EQ(n.drawn, n.given);  // every segment lies along the part's triangles
  RunResult info = RunConvert({"--info", dir.File("screw.vxs")});
  EXPECT_EQ(info.exitCode, 0) << info.out;
  EXPECT_NE(info.out.find("EDGE"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("result: sound"), std::string::npos) << info.out;
}

TEST(CadEdges, MeshSceneFileHasNoEdgeChunk) {
  ScratchDir dir;
  RunResult r = RunConvert({FixturePath("pyramid.obj"), dir.File("pyramid.vxs")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  bool chunk = true;
  EdgeCounts n = ReadEdges(dir.File("pyramid.vxs"), &chunk);
  EXPECT_FALSE(chunk);
  EXPECT_EQ(n.given, 0);
  EXPECT_GT(n.drawn, 0);  // its feature edges
}

}  // namespace
