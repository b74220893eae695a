// The viewer's showing of a camera image on a desktop device context
// (headless backend): the changed region lands at the viewport's position in
// the client area, and a show without damage copies nothing until the
// viewport is marked.
#include <gtest/gtest.h>

#include "platform/desktop/automation.h"
#include "platform/desktop/desktop.h"
#include "platform/render3d/render3d.h"
#include "vxview/shell/camera_show.h"

namespace {

intptr_t Proc(desk::Window w, uint32_t m, uintptr_t wp, intptr_t lp) {
  return desk::DefWindowProc(w, m, wp, lp);
}

TEST(ShowCamera, ImageLandsAtTheViewportPosition) {
  ASSERT_TRUE(desk::Init(desk::Backend::Headless));
  desk::WindowClass wc;
  wc.windowProc = Proc;
  wc.className = "R3dShowTest";
  desk::RegisterClass(&wc);
  desk::Window win = desk::CreateWindow("R3dShowTest", "show", desk::WS_POPUP | desk::WS_VISIBLE, 0, 0, 200,
                                        150, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(win, nullptr);
  desk::HeadlessRunUntilIdle();
  r3d::LibraryOpen("MSWindows");
  r3d::SceneResourcesOpen();
  r3d::Camera* cam = r3d::CameraCreate(400, 420);
  ASSERT_TRUE(r3d::CameraSetViewport(cam, 10, 26, 50, 40));
  r3d::CameraSetBackground(cam, 1, 0, 0);
  r3d::CameraBeginUpdate(cam);
  r3d::CameraClear(cam);
  r3d::CameraEndUpdate(cam);
  desk::DC dc = desk::GetDC(win);
  ShowCamera(cam, dc);
  EXPECT_EQ(desk::WindowPixel(win, 10, 26), 0xFF0000u);
  EXPECT_EQ(desk::WindowPixel(win, 59, 65), 0xFF0000u);
  EXPECT_NE(desk::WindowPixel(win, 60, 65), 0xFF0000u);
  EXPECT_NE(desk::WindowPixel(win, 10, 25), 0xFF0000u);
  EXPECT_NE(desk::WindowPixel(win, 9, 30), 0xFF0000u);
  // Paint over it; a show with no damage leaves it, a marked show restores.
  uint32_t green[4] = {0x00FF00, 0x00FF00, 0x00FF00, 0x00FF00};
  desk::DcDrawPixels(dc, 20, 30, 2, 2, green, 2);
  ShowCamera(cam, dc);
  EXPECT_EQ(desk::WindowPixel(win, 20, 30), 0x00FF00u);
  r3d::CameraMarkViewport(cam);
  ShowCamera(cam, dc);
  EXPECT_EQ(desk::WindowPixel(win, 20, 30), 0xFF0000u);
  desk::ReleaseDC(win, dc);
  r3d::CameraDestroy(cam);
  r3d::SceneResourcesClose();
  r3d::LibraryClose();
  desk::DestroyWindow(win);
  desk::Shutdown();
}

}  // namespace
