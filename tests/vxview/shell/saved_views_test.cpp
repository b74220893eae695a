// Saved views: the "&Saved Views" popup at the top of the View menu with its
// numbering from 0 and lower-casing, the fifteen-view limit, replacement on
// the next load, and applying a view to the camera.
#include "platform/desktop/automation.h"
#include "shell_fixture.h"
#include "scene_files.h"
#include "vxview/shell/commands.h"

namespace shelltest {
namespace {

// The tests write scene files holding saved views, drop them on the running viewer and look at the
// View menu, the saved view list or the camera. WithViews builds the file's chunks from the
// records that Named makes, and Drop wraps the loading as a step, holding its own copy of the path
// because the step runs later. Reading happens in a step after the drop, when the load has updated
// the menu. The list outlives a single load, so the order of drops within one run matters.
Step Drop(const std::string& path) {
  return [path] { ASSERT_TRUE(desk::HeadlessDropFiles(mainWindow, {path})); };
}

// The view chunks follow the scene, and their order in the file is the order of the menu items.
std::vector<ChunkWriter> WithViews(std::vector<ViewRecord> views) {
  std::vector<ChunkWriter> file = GoodScene();
  for (const auto& v : views) file.push_back(View(v));
  return file;
}

// Only the texts are set. The camera values keep ViewRecord's defaults, which the menu tests do
// not look at.
ViewRecord Named(const std::string& name, const std::string& description = "") {
  ViewRecord v;
  v.name = name;
  v.description = description;
  return v;
}

class SavedViewsTest : public ShellTest {};

TEST_F(SavedViewsTest, MenuTextsAndLayout) {
  struct Case {
    std::vector<ViewRecord> views;
    std::vector<std::string> items;  // popup items, "id text"
  };
  std::vector<ViewRecord> twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back(Named("V" + std::to_string(i)));
  // Of the twenty views the first fifteen are kept: ids 800 to 814, numbered 0 to 14, so the last
  // reads "814 &14 V14".
  std::vector<std::string> fifteen;
  for (int i = 0; i < 15; ++i)
    fifteen.push_back(std::to_string(800 + i) + " &" + std::to_string(i) + " V" + std::to_string(i));
  const Case cases[] = {
      {{Named("FRONT ELEVATION")}, {"800 &0 Front elevation"}},
      {{Named("TOP"), Named("SECTION A-A", "CUT THROUGH BOSS")},
       {"800 &0 Top", "801 &1 Section a-a (Cut through boss)"}},
      {twenty, fifteen},
  };
  int index = 0;
  for (const Case& c : cases) {
    std::string path = Path("views" + std::to_string(index++) + ".vxs");
    ASSERT_TRUE(WriteFile(path, WithViews(c.views)));
    std::vector<std::string> view, popup;
    RunViewer("", {Drop(path), [&] {
                     view = MenuItems(ViewMenu());
                     popup = MenuItems(desk::GetSubMenu(ViewMenu(), 0));
                   }});
    // The popup and its separator come on top of the three usual items. The assertion guards the
    // indexing below.
    ASSERT_EQ(view.size(), 5u) << path;
    EXPECT_EQ(view[0], "popup &Saved Views");
    EXPECT_EQ(view[1], "600 -");
    EXPECT_EQ(view[2], "123 &Reset");
    EXPECT_EQ(view[3], "popup &Standard");
    EXPECT_EQ(view[4], "popup &Up Axis");
    EXPECT_EQ(popup, c.items) << path;
    // Counts the views kept, not those in the file: 15 for the file of twenty.
    EXPECT_EQ(savedViewCount, int(c.items.size()));
  }
  // The stored record is lower-cased too.
  EXPECT_STREQ(savedViews[0].name, "V0");
}

TEST_F(SavedViewsTest, NextLoadReplacesOrRemovesTheSubmenu) {
  ASSERT_TRUE(WriteFile(Path("a.vxs"), WithViews({Named("ALPHA"), Named("BETA")})));
  ASSERT_TRUE(WriteFile(Path("b.vxs"), WithViews({Named("GAMMA")})));
  ASSERT_TRUE(WriteFile(Path("none.vxs"), GoodScene()));
  HeaderTexts v3;
  // The header's usual version is "2", and this one value makes the loader refuse the file.
  v3.version = "3";
  ASSERT_TRUE(WriteFile(Path("refused.vxs"), Concat({Header(v3), {Camera(), Scene()}})));
  std::vector<std::string> afterB, afterRefused, afterNone;
  std::vector<std::string> popupB;
  // All four files go through one run, because each load has to meet the list left by the one
  // before. The refused file comes while Gamma is loaded, so there is something to keep.
  RunViewer("", {Drop(Path("a.vxs")), Drop(Path("b.vxs")),
                 [&] {
                   afterB = MenuItems(ViewMenu());
                   popupB = MenuItems(desk::GetSubMenu(ViewMenu(), 0));
                 },
                 Drop(Path("refused.vxs")), [&] { afterRefused = MenuItems(ViewMenu()); },
                 Drop(Path("none.vxs")), [&] { afterNone = MenuItems(ViewMenu()); }});
  EXPECT_EQ(afterB, (std::vector<std::string>{"popup &Saved Views", "600 -", "123 &Reset", "popup &Standard",
                                              "popup &Up Axis"}));
  // Numbering starts again at 800 and 0, with nothing left of Alpha and Beta.
  EXPECT_EQ(popupB, (std::vector<std::string>{"800 &0 Gamma"}));
  EXPECT_EQ(afterRefused, afterB);  // refused at the header: list and menu kept
  // The separator goes along with the popup.
  EXPECT_EQ(afterNone, (std::vector<std::string>{"123 &Reset", "popup &Standard", "popup &Up Axis"}));
}

TEST_F(SavedViewsTest, ApplyingAViewWidensTheWindowAndSetsTheCamera) {
  ViewRecord v = Named("Plan");
  // look-at, up, window 10 x 0, offset, near, far, position; parallel
  const float reals[15] = {0, 0, -1, 0, 1, 0, 10, 0, 0.25f, -0.5f, 2, 300, 3, 4, 50};
  std::copy(reals, reals + 15, v.reals);
  // Zero here selects the parallel projection, while the record's default is 1.
  v.words[1] = 0;
  ASSERT_TRUE(WriteFile(Path("plan.vxs"), WithViews({v})));
  RunViewer("", {Drop(Path("plan.vxs")),
                 [] {
                   // Make the camera's view window twice as wide as high.
                   desk::HeadlessResizeClient(mainWindow, 400, 246);
                 },
                 [] {
                   float w, h;
                   r3d::CameraGetViewWindow(gViewer.camera, &w, &h);
                   // Fixes the starting state: 400 x 246 leaves 200 rows, a ratio of 0.5, and the
                   // projection is not yet the one the view asks for.
                   ASSERT_NEAR(h / w, 0.5f, 1e-5);
                   ASSERT_EQ(r3d::CameraGetProjection(gViewer.camera), r3d::PROJECTION_PERSPECTIVE);
                   Command(CMD_SAVED_VIEW_FIRST);
                 },
                 [] {
                   float w, h, ox, oy;
                   r3d::CameraGetViewWindow(gViewer.camera, &w, &h);
                   EXPECT_FLOAT_EQ(w, 10.0f);
                   // The record's height of 0 does not fit the viewport, so it is widened to the
                   // camera's shape: 10 x 0.5 = 5, with the width kept.
                   EXPECT_FLOAT_EQ(h, 5.0f);
                   r3d::CameraGetViewOffset(gViewer.camera, &ox, &oy);
                   EXPECT_FLOAT_EQ(ox, 0.25f);
                   EXPECT_FLOAT_EQ(oy, -0.5f);
                   EXPECT_EQ(r3d::CameraGetProjection(gViewer.camera), r3d::PROJECTION_PARALLEL);
                   EXPECT_FLOAT_EQ(r3d::CameraGetNearClip(gViewer.camera), 2.0f);
                   EXPECT_FLOAT_EQ(r3d::CameraGetFarClip(gViewer.camera), 300.0f);
                   r3d::Vec3 p, at;
                   r3d::CameraGetPosition(gViewer.camera, &p);
                   r3d::CameraGetLookAt(gViewer.camera, &at);
                   EXPECT_FLOAT_EQ(p.x, 3);
                   EXPECT_FLOAT_EQ(p.y, 4);
                   EXPECT_FLOAT_EQ(p.z, 50);
                   // The look-at is a direction, not a point, so it stays at -1 although the
                   // camera stands at z = 50.
                   EXPECT_NEAR(at.z, -1.0f, 1e-5);
                   // An id past the views does nothing.
                   Command(CMD_SAVED_VIEW_FIRST + 5);
                 }});
}

}  // namespace
}  // namespace shelltest
