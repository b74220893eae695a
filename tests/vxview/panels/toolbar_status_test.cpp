// Toolbar and status bar on the real main window: the nine buttons with
// their prompts and states, presses and releases through the main window's
// mouse handling, the status pane rectangles and etched frames, and what a
// repaint, a resize or a minimised window do to the panes.
#include <cmath>
#include <cstring>
#include <string>

#include "platform/desktop/automation.h"
#include "panels_fixture.h"
#include "vxview/shell/scene_loader.h"

namespace paneltest {
namespace {

struct ToolbarRowCase {
  int x;
  int commandId;
  const char* prompt;
};
const ToolbarRowCase kRows[9] = {{10, 102, "Open File"},
                                 {50, 40001, "Zoom In"},
                                 {73, 40002, "Zoom Out"},
                                 {96, 40024, "Window Area"},
                                 {119, 40003, "Fit"},
                                 {250, 50067, "Stop Animation"},
                                 {273, 50066, "Play Animation"},
                                 {296, 50068, "Reverse Animation"},
                                 {319, 50069, "Rewind Animation"}};
const int kViewButtons[4] = {40001, 40002, 40024, 40003};
const int kAnimationButtons[4] = {50067, 50066, 50068, 50069};

using ToolbarTest = ViewerTest;

TEST_F(ToolbarTest, NineButtonsWithTheirPromptsAndOnlyOpenEnabledAtStart) {
  ASSERT_NE(toolbar.buttons, nullptr);
  ASSERT_EQ(toolbar.buttons->count, 9);
  for (int i = 0; i < 9; ++i) {
    const ButtonRecord& b = toolbar.buttons->buttons[i];
    EXPECT_EQ(b.commandId, kRows[i].commandId);
    EXPECT_EQ(b.x, kRows[i].x);
    EXPECT_EQ(b.y, 2);
    EXPECT_EQ(b.width, 24);
    EXPECT_EQ(b.height, 22);
    EXPECT_STREQ(ButtonPrompt(toolbar.buttons, b.commandId), kRows[i].prompt);
    EXPECT_EQ(ButtonLookOf(toolbar.buttons, b.commandId), i == 0 ? ButtonLook::Up : ButtonLook::Off);
  }
}

TEST_F(ToolbarTest, ViewButtonsFromTheFirstSceneAnimationButtonsWhileAScriptIsLoaded) {
  LoadTags({TagOfLevel(1)});
  for (int id : kViewButtons) EXPECT_EQ(ButtonLookOf(toolbar.buttons, id), ButtonLook::Up) << id;
  for (int id : kAnimationButtons) EXPECT_EQ(ButtonLookOf(toolbar.buttons, id), ButtonLook::Off) << id;
  // File > Open Script with the sample script, chosen in the file dialog.
  const std::string examples = std::string(VX_SOURCE_DIR) + "/examples/";
  ASSERT_TRUE(LoadSceneFile(window, (examples + "robot-arm.vxs").c_str()));
  desk::HeadlessPushFileDialogAnswer((examples + "robot-arm.vxa").c_str());
  desk::SendMessage(window, WM_COMMAND, 50065, 0);
  desk::HeadlessRunUntilIdle();
  ASSERT_NE(scriptHead, nullptr);
  for (int id : kAnimationButtons) EXPECT_EQ(ButtonLookOf(toolbar.buttons, id), ButtonLook::Up) << id;
  // The repaint happens at once: the Play button shows its up image now.
  desk::Bitmap up = toolbar.buttons->buttons[6].upBitmap;
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(desk::WindowPixel(window, 273 + 12, 2 + 11), desk::BitmapPixels(up)[11 * 24 + 12]);
  // Another scene: the animation buttons go off, the view buttons stay.
  LoadTags({TagOfLevel(2)});
  for (int id : kViewButtons) EXPECT_EQ(ButtonLookOf(toolbar.buttons, id), ButtonLook::Up) << id;
  for (int id : kAnimationButtons) EXPECT_EQ(ButtonLookOf(toolbar.buttons, id), ButtonLook::Off) << id;
  // The view-button latch acts once: disabling one by hand sticks.
  EnableToolbarButton(40001, false);
  EnableViewButtons();
  EXPECT_EQ(ButtonLookOf(toolbar.buttons, 40001), ButtonLook::Off);
}

TEST_F(ToolbarTest, DisabledZoomInBeforeASceneIsNotPressedAndTheMouseModesGetThePress) {
  Down(window, 60, 12);
  EXPECT_EQ(toolbar.buttons->capturedId, -1);
  EXPECT_EQ(ButtonLookOf(toolbar.buttons, 40001), ButtonLook::Off);
  EXPECT_EQ(dragMode, Rotate);  // the press started the rotate mode
  Up(window, 60, 12);
  EXPECT_EQ(dragMode, NoDrag);
  // Open does react: a click on it runs File Open, whose dialog (cancelled
  // by the headless backend) is the proof.
  desk::HeadlessClearRecords();
  Down(window, 20, 12);
  EXPECT_EQ(ButtonLookOf(toolbar.buttons, 102), ButtonLook::Pressed);
  EXPECT_TRUE(PaneShows(false, "Open File"));
  EXPECT_TRUE(desk::HeadlessFileDialogs().empty());
  Up(window, 20, 12);
  EXPECT_EQ(desk::HeadlessFileDialogs().size(), 1u);
  EXPECT_EQ(ButtonLookOf(toolbar.buttons, 102), ButtonLook::Up);
}

TEST_F(ToolbarTest, PressingFitShowsItsPromptAndReleasingOnItRunsFit) {
  LoadTags({TagOfLevel(1)});
  float w0, h0;
  r3d::CameraGetViewWindow(gViewer.camera, &w0, &h0);
  // Zoom in first through the toolbar, so that Fit has something to undo.
  Down(window, 60, 12);
  EXPECT_TRUE(PaneShows(false, "Zoom In"));
  Up(window, 60, 12);
  float w1, h1;
  r3d::CameraGetViewWindow(gViewer.camera, &w1, &h1);
  EXPECT_LT(w1, w0);
  EXPECT_TRUE(PaneShows(false, ""));

  r3d::Vec3 before;
  r3d::CameraGetPosition(gViewer.camera, &before);
  Down(window, 130, 12);
  EXPECT_EQ(ButtonLookOf(toolbar.buttons, 40003), ButtonLook::Pressed);
  EXPECT_TRUE(PaneShows(false, "Fit"));
  EXPECT_EQ(dragMode, NoDrag);  // no navigation mode starts on a button
  r3d::Vec3 held;
  r3d::CameraGetPosition(gViewer.camera, &held);
  EXPECT_EQ(held.y, before.y);  // nothing runs on the press
  Up(window, 130, 12);
  // Fit moves the camera to frame the scene.
  r3d::Vec3 after;
  r3d::CameraGetPosition(gViewer.camera, &after);
  EXPECT_GT(std::abs(after.y - before.y), 1.0f);
  EXPECT_EQ(ButtonLookOf(toolbar.buttons, 40003), ButtonLook::Up);
  EXPECT_TRUE(PaneShows(false, ""));
}

TEST_F(ToolbarTest, ZoomOutDraggedOffAndReleasedElsewhereRunsNothing) {
  LoadTags({TagOfLevel(1)});
  float w0, h0;
  r3d::CameraGetViewWindow(gViewer.camera, &w0, &h0);
  Down(window, 80, 12);
  EXPECT_TRUE(PaneShows(false, "Zoom Out"));
  Move(window, 200, 150);
  EXPECT_EQ(ButtonLookOf(toolbar.buttons, 40002), ButtonLook::Up);
  Up(window, 200, 150);
  float w1, h1;
  r3d::CameraGetViewWindow(gViewer.camera, &w1, &h1);
  EXPECT_EQ(w1, w0);
  EXPECT_EQ(h1, h0);
  EXPECT_TRUE(PaneShows(false, ""));
}

TEST_F(ToolbarTest, PaneRectanglesOfA500PixelClientWithEtchedFrames) {
  desk::HeadlessResizeClient(window, 500, 300);
  desk::HeadlessRunUntilIdle();
  desk::Rect left, right;
  ASSERT_TRUE(StatusPaneRect(false, &left));
  ASSERT_TRUE(StatusPaneRect(true, &right));
  const int h = 300 - 46;
  EXPECT_EQ(left.left, 2);
  EXPECT_EQ(left.right, 197);
  EXPECT_EQ(right.left, 202);
  EXPECT_EQ(right.right, 498);
  EXPECT_EQ(left.top, h + 28);
  EXPECT_EQ(left.bottom, h + 44);
  EXPECT_EQ(right.top, h + 28);
  EXPECT_EQ(right.bottom, h + 44);

  SetStatusPrompt("");
  const uint32_t white = 0xFFFFFF, grey = 0x808080, face = 0xC0C0C0;
  const int t = left.top, b = left.bottom, l = left.left, r = left.right;
  // Raised outer frame: white left and top, grey right; its bottom line
  // lies one row below the client area.
  EXPECT_EQ(desk::WindowPixel(window, l - 2, t + 5), white);
  EXPECT_EQ(desk::WindowPixel(window, l + 20, t - 2), white);
  EXPECT_EQ(desk::WindowPixel(window, r + 2, t + 5), grey);
  EXPECT_EQ(b + 2, 300);
  EXPECT_EQ(desk::WindowPixel(window, l + 20, b + 1), face);
  // Sunken inner frame: grey left and top, white right and bottom.
  EXPECT_EQ(desk::WindowPixel(window, l, t + 5), grey);
  EXPECT_EQ(desk::WindowPixel(window, l + 20, t), grey);
  EXPECT_EQ(desk::WindowPixel(window, r, t + 5), white);
  EXPECT_EQ(desk::WindowPixel(window, l + 20, b), white);
  // Between the frames and inside the pane: the light-grey fill.
  EXPECT_EQ(desk::WindowPixel(window, l - 1, t + 5), face);
  EXPECT_EQ(desk::WindowPixel(window, l + 20, t + 8), face);
}

TEST_F(ToolbarTest, LongTextsAreCutAtThePaneEdge) {
  desk::HeadlessResizeClient(window, 500, 300);
  desk::HeadlessRunUntilIdle();
  desk::Rect left;
  ASSERT_TRUE(StatusPaneRect(false, &left));
  std::string longText(300, 'W');
  SetStatusPrompt(longText.c_str());
  int dark = 0;
  for (int y = left.top + 1; y < left.bottom; ++y) {
    // The frames right of the text stay as drawn: sunken white, fill, raised grey.
    EXPECT_EQ(desk::WindowPixel(window, left.right, y), 0xFFFFFFu) << y;
    EXPECT_EQ(desk::WindowPixel(window, left.right + 1, y), 0xC0C0C0u) << y;
    EXPECT_EQ(desk::WindowPixel(window, left.right + 2, y), 0x808080u) << y;
    for (int x = left.left; x < left.right; ++x)
      dark += (desk::WindowPixel(window, x, y) & 0xFF) < 0x60 ? 1 : 0;
  }
  EXPECT_GT(dark, 100);  // the text itself is there
}

TEST_F(ToolbarTest, ThePathSurvivesRepaintsAndResizesThePromptDoesNot) {
  LoadTags({TagOfLevel(1)});
  const std::string path = Path("scene.vxs");
  ASSERT_STREQ(gViewer.currentScenePath, path.c_str());
  EXPECT_TRUE(PaneShows(true, path.c_str()));
  EXPECT_FALSE(PaneShows(true, ""));
  SetStatusPrompt("Rotate");
  EXPECT_TRUE(PaneShows(false, "Rotate"));
  desk::InvalidateRect(window, nullptr, true);
  desk::HeadlessRunUntilIdle();
  EXPECT_TRUE(PaneShows(false, ""));
  EXPECT_TRUE(PaneShows(true, path.c_str()));
  desk::HeadlessResizeClient(window, 450, 320);
  desk::HeadlessRunUntilIdle();
  EXPECT_TRUE(PaneShows(true, path.c_str()));
}

TEST_F(ToolbarTest, NothingIsDrawnWhileMinimised) {
  SetStatusPrompt("");
  desk::Rect r;
  ASSERT_TRUE(StatusPaneRect(false, &r));
  auto pixels = [&] {
    std::vector<uint32_t> px;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) px.push_back(desk::WindowPixel(window, x, y));
    return px;
  };
  const std::vector<uint32_t> before = pixels();
  int vx, vy, vw, vh;
  r3d::CameraGetViewport(gViewer.camera, &vx, &vy, &vw, &vh);
  desk::HeadlessMinimise(window, true);
  desk::HeadlessRunUntilIdle();
  ASSERT_TRUE(desk::IsIconic(window));
  const std::vector<uint32_t> minimised = pixels();
  // Measure the panes from the viewport as it was before minimising, where
  // the text would land if it were drawn.
  r3d::CameraSetViewport(gViewer.camera, vx, vy, vw, vh);
  SetStatusPrompt("Move Camera");
  EXPECT_EQ(pixels(), minimised);
  DrawStatusPane(window, true, "a path");
  EXPECT_EQ(pixels(), minimised);
  EXPECT_EQ(minimised, before);
}

// Tool-tips: the pointer resting on a button for the hover delay shows the
// button's prompt in a box below it (its width that of the text, dark text
// on a pale ground), without taking the keyboard; moving to another button
// shows that one's after the delay again; moving off, pressing and leaving
// the window hide it.
int DarkPixels(desk::Window w) {
  int width = 0, height = 0, stride = 0, n = 0;
  const uint32_t* fb = desk::WindowFramebuffer(w, &width, &height, &stride);
  for (int y = 1; fb && y < height - 1; ++y)
    for (int x = 1; x < width - 1; ++x) {
      uint32_t p = fb[size_t(y) * stride + x];
      if (((p >> 16) & 0xFF) < 0x60 && ((p >> 8) & 0xFF) < 0x60 && (p & 0xFF) < 0x60) ++n;
    }
  return n;
}

int TextWidth(const char* text) {
  desk::DC dc = desk::GetDC(nullptr);
  desk::GdiObject old = desk::SelectObject(dc, desk::GetStockObject(DEFAULT_GUI_FONT));
  desk::Size size{};
  desk::GetTextExtentPoint(dc, text, int(std::strlen(text)), &size);
  desk::SelectObject(dc, old);
  desk::ReleaseDC(nullptr, dc);
  return size.cx;
}

TEST_F(ToolbarTest, RestingOnAButtonShowsItsPromptInATipUntilTheMouseMovesOffPressesOrLeaves) {
  auto Hover = [&](int x, int y) {
    desk::HeadlessMouseMove(window, x, y, 0);
    desk::HeadlessRunUntilIdle();
  };
  desk::Window focus = desk::GetFocus();
  int widthSeen[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    const ToolbarRowCase& row = kRows[k];  // Zoom In is off before a scene and tells its prompt all the same
    SCOPED_TRACE(row.prompt);
    Hover(row.x + 12, 13);
    desk::HeadlessAdvanceMs(VX_TIP_DELAY_MS - 100);
    EXPECT_EQ(desk::ToolTipWindow(), nullptr) << "shown before the delay";
    Hover(row.x + 14, 12);  // a move on the same button does not start the wait again
    desk::HeadlessAdvanceMs(150);
    desk::Window tip = desk::ToolTipWindow();
    ASSERT_NE(tip, nullptr) << "no tip after the delay";
    EXPECT_TRUE(desk::IsWindowVisible(tip));
    EXPECT_EQ(desk::GetFocus(), focus) << "the tip took the keyboard";
    desk::Rect r = desk::GetWindowRect(tip);
    EXPECT_EQ(r.right - r.left, TextWidth(row.prompt) + 8);
    EXPECT_GT(DarkPixels(tip), 20) << "no text in the tip";
    widthSeen[k] = r.right - r.left;
    int width = 0, height = 0, stride = 0;
    const uint32_t* fb = desk::WindowFramebuffer(tip, &width, &height, &stride);
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(fb[size_t(height / 2) * stride + 2] & 0xFFFFFF, 0xFFFFE1u) << "not the tip's ground";
  }
  EXPECT_NE(widthSeen[0], widthSeen[1]);
  // Off the buttons (into the view), a press, the pointer leaving: hidden.
  Hover(300, 200);
  EXPECT_EQ(desk::ToolTipWindow(), nullptr);
  desk::HeadlessAdvanceMs(VX_TIP_DELAY_MS * 2);
  EXPECT_EQ(desk::ToolTipWindow(), nullptr) << "a tip away from the buttons";
  Hover(kRows[0].x + 12, 13);
  desk::HeadlessAdvanceMs(VX_TIP_DELAY_MS + 50);
  ASSERT_NE(desk::ToolTipWindow(), nullptr);
  desk::HeadlessMouseDown(window, kRows[0].x + 12, 13);
  desk::HeadlessRunUntilIdle();
  EXPECT_EQ(desk::ToolTipWindow(), nullptr) << "a press left the tip";
  desk::HeadlessMouseUp(window, 5, 200);  // released off the button: no command
  desk::HeadlessRunUntilIdle();
  // A button just pressed (Zoom In, off: the press does nothing) shows no
  // tip while the pointer stays on it, and shows it again once it came back.
  Hover(kRows[1].x + 12, 13);
  desk::HeadlessMouseDown(window, kRows[1].x + 12, 13);
  desk::HeadlessRunUntilIdle();
  desk::HeadlessMouseUp(window, kRows[1].x + 12, 13);
  desk::HeadlessRunUntilIdle();
  Hover(kRows[1].x + 13, 13);
  desk::HeadlessAdvanceMs(VX_TIP_DELAY_MS * 2);
  EXPECT_EQ(desk::ToolTipWindow(), nullptr) << "a tip over the button just pressed";
  Hover(300, 200);
  Hover(kRows[1].x + 12, 13);
  desk::HeadlessAdvanceMs(VX_TIP_DELAY_MS + 50);
  ASSERT_NE(desk::ToolTipWindow(), nullptr);
  desk::HeadlessMouseLeave(window);
  desk::HeadlessRunUntilIdle();
  EXPECT_EQ(desk::ToolTipWindow(), nullptr) << "leaving the window left the tip";
}

}  // namespace
}  // namespace paneltest
