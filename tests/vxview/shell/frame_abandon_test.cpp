// A long frame gives way to the user: drawn while a command waits, it is
// abandoned and not shown (a paint in between keeps the last whole frame),
// the command runs, and the frame after it is whole. Input that asks for
// nothing (a bare pointer move, a key release) lets the frame finish; a
// resize in the middle of a frame waits for its end.
#include <vector>

#include "platform/desktop/automation.h"
#include "tests/vxview/shell/scene_files.h"
#include "tests/vxview/shell/shell_fixture.h"
#include "vxview/shell/render_context.h"

namespace shelltest {
namespace {

using FrameAbandonTest = ShellTest;

// The window's 3D band, row by row.
std::vector<uint32_t> Band() {
  int x, y, w, h;
  r3d::CameraGetViewport(gViewer.camera, &x, &y, &w, &h);
  std::vector<uint32_t> px;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) px.push_back(desk::WindowPixel(mainWindow, x + i, y + j));
  return px;
}

TEST_F(FrameAbandonTest, FrameWithACommandWaitingIsNotShownAndTheNextIsWhole) {
  ASSERT_TRUE(WriteFile(Path("s.vxs"), GoodScene()));
  std::vector<uint32_t> before, afterAbandon, afterPaint, next, whole;
  bool completeAfterAbandon = true, completeAtEnd = false;
  RunViewer("", {[&] { ASSERT_TRUE(desk::HeadlessDropFiles(mainWindow, {Path("s.vxs")})); },
                 [&] {
                   before = Band();
                   SetFrameAbandonAfter(0);
                   r3d::CameraMove(gViewer.camera, 0.4f, 0, 0);  // the next frame differs
                   Command(CMD_ZOOM_IN);                         // waits in the queue
                   RenderAndShow(mainWindow);
                   afterAbandon = Band();
                   completeAfterAbandon = CameraImageComplete();
                   desk::InvalidateRect(mainWindow, nullptr, false);
                   desk::UpdateWindow(mainWindow);
                   afterPaint = Band();
                 },
                 // The loop has run the command (and the redraw behind it).
                 [&] {
                   next = Band();
                   completeAtEnd = CameraImageComplete();
                   SetFrameAbandonAfter(kFrameAbandonAfterMs);
                   RenderAndShow(mainWindow);
                   whole = Band();
                 }});
  EXPECT_FALSE(completeAfterAbandon);
  EXPECT_TRUE(before == afterAbandon) << "the abandoned frame was shown";
  EXPECT_TRUE(before == afterPaint) << "a paint showed the abandoned frame";
  EXPECT_TRUE(completeAtEnd);
  EXPECT_FALSE(next == before);
  EXPECT_TRUE(next == whole) << "the frame after the command is not whole";
}

TEST_F(FrameAbandonTest, InputThatAsksForNothingLetsTheFrameFinish) {
  ASSERT_TRUE(WriteFile(Path("s.vxs"), GoodScene()));
  struct Case {
    const char* what;
    std::function<void()> input;
    bool abandons;
  };
  std::vector<Case> cases = {
      {"pointer moved, no button", [] { desk::HeadlessMouseMove(mainWindow, 150, 150); }, false},
      {"key released", [] { desk::PostMessage(mainWindow, WM_KEYUP, 'A', 0); }, false},
      {"button pressed", [] { desk::HeadlessMouseDown(mainWindow, 150, 150, true); }, true},
  };
  std::vector<bool> complete;
  std::vector<Step> steps = {[&] { ASSERT_TRUE(desk::HeadlessDropFiles(mainWindow, {Path("s.vxs")})); }};
  for (const Case& c : cases)
    steps.push_back([&] {
      SetFrameAbandonAfter(0);
      c.input();
      RenderAndShow(mainWindow);
      complete.push_back(CameraImageComplete());
      SetFrameAbandonAfter(kFrameAbandonAfterMs);
      desk::HeadlessMouseUp(mainWindow, 150, 150, true);
    });
  RunViewer("", steps);
  ASSERT_EQ(complete.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(complete[i], !cases[i].abandons) << cases[i].what;
}

// The window resized while a frame draws (a real display delivers the size
// message from inside the frame's look at its events): the viewport does
// not change under the drawing threads; it takes the new size once the
// frame is over, and the frame then shown is whole.
TEST_F(FrameAbandonTest, ResizeDuringAFrameWaitsForItsEnd) {
  ASSERT_TRUE(WriteFile(Path("s.vxs"), GoodScene()));
  int sizeBefore[2] = {0, 0}, sizeDuring[2] = {0, 0}, sizeAfter[2] = {0, 0};
  bool resized = false;
  std::vector<uint32_t> shown, whole;
  struct Hook {
    bool* resized;
    int* sizeDuring;
  } hook{&resized, sizeDuring};
  RunViewer("", {[&] { ASSERT_TRUE(desk::HeadlessDropFiles(mainWindow, {Path("s.vxs")})); },
                 [&] {
                   int x, y;
                   r3d::CameraGetViewport(gViewer.camera, &x, &y, &sizeBefore[0], &sizeBefore[1]);
                   SetFrameAbandonAfter(0);
                   desk::HeadlessSetPollHook(
                       [](void* user) {
                         Hook* h = static_cast<Hook*>(user);
                         if (*h->resized) return;
                         *h->resized = true;
                         desk::HeadlessResizeClient(mainWindow, 520, 400);
                         int x, y;
                         r3d::CameraGetViewport(gViewer.camera, &x, &y, &h->sizeDuring[0], &h->sizeDuring[1]);
                       },
                       &hook);
                   RenderAndShow(mainWindow);
                   desk::HeadlessSetPollHook(nullptr, nullptr);
                   SetFrameAbandonAfter(kFrameAbandonAfterMs);
                 },
                 [&] {
                   int x, y;
                   r3d::CameraGetViewport(gViewer.camera, &x, &y, &sizeAfter[0], &sizeAfter[1]);
                   shown = Band();
                   RenderAndShow(mainWindow);
                   whole = Band();
                 }});
  EXPECT_TRUE(resized);
  EXPECT_EQ(sizeDuring[0], sizeBefore[0]);  // the viewport as it was
  EXPECT_EQ(sizeDuring[1], sizeBefore[1]);
  EXPECT_NE(sizeBefore[0], 520);
  EXPECT_EQ(sizeAfter[0], 520);
  EXPECT_EQ(sizeAfter[1], 400 - 46);
  EXPECT_TRUE(shown == whole) << "the frame shown after the resize is not whole";
}

}  // namespace
}  // namespace shelltest
