// Mesh and CAD files opened directly, through a drop and File > Open: the
// scene comes from the import worker with its parts on levels and in their
// colours, framed whole in the viewport; a file that crashes the importer
// costs a message with the importer's reason and leaves the open scene.
#include <signal.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/desktop/automation.h"
#include "platform/render3d/render3d.h"
#include "scene_files.h"
#include "shell_fixture.h"
#include "vxview/shell/commands.h"

namespace shelltest {
namespace {

std::string Fixture(const std::string& name) {
  return std::string(VX_SOURCE_DIR) + "/tests/tools/vxs-convert/data/" + name;
}

bool Have(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

struct SceneLook {
  int clumps = 0;
  std::set<int> levels;
  long polygons = 0;
};

SceneLook Look() {
  SceneLook look;
  r3d::SceneForAllClumps(
      gViewer.scene,
      [](r3d::Clump* clump, void* arg) -> r3d::Clump* {
        SceneLook* l = static_cast<SceneLook*>(arg);
        r3d::ClumpForAllInHierarchy(
            clump,
            [](r3d::Clump* c, void* a) -> r3d::Clump* {
              SceneLook* l = static_cast<SceneLook*>(a);
              l->clumps++;
              l->polygons += r3d::ClumpPolygonCount(c);
              r3d::ClumpForAllPolygons(
                  c,
                  [](r3d::Polygon* p, void* a2) -> r3d::Polygon* {
                    static_cast<SceneLook*>(a2)->levels.insert(r3d::PolygonGetTag(p) >> 10);
                    return p;
                  },
                  l);
              return c;
            },
            l);
        return clump;
      },
      &look);
  return look;
}

// The viewport's pixels: how many are of the colour, and whether any
// non-background pixel is on the viewport's edge.
struct Pixels {
  long reddish = 0, model = 0;
  bool touchesEdge = false;
  int minY = 1 << 30, maxY = -1, minX = 1 << 30, maxX = -1, width = 0, height = 0;
};

Pixels Viewport() {
  Pixels p;
  int x0, y0, w, h;
  r3d::CameraGetViewport(gViewer.camera, &x0, &y0, &w, &h);
  p.width = w;
  p.height = h;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint32_t c = desk::WindowPixel(mainWindow, x0 + x, y0 + y);
      int r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
      if (r + g + b == 0) continue;
      p.model++;
      if (r > 2 * g + 20 && r > 2 * b + 20) p.reddish++;
      if (x == 0 || y == 0 || x == w - 1 || y == h - 1) p.touchesEdge = true;
      p.minX = std::min(p.minX, x), p.maxX = std::max(p.maxX, x);
      p.minY = std::min(p.minY, y), p.maxY = std::max(p.maxY, y);
    }
  return p;
}

using ImportOpenTest = ShellTest;

TEST_F(ImportOpenTest, AMeshFileDroppedOpensInItsColourFramedWhole) {
  std::string path = Fixture("pyramid.obj");
  SceneLook look;
  Pixels pixels;
  std::string current;
  RunViewer("", {[&] { ASSERT_TRUE(desk::HeadlessDropFiles(mainWindow, {path})); },
                 [&] {
                   current = gViewer.currentScenePath;
                   look = Look();
                   pixels = Viewport();
                 }});
  EXPECT_TRUE(desk::HeadlessMessageBoxes().empty());
  EXPECT_EQ(current, path);
  EXPECT_EQ(look.polygons, 5);
  EXPECT_EQ(look.levels, std::set<int>{1});
  EXPECT_GT(pixels.reddish, pixels.model / 2);  // the material's red, shaded
  EXPECT_FALSE(pixels.touchesEdge);
  // spans at least 60 % of the limiting side
  EXPECT_GE(std::max(double(pixels.maxX - pixels.minX + 1) / pixels.width,
                     double(pixels.maxY - pixels.minY + 1) / pixels.height),
            0.6);
}

// Opened at start-up, before the window is shown: the frame the loader
// owes is drawn by the time the viewer first waits for input.
TEST_F(ImportOpenTest, AMeshFileOnTheCommandLineShowsItsFirstFrame) {
  std::string path = Fixture("pyramid.obj");
  Pixels pixels;
  RunViewerFiles({path}, {[&] { pixels = Viewport(); }});
  EXPECT_TRUE(desk::HeadlessMessageBoxes().empty());
  EXPECT_GT(pixels.model, 1000);
  EXPECT_GT(pixels.reddish, pixels.model / 2);
  EXPECT_FALSE(pixels.touchesEdge);
}

TEST_F(ImportOpenTest, AStepFileOpensThroughTheDialogWithAPartPerLevel) {
  const std::string path = "/usr/share/opencascade/data/occ/MODERN_Chair_1.brep";
  if (!Have(path))
    GTEST_SKIP() << "Debian's occt-misc is not installed (scripts/install-deps.sh installs it)";
  SceneLook look;
  Pixels pixels;
  RunViewer("", {[&] {
                   desk::HeadlessPushFileDialogAnswer(path.c_str());
                   Command(CMD_OPEN);
                 },
                 [&] {
                   look = Look();
                   pixels = Viewport();
                 }});
  EXPECT_TRUE(desk::HeadlessMessageBoxes().empty());
  EXPECT_GT(look.polygons, 100);
  EXPECT_GE(look.levels.size(), 1u);
  EXPECT_FALSE(pixels.touchesEdge);
  EXPECT_GT(pixels.model, 1000);
}

TEST_F(ImportOpenTest, AFileThatCrashesTheImporterCostsAMessageAndKeepsTheScene) {
  const std::string cube = "/usr/share/assimp/models/PLY/cube_binary.ply";
  if (!Have(cube))
    GTEST_SKIP() << "Debian's assimp-testmodels is not installed (scripts/install-deps.sh installs it)";
  std::ifstream in(cube, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string data = s.str();
  data.erase(data.find("end_header") + 1, 1);
  std::string damaged = Path("crash.ply");
  std::ofstream(damaged, std::ios::binary) << data;
  std::string good = Fixture("pyramid.obj");
  std::string current;
  long polygons = 0;
  RunViewer("", {[&] { ASSERT_TRUE(desk::HeadlessDropFiles(mainWindow, {good})); },
                 [&] { ASSERT_TRUE(desk::HeadlessDropFiles(mainWindow, {damaged})); },
                 [&] {
                   current = gViewer.currentScenePath;
                   polygons = Look().polygons;
                   Command(CMD_FIT);
                 }});
  ASSERT_EQ(desk::HeadlessMessageBoxes().size(), 1u);
  const std::string text = desk::HeadlessMessageBoxes()[0].text;
  // The damaged header sends assimp's reader off the end of its data: it
  // dies of SIGSEGV or (about one run in five, as the address-space layout
  // of the run falls) SIGBUS, whichever the stray read meets first.
  const std::string crashed = "cannot read " + damaged + ": the importer crashed (signal ";
  EXPECT_TRUE(text == crashed + std::to_string(SIGSEGV) + ", " + strsignal(SIGSEGV) + ")" ||
              text == crashed + std::to_string(SIGBUS) + ", " + strsignal(SIGBUS) + ")")
      << text;
  EXPECT_EQ(current, good);
  EXPECT_EQ(polygons, 5);
}

}  // namespace
}  // namespace shelltest

namespace shelltest {
namespace {

// The highest and lowest world z of the scene, from its clumps' boxes.
void SceneZ(float* lo, float* hi) {
  *lo = gViewer.sceneBoxMin[2];
  *hi = gViewer.sceneBoxMax[2];
}

// View > Up Axis: a glTF file (+Y up by definition) opens turned, with Y
// checked; Z reads it again as it is; a scene file is turned by the menu
// and framed again.
TEST_F(ImportOpenTest, UpAxisMenuTurnsTheOpenScene) {
  std::string gltf = Fixture("pyramid.gltf");  // the pyramid is written with its apex on +Z
  float loOpened = 0, hiOpened = 0, loZ = 0, hiZ = 0;
  uint32_t yMark = 0, zMark = 0, zMarkAfter = 0;
  RunViewer("", {[&] { ASSERT_TRUE(desk::HeadlessDropFiles(mainWindow, {gltf})); },
                 [&] {
                   SceneZ(&loOpened, &hiOpened);
                   yMark = desk::GetMenuState(desk::GetMenu(mainWindow), CMD_UP_Y, MF_BYCOMMAND);
                   zMark = desk::GetMenuState(desk::GetMenu(mainWindow), CMD_UP_Z, MF_BYCOMMAND);
                   Command(CMD_UP_Z);
                 },
                 [&] {
                   SceneZ(&loZ, &hiZ);
                   zMarkAfter = desk::GetMenuState(desk::GetMenu(mainWindow), CMD_UP_Z, MF_BYCOMMAND);
                 }});
  EXPECT_TRUE(desk::HeadlessMessageBoxes().empty());
  EXPECT_NEAR(hiOpened - loOpened, 2, 1e-4);  // turned: the 2-unit depth now stands up
  EXPECT_TRUE(yMark & MF_CHECKED);
  EXPECT_FALSE(zMark & MF_CHECKED);
  EXPECT_NEAR(hiZ - loZ, 3, 1e-4);  // as written: 3 high
  EXPECT_TRUE(zMarkAfter & MF_CHECKED);
}

}  // namespace
}  // namespace shelltest
