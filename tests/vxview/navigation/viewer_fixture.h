// A viewer running on the headless desktop backend for navigation tests:
// the real main window, toolbar, rendering context and scene loader, with a
// scene file written by the test through the 3D library's stream writer.
// Input is injected as mouse messages and run through MainWindowProc.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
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

namespace navtest {

struct Box {
  float lo[3], hi[3];
  float rgb[3];
  int clumpTag = 1;
};

struct Camera0 {
  float position[3] = {0, -20, 0};
  float lookAt[3] = {0, 1, 0};
  float lookUp[3] = {0, 0, 1};
  bool perspective = true;
  float window[2] = {0.5f, 0.5f};
};

// Adds the six faces of an axis-aligned box to clump.
inline void AddBox(r3d::Clump* clump, const Box& b, int polygonTag) {
  int base = r3d::ClumpVertexCount(clump);
  for (int i = 0; i < 8; ++i)
    r3d::ClumpAddVertex(
        clump, {(i & 1) ? b.hi[0] : b.lo[0], (i & 2) ? b.hi[1] : b.lo[1], (i & 4) ? b.hi[2] : b.lo[2]});
  static const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                  {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& f : faces) {
    int idx[4] = {base + f[0], base + f[1], base + f[2], base + f[3]};
    r3d::ClumpAddPolygon(clump, idx, 4, b.rgb[0], b.rgb[1], b.rgb[2], polygonTag);
  }
}

// Writes a scene file: the header texts, a camera, the boxes (one clump per
// distinct clumpTag, with a child clump tagged 100 + clumpTag holding the
// box) and a headlight with an ambient light.
inline bool WriteScene(const std::string& path, const std::vector<Box>& boxes, const Camera0& cam) {
  if (!r3d::LibraryIsOpen() && !r3d::LibraryOpen("MSWindows")) return false;
  r3d::Stream* s = r3d::StreamOpenWrite(path.c_str());
  if (!s) return false;
  const char* header[] = {"navigation test", "2", "scene", "24", "ANY", "ref", "ENDREFSECTION"};
  for (const char* h : header) r3d::StreamWriteString(s, h);
  r3d::Camera* c = r3d::CameraCreate(400, 374);
  r3d::CameraSetPosition(c, {cam.position[0], cam.position[1], cam.position[2]});
  r3d::CameraSetLookAt(c, {cam.lookAt[0], cam.lookAt[1], cam.lookAt[2]});
  r3d::CameraSetLookUp(c, {cam.lookUp[0], cam.lookUp[1], cam.lookUp[2]});
  r3d::CameraSetProjection(c, cam.perspective ? r3d::PROJECTION_PERSPECTIVE : r3d::PROJECTION_PARALLEL);
  r3d::CameraSetViewWindow(c, cam.window[0], cam.window[1]);
  r3d::CameraSetNearClip(c, 0.5f);
  r3d::CameraSetFarClip(c, 500.0f);
  r3d::StreamWriteCamera(s, c);
  r3d::CameraDestroy(c);
  r3d::SceneResourcesOpen();
  r3d::Scene* scene = r3d::SceneCreate();
  std::vector<std::pair<int, r3d::Clump*>> roots;
  for (const Box& b : boxes) {
    r3d::Clump* root = nullptr;
    for (auto& r : roots)
      if (r.first == b.clumpTag) root = r.second;
    if (!root) {
      root = r3d::ClumpCreate();
      r3d::ClumpSetTag(root, b.clumpTag);
      roots.push_back({b.clumpTag, root});
    }
    r3d::Clump* part = r3d::ClumpCreate();
    r3d::ClumpSetTag(part, 100 + b.clumpTag);
    AddBox(part, b, 1 << 10);
    r3d::ClumpAddChild(root, part);
  }
  for (auto& r : roots) r3d::SceneAddClump(scene, r.second);
  r3d::Light* head = r3d::LightCreate(r3d::LIGHT_DIRECTIONAL);
  r3d::SceneAddLight(scene, head);
  r3d::Light* ambient = r3d::LightCreate(r3d::LIGHT_AMBIENT);
  r3d::LightSetColour(ambient, 0.3f, 0.3f, 0.3f);
  r3d::SceneAddLight(scene, ambient);
  bool ok = r3d::StreamWriteScene(s, scene);
  r3d::SceneDestroy(scene);
  r3d::SceneResourcesClose();
  return r3d::StreamClose(s) && ok;
}

// The L-shaped test part: a corner cube at the origin with arms of two
// cubes along +X, one along +Y and three along +Z, so that every side shows
// a different L.
inline std::vector<Box> LPart() {
  std::vector<Box> boxes;
  auto cube = [&](int x, int y, int z) {
    boxes.push_back(
        {{float(x), float(y), float(z)}, {float(x + 1), float(y + 1), float(z + 1)}, {0.8f, 0.8f, 0.8f}});
  };
  cube(0, 0, 0);
  cube(1, 0, 0);
  cube(2, 0, 0);
  cube(0, 1, 0);
  cube(0, 0, 1);
  cube(0, 0, 2);
  cube(0, 0, 3);
  return boxes;
}

class Viewer : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/nav_viewer_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    ASSERT_TRUE(desk::Init(desk::Backend::Headless));
    desk::Instance inst = desk::GetInstance();
    RegisterViewerResources(inst);
    RegisterPanelResources(inst);
    gViewer = ViewerState{};
    gSettings = ViewerSettings{};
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
    desk::Shutdown();
    std::filesystem::remove_all(dir);
  }
  // Writes and loads a scene; the viewer then shows it.
  void Load(const std::vector<Box>& boxes, const Camera0& cam = Camera0{}) {
    std::string path = dir + "/scene.vxs";
    ASSERT_TRUE(WriteScene(path, boxes, cam));
    ASSERT_TRUE(LoadSceneFile(window, path.c_str()));
    RenderAndShow(window);
    desk::HeadlessRunUntilIdle();
  }
  void Command(int id) {
    desk::SendMessage(window, WM_COMMAND, static_cast<uintptr_t>(id), 0);
    desk::HeadlessRunUntilIdle();
  }
  void Down(int x, int y, bool right = false, uint32_t keys = 0) {
    desk::HeadlessMouseDown(window, x, y, right, keys);
    desk::HeadlessRunUntilIdle();
  }
  void Move(int x, int y, uint32_t keys = 0) {
    desk::HeadlessMouseMove(window, x, y, keys);
    desk::HeadlessRunUntilIdle();
  }
  void Up(int x, int y, bool right = false, uint32_t keys = 0) {
    desk::HeadlessMouseUp(window, x, y, right, keys);
    desk::HeadlessRunUntilIdle();
  }
  r3d::Camera* cam() { return gViewer.camera; }
  r3d::Vec3 At() {
    r3d::Vec3 v;
    r3d::CameraGetLookAt(cam(), &v);
    return v;
  }
  r3d::Vec3 UpV() {
    r3d::Vec3 v;
    r3d::CameraGetLookUp(cam(), &v);
    return v;
  }
  r3d::Vec3 RightV() {
    r3d::Vec3 v;
    r3d::CameraGetLookRight(cam(), &v);
    return v;
  }
  r3d::Vec3 Pos() {
    r3d::Vec3 v;
    r3d::CameraGetPosition(cam(), &v);
    return v;
  }
  void ViewWindow(float& w, float& h) { r3d::CameraGetViewWindow(cam(), &w, &h); }
  void Viewport(int& x, int& y, int& w, int& h) { r3d::CameraGetViewport(cam(), &x, &y, &w, &h); }
  double DistanceToCentre() {
    r3d::Vec3 p = Pos();
    double dx = p.x - gViewer.sceneCentre[0], dy = p.y - gViewer.sceneCentre[1],
           dz = p.z - gViewer.sceneCentre[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  bool Checked(int id) {
    return (desk::GetMenuState(desk::GetMenu(window), id, MF_BYCOMMAND) & MF_CHECKED) != 0;
  }
  // Pixels of the left status pane's text rectangle.
  std::vector<uint32_t> LeftPane() {
    int vx, vy, vw, vh;
    Viewport(vx, vy, vw, vh);
    std::vector<uint32_t> px;
    for (int y = vh + 28; y < vh + 44; ++y)
      for (int x = 2; x < 2 * vw / 5 - 3; ++x) px.push_back(desk::WindowPixel(window, x, y));
    return px;
  }
  // True when the left pane shows exactly text (compared with the pane as
  // the status bar draws that text).
  bool PaneShows(const char* text) {
    std::vector<uint32_t> now = LeftPane();
    SetStatusPrompt(text);
    std::vector<uint32_t> expected = LeftPane();
    return now == expected;
  }
  std::string dir;
  desk::Window window = nullptr;
};

}  // namespace navtest
