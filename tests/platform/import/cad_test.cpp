// The CAD reader through the worker: every STEP, IGES and BREP sample of
// Debian's occt-misc opens with polygons and its parts on levels; an
// assembly written by Open CASCADE's own STEP writer keeps its tree, names,
// colours and layers, and its two instances of one part share their mesh;
// a damaged STEP file gives the reader's reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <Quantity_Color.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_LayerTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/import/import.h"
#include "platform/import/levels.h"

namespace {

const char kData[] = "/usr/share/opencascade/data";

bool Have(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

TEST(Cad, EverySampleOpensWithItsPartsOnLevels) {
  if (!Have(std::string(kData) + "/step/linkrods.step"))
    GTEST_SKIP() << "Debian's occt-misc is not installed (scripts/install-deps.sh installs it)";
  struct Case {
    const char* file;
    size_t parts;  // top-level parts or assembly members
  } cases[] = {{"step/linkrods.step", 1}, {"step/screw.step", 1},         {"iges/bearing.iges", 1},
               {"occ/bottle.brep", 1},    {"occ/MODERN_Chair_1.brep", 1}, {"occ/Motor-c.brep", 1}};
  for (const Case& c : cases) {
    std::string path = std::string(kData) + "/" + c.file;
    Model model;
    std::string error;
    ASSERT_TRUE(ImportModel(path, ImportOptions(), &model, &error)) << error;
    EXPECT_TRUE(model.fromCad);
    EXPECT_GT(ModelPolygonCount(model), 100u) << c.file;
    EXPECT_GE(model.roots.size(), c.parts) << c.file;
    LevelAssignment levels;
    ASSERT_TRUE(AssignLevels(model, LevelOptions(), &levels, &error)) << error;
    // one level per part: as many distinct levels as parts (up to 64)
    std::set<int> parts, used;
    for (const ModelMesh& m : model.meshes) parts.insert(m.part);
    for (const auto& node : levels.levels) used.insert(node.begin(), node.end());
    EXPECT_EQ(used.size(), std::min<size_t>(parts.size(), 64)) << c.file;
  }
}

TEST(Cad, TessellationFollowsTheRelativeDeflection) {
  std::string path = std::string(kData) + "/step/screw.step";
  if (!Have(path))
    GTEST_SKIP() << "Debian's occt-misc is not installed (scripts/install-deps.sh installs it)";
  Model coarse, fine;
  std::string error;
  ImportOptions o;
  o.deflection = 0.01;
  ASSERT_TRUE(ImportModel(path, o, &coarse, &error)) << error;
  o.deflection = 0.0005;
  ASSERT_TRUE(ImportModel(path, o, &fine, &error)) << error;
  EXPECT_GT(ModelPolygonCount(fine), 2 * ModelPolygonCount(coarse));
}

// A small assembly: "pair" holds two instances of the red "block", and a
// blue "pin" on layer "pins" stands beside it.
std::string WriteAssembly(const std::string& dir) {
  Handle(XCAFApp_Application) app = XCAFApp_Application::GetApplication();
  Handle(TDocStd_Document) doc;
  app->NewDocument("MDTV-XCAF", doc);
  Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(doc->Main());
  Handle(XCAFDoc_ColorTool) colours = XCAFDoc_DocumentTool::ColorTool(doc->Main());
  Handle(XCAFDoc_LayerTool) layers = XCAFDoc_DocumentTool::LayerTool(doc->Main());
  TDF_Label block = shapes->AddShape(BRepPrimAPI_MakeBox(10, 20, 30).Shape(), false);
  TDataStd_Name::Set(block, "block");
  colours->SetColor(block, Quantity_Color(1, 0, 0, Quantity_TOC_RGB), XCAFDoc_ColorSurf);
  TDF_Label pin = shapes->AddShape(BRepPrimAPI_MakeCylinder(2, 40).Shape(), false);
  TDataStd_Name::Set(pin, "pin");
  colours->SetColor(pin, Quantity_Color(0, 0, 1, Quantity_TOC_RGB), XCAFDoc_ColorSurf);
  layers->SetLayer(pin, TCollection_ExtendedString("pins"));
  TDF_Label pair = shapes->NewShape();
  TDataStd_Name::Set(pair, "pair");
  gp_Trsf shift;
  shift.SetTranslation(gp_Vec(50, 0, 0));
  shapes->AddComponent(pair, block, TopLoc_Location());
  shapes->AddComponent(pair, block, TopLoc_Location(shift));
  TDF_Label top = shapes->NewShape();
  TDataStd_Name::Set(top, "top");
  shapes->AddComponent(top, pair, TopLoc_Location());
  gp_Trsf aside;
  aside.SetTranslation(gp_Vec(0, 60, 0));
  shapes->AddComponent(top, pin, TopLoc_Location(aside));
  shapes->UpdateAssemblies();
  STEPCAFControl_Writer writer;
  writer.SetColorMode(true);
  writer.SetNameMode(true);
  writer.SetLayerMode(true);
  std::string path = dir + "/assembly.step";
  EXPECT_TRUE(writer.Transfer(doc, STEPControl_AsIs));
  EXPECT_EQ(writer.Write(path.c_str()), IFSelect_RetDone);
  app->Close(doc);
  return path;
}

const ModelNode* FindNode(const Model& m, const std::string& name) {
  for (const ModelNode& n : m.nodes)
    if (n.name == name) return &n;
  return nullptr;
}

TEST(Cad, AnAssemblyKeepsItsTreeNamesColoursLayersAndSharedMeshes) {
  char name[] = "/tmp/vx-cad-test-XXXXXX";
  std::string dir = mkdtemp(name);
  std::string path = WriteAssembly(dir);
  Model model;
  std::string error;
  ASSERT_TRUE(ImportModel(path, ImportOptions(), &model, &error)) << error;
  unlink(path.c_str());
  rmdir(dir.c_str());
  ASSERT_EQ(model.roots.size(), 1u);
  const ModelNode& top = model.nodes[model.roots[0]];
  EXPECT_EQ(top.name, "top");
  ASSERT_EQ(top.children.size(), 2u);
  const ModelNode& pair = model.nodes[top.children[0]];
  ASSERT_EQ(pair.children.size(), 2u);
  const ModelNode &first = model.nodes[pair.children[0]], &second = model.nodes[pair.children[1]];
  EXPECT_EQ(first.name, "block");
  // instances share one mesh and differ by their placement
  ASSERT_EQ(first.meshes.size(), 1u);
  EXPECT_EQ(first.meshes, second.meshes);
  EXPECT_NEAR(second.transform[3][0] - first.transform[3][0], 50, 1e-9);
  const ModelMesh& block = model.meshes[first.meshes[0]];
  EXPECT_NEAR(block.colour[0], 1, 0.01);
  EXPECT_NEAR(block.colour[1], 0, 0.01);
  EXPECT_EQ(block.faceSizes.size(), 12u);  // six faces of two triangles
  const ModelNode* pin = FindNode(model, "pin");
  ASSERT_NE(pin, nullptr);
  ASSERT_EQ(pin->meshes.size(), 1u);
  const ModelMesh& pinMesh = model.meshes[pin->meshes[0]];
  EXPECT_NEAR(pinMesh.colour[2], 1, 0.01);
  EXPECT_NEAR(pinMesh.colour[0], 0, 0.01);
  EXPECT_EQ(pinMesh.layer, "pins");
  EXPECT_NEAR(pin->transform[3][1], 60, 1e-9);
  // levels by layer: the unlayered blocks on one, the pins on another
  LevelAssignment levels;
  ASSERT_TRUE(AssignLevels(model, LevelOptions(), &levels, &error)) << error;
  int blockLevel = levels.levels[pair.children[0]][0];
  int pinLevel = levels.levels[pin - model.nodes.data()][0];
  EXPECT_EQ(levels.levels[pair.children[1]][0], blockLevel);
  EXPECT_NE(blockLevel, pinLevel);
}

TEST(Cad, ADamagedStepFileGivesTheReadersReason) {
  std::string sample = std::string(kData) + "/step/screw.step";
  if (!Have(sample))
    GTEST_SKIP() << "Debian's occt-misc is not installed (scripts/install-deps.sh installs it)";
  std::ifstream in(sample, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  char name[] = "/tmp/vx-cad-damaged-XXXXXX.step";
  int fd = mkstemps(name, 5);
  ASSERT_GE(fd, 0);
  std::string cut = "garbage;\n" + s.str().substr(0, s.str().size() / 3);
  ASSERT_EQ(write(fd, cut.data(), cut.size()), ssize_t(cut.size()));
  close(fd);
  Model model;
  std::string error;
  EXPECT_FALSE(ImportModel(name, ImportOptions(), &model, &error));
  unlink(name);
  EXPECT_NE(error.find(std::string("cannot read ") + name + ": "), std::string::npos) << error;
  EXPECT_TRUE(model.meshes.empty());
}

}  // namespace

// Open CASCADE keeps allocations for the life of the process (its static
// tables and the writer's session); they are not this program's leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:libTK\n"; }
