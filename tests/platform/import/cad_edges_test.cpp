// B-rep edges from the CAD reader: a box brings its twelve edges and a
// cylinder its two rims without the seam along its side, as segments
// between the part's own mesh vertices; the scene built from the model
// draws those (every segment a side of one of its polygons) instead of
// feature edges; an occt-misc STEP sample brings its edges too.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRep_Builder.hxx>
#include <STEPControl_Writer.hxx>
#include <TopoDS_Compound.hxx>
#include <gp_Ax2.hxx>

#include <cmath>
#include <set>
#include <string>
#include <utility>

#include "platform/import/framing.h"
#include "platform/import/import.h"
#include "platform/import/levels.h"
#include "platform/import/scene_build.h"
#include "platform/render3d/render3d.h"

namespace {

// A 10 x 20 x 30 box at the origin and a cylinder of radius 2 and height
// 40 standing at (50, 0, 0), one part.
std::string WriteBoxAndCylinder(const std::string& dir) {
  TopoDS_Compound both;
  BRep_Builder builder;
  builder.MakeCompound(both);
  builder.Add(both, BRepPrimAPI_MakeBox(10, 20, 30).Shape());
  builder.Add(both, BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(50, 0, 0), gp_Dir(0, 0, 1)), 2, 40).Shape());
  STEPControl_Writer writer;
  EXPECT_EQ(writer.Transfer(both, STEPControl_AsIs), IFSelect_RetDone);
  std::string path = dir + "/box-cylinder.step";
  EXPECT_EQ(writer.Write(path.c_str()), IFSelect_RetDone);
  return path;
}

bool Near(double a, double b) { return std::fabs(a - b) < 1e-4; }

TEST(CadEdges, BoxEdgesAndCylinderRimsWithoutTheSeam) {
  char name[] = "/tmp/vx-cad-edges-XXXXXX";
  std::string dir = mkdtemp(name);
  std::string path = WriteBoxAndCylinder(dir);
  Model model;
  std::string error;
  ASSERT_TRUE(ImportModel(path, ImportOptions(), &model, &error)) << error;
  unlink(path.c_str());
  rmdir(dir.c_str());
  std::set<std::pair<int, int>> boxLines;  // (axis, which of its four lines)
  long boxSegments = 0, rimSegments = 0, stray = 0;
  size_t edgeValues = 0;
  for (const ModelMesh& m : model.meshes) {
    ASSERT_EQ(m.edges.size() % 2, 0u);
    edgeValues += m.edges.size();
    for (size_t e = 0; e < m.edges.size(); e += 2) {
      const float *a = &m.positions[3 * m.edges[e]], *b = &m.positions[3 * m.edges[e + 1]];
      if (a[0] < 20) {
        // On the box: two coordinates stay at one of their extremes.
        const double extent[3] = {10, 20, 30};
        int fixed = 0, along = -1, line = 0;
        for (int k = 0; k < 3; ++k) {
          const bool atLow = Near(a[k], 0) && Near(b[k], 0),
                     atHigh = Near(a[k], extent[k]) && Near(b[k], extent[k]);
          if (atLow || atHigh) {
            ++fixed;
            line = line * 2 + (atHigh ? 1 : 0);
          } else {
            along = k;
          }
        }
        if (fixed == 2) {
          ++boxSegments;
          boxLines.insert({along, line});
        } else {
          ++stray;
        }
      } else {
        // On the cylinder: both ends on one rim, on its circle.
        const bool bottom = Near(a[2], 0) && Near(b[2], 0), top = Near(a[2], 40) && Near(b[2], 40);
        const bool round = std::fabs(std::hypot(a[0] - 50, a[1]) - 2) < 1e-3 &&
                           std::fabs(std::hypot(b[0] - 50, b[1]) - 2) < 1e-3;
        if ((bottom || top) && round)
          ++rimSegments;
        else
          ++stray;
      }
    }
  }
  EXPECT_EQ(stray, 0) << "segments neither on a box edge nor on a rim (the seam would be one)";
  EXPECT_EQ(boxLines.size(), 12u);
  EXPECT_GE(boxSegments, 12);
  EXPECT_GE(rimSegments, 2 * 8);

  // The scene draws exactly these edges: each segment is a side of one of
  // the part's triangles.
  ASSERT_TRUE(r3d::LibraryOpen("MSWindows") && r3d::SceneResourcesOpen());
  LevelAssignment levels;
  ASSERT_TRUE(AssignLevels(model, LevelOptions(), &levels, &error)) << error;
  FramedView view;  // where the headlight points does not matter here
  WriteSummary summary;
  r3d::Scene* scene = BuildScene(model, levels, view, &summary, nullptr, nullptr, &error);
  ASSERT_NE(scene, nullptr) << error;
  struct Count {
    long given = 0, drawn = 0;
  } count;
  r3d::SceneForAllClumps(
      scene,
      [](r3d::Clump* c, void* p) {
        auto* n = static_cast<Count*>(p);
        n->given += r3d::ClumpGivenEdgeCount(c);
        n->drawn += r3d::ClumpEdgeCount(c);
        return c;
      },
      &count);
  EXPECT_EQ(count.given, long(edgeValues / 2));
  EXPECT_EQ(count.drawn, count.given);
  r3d::SceneDestroy(scene);
  r3d::SceneResourcesClose();
  r3d::LibraryClose();
}

TEST(CadEdges, AStepSampleBringsItsEdges) {
  const std::string path = "/usr/share/opencascade/data/step/screw.step";
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    GTEST_SKIP() << "Debian's occt-misc is not installed (scripts/install-deps.sh installs it)";
  Model model;
  std::string error;
  ASSERT_TRUE(ImportModel(path, ImportOptions(), &model, &error)) << error;
  size_t segments = 0;
  for (const ModelMesh& m : model.meshes) {
    segments += m.edges.size() / 2;
    for (uint32_t i : m.edges) ASSERT_LT(i, m.positions.size() / 3);
  }
  EXPECT_GT(segments, 100u);
}

}  // namespace
