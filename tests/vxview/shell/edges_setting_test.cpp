// Settings > Edges: off by default, read from section "Look" of
// "vxview.ini" (only 1 turns it on), the menu item's check mark, the edges
// on the scene and in the window's pixels, and the choice kept across runs
// when the settings are saved.
#include "shell_fixture.h"
#include "scene_files.h"
#include "vxview/shell/commands.h"
#include "vxview/shell/settings.h"

namespace shelltest {
namespace {

class EdgesSettingTest : public ShellTest {};

bool EdgesChecked() {
  return desk::GetMenuState(desk::GetMenu(mainWindow), CMD_EDGES, MF_BYCOMMAND) & MF_CHECKED;
}

// Pixels of the 3D band in the edges' colour, as on screen.
int EdgePixelsShown() {
  int w = 0, h = 0, stride = 0;
  const uint32_t* fb = desk::WindowFramebuffer(mainWindow, &w, &h, &stride);
  int vx, vy, vw, vh;
  r3d::CameraGetViewport(gViewer.camera, &vx, &vy, &vw, &vh);
  int n = 0;
  for (int y = vy; y < vy + vh && y < h; ++y)
    for (int x = vx; x < vx + vw && x < w; ++x)
      n += (fb[size_t(y) * size_t(stride) + size_t(x)] & 0xFFFFFF) == r3d::kEdgeColour;
  return n;
}

TEST_F(EdgesSettingTest, ReadFromTheLookSection) {
  struct Case {
    const char* ini;
    bool on;
  } cases[] = {
      {"", false},
      {"[Look]\nEdges=1\n", true},
      {"[look]\nedges=1\n", true},
      {"[Look]\nEdges=0\n", false},
      {"[Look]\nEdges=2\n", false},
      {"[Look]\nEdges=yes\n", false},
      {"[Options]\nEdges=1\n", false},
  };
  for (const Case& c : cases) {
    WriteSettingsFile(c.ini);
    bool on = !c.on, checked = !c.on;
    RunViewer("", {[&] {
                on = gLook.edges;
                checked = EdgesChecked();
              }});
    EXPECT_EQ(on, c.on) << c.ini;
    EXPECT_EQ(checked, c.on) << c.ini;
  }
}

TEST_F(EdgesSettingTest, MenuTogglesTheEdgesAndTheChoiceIsKept) {
  ASSERT_TRUE(WriteFile(Path("box.vxs"), GoodScene()));
  WriteSettingsFile("[Options]\nBackgroundColor=0 0 64\n");
  desk::HeadlessPushMessageBoxAnswer(IDYES);
  int before = -1, after = -1, offAgain = -1;
  bool sceneEdges = false, checked = false;
  RunViewer(Path("box.vxs").c_str(), {[&] { before = EdgePixelsShown(); }, [&] { Command(CMD_EDGES); },
                                      [&] {
                                        after = EdgePixelsShown();
                                        sceneEdges = r3d::SceneGetEdges(gViewer.scene);
                                        checked = EdgesChecked();
                                      }});
  EXPECT_EQ(before, 0);
  EXPECT_GT(after, 100);  // the box's outline and visible creases
  EXPECT_TRUE(sceneEdges);
  EXPECT_TRUE(checked);
  EXPECT_EQ(BoxesWith("Save the new Viewer settings?"), 1);
  std::string ini = ReadSettingsFile();
  EXPECT_NE(ini.find("[Look]\nEdges=1"), std::string::npos) << ini;
  EXPECT_NE(ini.find("BackgroundColor=0 0 64"), std::string::npos) << ini;

  // The next run opens with the edges on and draws them; turning them off
  // again is saved too.
  desk::HeadlessPushMessageBoxAnswer(IDYES);
  RunViewer(Path("box.vxs").c_str(), {[&] {
                                        after = EdgePixelsShown();
                                        checked = EdgesChecked();
                                        Command(CMD_EDGES);
                                      },
                                      [&] { offAgain = EdgePixelsShown(); }});
  EXPECT_GT(after, 100);
  EXPECT_TRUE(checked);
  EXPECT_EQ(offAgain, 0);
  ini = ReadSettingsFile();
  EXPECT_NE(ini.find("Edges=0"), std::string::npos) << ini;
}

}  // namespace
}  // namespace shelltest
