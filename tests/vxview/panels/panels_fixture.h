// Test fixtures for the viewer panels on the headless desktop backend:
// a plain window for button-set tests, the real main window with its
// toolbar, rendering context and loader for everything else, scene files
// written through the 3D library's stream writer with chosen polygon tags,
// and helpers that drive modal dialogs from the idle hook.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/desktop/automation.h"
#include "platform/desktop/desktop.h"
#include "platform/render3d/render3d.h"
#include "vxview/navigation/navigation.h"
#include "vxview/panels/panels.h"
#include "vxview/resources/viewer_resources.h"
#include "vxview/shell/main_window.h"
#include "vxview/shell/render_context.h"
#include "vxview/shell/scene_loader.h"
#include "vxview/shell/settings.h"
#include "vxview/shell/viewer_state.h"

namespace paneltest {

// Writes a scene file: the header texts, a camera looking at the origin and
// one clump per entry of tags, each a 2 x 2 square of two polygons carrying
// that polygon tag, placed side by side along X.
inline bool WriteTaggedScene(const std::string& path, const std::vector<int>& tags) {
  if (!r3d::LibraryIsOpen() && !r3d::LibraryOpen("MSWindows")) return false;
  r3d::Stream* s = r3d::StreamOpenWrite(path.c_str());
  if (s == nullptr) return false;
  bool ok = true;
  const char* header[] = {"panels test", "2", "scene", "24", "ANYDEVICE", "ref", "ENDREFSECTION"};
  for (const char* h : header) ok = r3d::StreamWriteString(s, h) && ok;
  r3d::Camera* c = r3d::CameraCreate(400, 374);
  r3d::CameraSetPosition(c, {0, -40, 0});
  r3d::CameraSetLookAt(c, {0, 1, 0});
  r3d::CameraSetLookUp(c, {0, 0, 1});
  r3d::CameraSetNearClip(c, 0.5f);
  r3d::CameraSetFarClip(c, 500.0f);
  ok = r3d::StreamWriteCamera(s, c) && ok;
  r3d::CameraDestroy(c);
  r3d::SceneResourcesOpen();
  r3d::Scene* scene = r3d::SceneCreate();
  float x = -float(tags.size());
  for (int tag : tags) {
    r3d::Clump* clump = r3d::ClumpCreate();
    int a = r3d::ClumpAddVertex(clump, {x, 0, -1});
    int b = r3d::ClumpAddVertex(clump, {x + 2, 0, -1});
    int cc = r3d::ClumpAddVertex(clump, {x + 2, 0, 1});
    int d = r3d::ClumpAddVertex(clump, {x, 0, 1});
    const int first[3] = {a, b, cc}, second[3] = {a, cc, d};
    r3d::ClumpAddPolygon(clump, first, 3, 0.8f, 0.2f, 0.2f, tag);
    r3d::ClumpAddPolygon(clump, second, 3, 0.8f, 0.2f, 0.2f, tag);
    r3d::SceneAddClump(scene, clump);
    x += 2;
  }
  r3d::SceneAddLight(scene, r3d::LightCreate(r3d::LIGHT_AMBIENT));
  ok = r3d::StreamWriteScene(s, scene) && ok;
  r3d::SceneDestroy(scene);
  r3d::SceneResourcesClose();
  return r3d::StreamClose(s) && ok;
}

// Tag of a polygon on level L with some low bits set (they must not matter).
inline int TagOfLevel(int level) { return (level << 10) | 0x155; }

// The opacities of every polygon of the scene whose tag is tag.
struct OpacityWalk {
  int tag;
  std::vector<float> out;
};
inline r3d::Polygon* CollectOpacity(r3d::Polygon* p, void* data) {
  auto* w = static_cast<OpacityWalk*>(data);
  if (r3d::PolygonGetTag(p) == w->tag) w->out.push_back(r3d::PolygonGetOpacity(p));
  return p;
}
inline r3d::Clump* CollectClumpOpacities(r3d::Clump* c, void* data) {
  r3d::ClumpForAllPolygons(c, CollectOpacity, data);
  return c;
}
inline std::vector<float> OpacitiesOfTag(int tag) {
  OpacityWalk walk{tag, {}};
  if (gViewer.scene) r3d::SceneForAllClumps(gViewer.scene, CollectClumpOpacities, static_cast<void*>(&walk));
  return walk.out;
}

// The headless desktop with the viewer's and the panels' resources.
class DesktopTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vxpanels-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    ASSERT_TRUE(desk::Init(desk::Backend::Headless));
    inst = desk::GetInstance();
    RegisterViewerResources(inst);
    RegisterPanelResources(inst);
  }
  void TearDown() override {
    desk::HeadlessSetIdleHook(nullptr, nullptr);
    desk::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string Path(const std::string& name) const { return dir + "/" + name; }

  // Steps run one per idle turn of a modal dialog's loop, while exactly
  // depth modal dialogs are running.
  struct HookState {
    std::vector<std::function<void()>> steps;
    size_t next = 0;
    int depth = 0;
  };
  static void Idle(void* user) {
    auto* h = static_cast<HookState*>(user);
    if (desk::HeadlessModalDepth() != h->depth || h->next >= h->steps.size()) return;
    h->steps[h->next++]();
  }
  // Runs the given steps one per idle turn inside the modal loop that body
  // starts; the last step must end the dialog.
  void InModal(const std::vector<std::function<void()>>& steps, const std::function<void()>& body) {
    hook.steps = steps;
    hook.next = 0;
    hook.depth = 1;
    desk::HeadlessSetIdleHook(&DesktopTest::Idle, &hook);
    body();
    desk::HeadlessSetIdleHook(nullptr, nullptr);
  }

  std::string dir;
  desk::Instance inst = nullptr;
  HookState hook;
};

// The real main window with toolbar and rendering context, as start-up
// leaves it (without the splash wait).
class ViewerTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    gViewer = ViewerState{};
    gSettings = ViewerSettings{};
    levelMask = LevelMask{};
    offLevelMode = OffLevelMode::Transparent;
    ResetNavigationState();
    ASSERT_TRUE(RegisterMainWindowClass(inst));
    AllocateRecentFiles();
    ASSERT_NE(CreateMainWindow(inst), nullptr);
    window = mainWindow;
    ASSERT_TRUE(OpenRenderingContext(window));
    desk::ShowWindow(window, SW_SHOWNORMAL);
    desk::UpdateWindow(window);
    desk::HeadlessRunUntilIdle();
  }
  void TearDown() override {
    ResetNavigationState();
    CloseRenderingContext();
    if (desk::IsWindow(window)) desk::DestroyWindow(window);
    desk::HeadlessRunUntilIdle();
    FreeRecentFiles();
    DesktopTest::TearDown();
  }
  void LoadTags(const std::vector<int>& tags) {
    const std::string path = Path("scene.vxs");
    ASSERT_TRUE(WriteTaggedScene(path, tags));
    ASSERT_TRUE(LoadSceneFile(window, path.c_str()));
    desk::HeadlessRunUntilIdle();
  }
  void Down(desk::Window w, int x, int y) {
    desk::HeadlessMouseDown(w, x, y);
    desk::HeadlessRunUntilIdle();
  }
  void Move(desk::Window w, int x, int y) {
    desk::HeadlessMouseMove(w, x, y, MK_LBUTTON);
    desk::HeadlessRunUntilIdle();
  }
  void Up(desk::Window w, int x, int y) {
    desk::HeadlessMouseUp(w, x, y);
    desk::HeadlessRunUntilIdle();
  }
  void Click(desk::Window w, int x, int y) {
    Down(w, x, y);
    Up(w, x, y);
  }
  // Pixels of a status pane's text rectangle as the window shows them.
  std::vector<uint32_t> Pane(bool right) {
    desk::Rect r;
    EXPECT_TRUE(StatusPaneRect(right, &r));
    std::vector<uint32_t> px;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) px.push_back(desk::WindowPixel(window, x, y));
    return px;
  }
  // True when the pane shows exactly text: the pane is drawn again with
  // that text and compared, then put back as it was.
  bool PaneShows(bool right, const char* text) {
    std::vector<uint32_t> now = Pane(right);
    DrawStatusPane(window, right, text);
    std::vector<uint32_t> expected = Pane(right);
    return now == expected;
  }
  desk::Window window = nullptr;
};

}  // namespace paneltest
