// Bitmap button set: creation, the strict hit test, painting, and the
// press / drag / release cycle in command and toggle mode, on a plain
// window of the headless backend with solid test images per look.
#include <vector>

#include "platform/desktop/automation.h"
#include "panels_fixture.h"

namespace paneltest {
namespace {

constexpr uint32_t UP_PIXEL = 0x00C000, PRESSED_PIXEL = 0x0000C0, OFF_PIXEL = 0xC00000;
constexpr uint32_t BACKGROUND = 0xC0C0C0;
constexpr int UP_ID = 9001, PRESSED_ID = 9002, OFF_ID = 9003, MISSING_ID = 9999;

// A at 10, B 23 pixels right of it (they share one column), C disabled
// (Off) and overlapped by D, E with no up image at all.
constexpr int A = 501, B = 502, C = 503, D = 504, E = 505;
const ButtonSpec kTable[] = {
    {10, 2, UP_ID, PRESSED_ID, OFF_ID, A, "prompt A"},    {33, 2, UP_ID, PRESSED_ID, OFF_ID, B, "prompt B"},
    {80, 2, UP_ID, PRESSED_ID, OFF_ID, C, "prompt C"},    {90, 2, UP_ID, PRESSED_ID, OFF_ID, D, "prompt D"},
    {10, 40, MISSING_ID, PRESSED_ID, OFF_ID, E, nullptr},
};
constexpr int kCount = sizeof kTable / sizeof kTable[0];

intptr_t PlainProc(desk::Window w, uint32_t m, uintptr_t wp, intptr_t lp) {
  return desk::DefWindowProc(w, m, wp, lp);
}

class ButtonSetTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    std::vector<uint32_t> px(24 * 22);
    for (auto [id, colour] : {std::pair{UP_ID, UP_PIXEL}, {PRESSED_ID, PRESSED_PIXEL}, {OFF_ID, OFF_PIXEL}}) {
      std::fill(px.begin(), px.end(), colour);
      desk::ResourceAddBitmap(id, 24, 22, px.data());
    }
    desk::WindowClass wc;
    wc.windowProc = PlainProc;
    wc.instance = inst;
    wc.background = desk::GetStockObject(LTGRAY_BRUSH);
    wc.className = "ButtonSetTestWindow";
    ASSERT_TRUE(desk::RegisterClass(&wc));
    window = desk::CreateWindowEx(0, "ButtonSetTestWindow", "buttons", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100,
                                  nullptr, nullptr, inst, nullptr);
    ASSERT_NE(window, nullptr);
    desk::HeadlessRunUntilIdle();
    set = CreateButtonSet(inst, window, kCount, kTable);
    ASSERT_NE(set, nullptr);
    for (int id : {A, B, D}) SetButtonLook(set, id, ButtonLook::Up);
    SetButtonLook(set, C, ButtonLook::Off);
  }
  void TearDown() override {
    DestroyButtonSet(set);
    desk::DestroyWindow(window);
    DesktopTest::TearDown();
  }
  uint32_t Pixel(int x, int y) { return desk::WindowPixel(window, x, y); }
  desk::Window window = nullptr;
  ButtonSet* set = nullptr;
};

TEST_F(ButtonSetTest, CreationTakesTheTableAndStartsEveryButtonOff) {
  ButtonSet* fresh = CreateButtonSet(inst, window, kCount, kTable);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->window, window);
  EXPECT_EQ(fresh->count, kCount);
  EXPECT_EQ(fresh->capturedId, -1);
  for (int i = 0; i < kCount; ++i) {
    const ButtonRecord& b = fresh->buttons[i];
    EXPECT_EQ(b.index, i);
    EXPECT_EQ(b.shown, 1);
    EXPECT_EQ(b.isOn, 0);
    EXPECT_EQ(b.look, ButtonLook::Off);
    EXPECT_EQ(b.commandId, kTable[i].commandId);
    EXPECT_EQ(b.x, kTable[i].x);
    EXPECT_EQ(b.y, kTable[i].y);
    EXPECT_EQ(b.prompt, kTable[i].prompt);  // not copied
  }
  EXPECT_EQ(fresh->buttons[0].width, 24);
  EXPECT_EQ(fresh->buttons[0].height, 22);
  // A missing up image leaves a null handle and no size.
  EXPECT_EQ(fresh->buttons[4].upBitmap, nullptr);
  EXPECT_NE(fresh->buttons[4].pressedBitmap, nullptr);
  EXPECT_EQ(fresh->buttons[4].width, 0);
  DestroyButtonSet(fresh);
}

struct HitCase {
  int x, y;
  bool toggle;
  int expected;
};

TEST_F(ButtonSetTest, HitTestIsStrictAndTheFirstContainingButtonDecides) {
  const HitCase cases[] = {
      {11, 3, false, A},    // just inside the top-left corner
      {10, 10, false, -1},  // left column
      {20, 2, false, -1},   // top row
      {20, 23, false, A},   // bottom row y0 + height - 1
      {20, 24, false, -1},  // y0 + height
      {33, 10, false, A},   // the shared column belongs to the left button
      {34, 10, false, B},  {56, 10, false, B}, {57, 10, false, -1},  // x0 + width
      {85, 10, false, -1},                                           // disabled C alone
      {95, 10, false, -1},  // inside C and D: C decides, the scan stops
      {95, 10, true, C},    // toggle mode: every button can be hit
      {105, 10, false, D},  // D alone
      {20, 50, true, -1},   // E has no size without its up image
      {-5, -5, true, -1},
  };
  for (const HitCase& c : cases)
    EXPECT_EQ(HitTestButton(set, c.x, c.y, c.toggle), c.expected)
        << c.x << "," << c.y << " toggle " << c.toggle;
}

TEST_F(ButtonSetTest, PaintingShowsTheImageOfEachLookAndSkipsMissingOnes) {
  SetButtonLook(set, B, ButtonLook::Pressed);
  SetButtonLook(set, E, ButtonLook::Up);  // no up image: nothing painted
  desk::DC dc = desk::GetDC(window);
  DrawButtonSet(dc, set);
  desk::ReleaseDC(window, dc);
  EXPECT_EQ(Pixel(10, 2), UP_PIXEL);        // A, from its left column
  EXPECT_EQ(Pixel(40, 20), PRESSED_PIXEL);  // B
  EXPECT_EQ(Pixel(85, 10), OFF_PIXEL);      // C, left of D
  EXPECT_EQ(Pixel(100, 10), UP_PIXEL);      // D painted after C
  EXPECT_EQ(Pixel(20, 50), BACKGROUND);     // E
  // DrawButton paints one button only.
  SetButtonLook(set, A, ButtonLook::Off);
  SetButtonLook(set, D, ButtonLook::Off);
  dc = desk::GetDC(window);
  DrawButton(dc, set, A);
  DrawButton(dc, set, 12345);  // no such button: nothing
  desk::ReleaseDC(window, dc);
  EXPECT_EQ(Pixel(15, 10), OFF_PIXEL);
  EXPECT_EQ(Pixel(100, 10), UP_PIXEL);
}

TEST_F(ButtonSetTest, CommandButtonFiresOnlyWhenReleasedWhilePressed) {
  // Press: the button shows pressed at once and the mouse is captured.
  EXPECT_EQ(PressButton(set, 20, 10, false), A);
  EXPECT_EQ(set->capturedId, A);
  EXPECT_EQ(ButtonLookOf(set, A), ButtonLook::Pressed);
  EXPECT_EQ(Pixel(20, 10), PRESSED_PIXEL);
  EXPECT_EQ(desk::GetCapture(), window);
  // Drag off: up again; the track reports what is under the pointer.
  EXPECT_EQ(TrackButton(set, 40, 10, false), B);
  EXPECT_EQ(ButtonLookOf(set, A), ButtonLook::Up);
  EXPECT_EQ(ButtonLookOf(set, B), ButtonLook::Up);
  EXPECT_EQ(Pixel(20, 10), UP_PIXEL);
  // Release off it: nothing fires, the capture is gone.
  EXPECT_EQ(ReleaseButton(set, 40, 10, false), -1);
  EXPECT_EQ(set->capturedId, -1);
  EXPECT_EQ(desk::GetCapture(), nullptr);

  // Press, drag off, drag back on, release: it fires.
  EXPECT_EQ(PressButton(set, 20, 10, false), A);
  EXPECT_EQ(TrackButton(set, 150, 60, false), -1);
  EXPECT_EQ(TrackButton(set, 21, 11, false), A);
  EXPECT_EQ(ButtonLookOf(set, A), ButtonLook::Pressed);
  EXPECT_EQ(ReleaseButton(set, 21, 11, false), A);
  EXPECT_EQ(ButtonLookOf(set, A), ButtonLook::Up);
  EXPECT_EQ(Pixel(20, 10), UP_PIXEL);

  // Without a move after the press the button still shows pressed, so a
  // release anywhere fires it.
  EXPECT_EQ(PressButton(set, 40, 10, false), B);
  EXPECT_EQ(ReleaseButton(set, 150, 60, false), B);
}

TEST_F(ButtonSetTest, DisabledButtonCannotBePressedEvenWhereAnotherOverlaps) {
  EXPECT_EQ(PressButton(set, 95, 10, false), -1);
  EXPECT_EQ(set->capturedId, -1);
  EXPECT_EQ(ButtonLookOf(set, C), ButtonLook::Off);
  EXPECT_EQ(ButtonLookOf(set, D), ButtonLook::Up);
  EXPECT_EQ(desk::GetCapture(), nullptr);
  EXPECT_EQ(TrackButton(set, 95, 10, false), -1);
  EXPECT_EQ(ReleaseButton(set, 95, 10, false), -1);
}

TEST_F(ButtonSetTest, NothingHeldMeansMovesAndReleasesDoNothing) {
  for (bool toggle : {false, true}) {
    EXPECT_EQ(TrackButton(set, 20, 10, toggle), -1);
    EXPECT_EQ(ReleaseButton(set, 20, 10, toggle), -1);
    EXPECT_EQ(ButtonLookOf(set, A), ButtonLook::Up);
    EXPECT_EQ(PressButton(set, 150, 60, toggle), -1);  // on nothing
    EXPECT_EQ(set->capturedId, -1);
  }
}

TEST_F(ButtonSetTest, ToggleClicksFlipTheLatchedState) {
  // C is off: in toggle mode it can be pressed, and a click turns it on.
  EXPECT_EQ(PressButton(set, 85, 10, true), C);
  EXPECT_EQ(ButtonLookOf(set, C), ButtonLook::Pressed);
  EXPECT_EQ(ButtonIsOn(set, C), 0);  // pressing keeps the latch
  EXPECT_EQ(ReleaseButton(set, 85, 10, true), C);
  EXPECT_EQ(ButtonLookOf(set, C), ButtonLook::Up);
  EXPECT_EQ(ButtonIsOn(set, C), 1);
  EXPECT_EQ(Pixel(85, 10), UP_PIXEL);
  // And a second click turns it off again.
  EXPECT_EQ(PressButton(set, 85, 10, true), C);
  EXPECT_EQ(ReleaseButton(set, 86, 11, true), C);
  EXPECT_EQ(ButtonLookOf(set, C), ButtonLook::Off);
  EXPECT_EQ(ButtonIsOn(set, C), 0);
  EXPECT_EQ(Pixel(85, 10), OFF_PIXEL);
}

TEST_F(ButtonSetTest, ToggleReleaseOffTheButtonKeepsTheLatch) {
  // Released off the button with no move in between: its id comes back,
  // the latched state stays.
  EXPECT_EQ(PressButton(set, 20, 10, true), A);
  EXPECT_EQ(ReleaseButton(set, 150, 60, true), A);
  EXPECT_EQ(ButtonIsOn(set, A), 1);
  EXPECT_EQ(set->capturedId, -1);
  // Dragged off first: the button shows its resting look and the release
  // gives nothing.
  EXPECT_EQ(PressButton(set, 85, 10, true), C);
  EXPECT_EQ(TrackButton(set, 150, 60, true), -1);
  EXPECT_EQ(ButtonLookOf(set, C), ButtonLook::Off);
  EXPECT_EQ(Pixel(85, 10), OFF_PIXEL);
  EXPECT_EQ(ReleaseButton(set, 150, 60, true), -1);
  EXPECT_EQ(ButtonIsOn(set, C), 0);
}

TEST_F(ButtonSetTest, LooksSetTheLatchAndQueriesAnswerForMissingButtons) {
  SetButtonLook(set, A, ButtonLook::Off);
  EXPECT_EQ(ButtonIsOn(set, A), 0);
  SetButtonLook(set, A, ButtonLook::Pressed);
  EXPECT_EQ(ButtonIsOn(set, A), 0);
  SetButtonLookByIndex(set, 0, ButtonLook::Up);
  EXPECT_EQ(ButtonIsOn(set, A), 1);
  EXPECT_EQ(ButtonLookOf(set, A), ButtonLook::Up);
  SetButtonLookByIndex(set, 99, ButtonLook::Off);  // no such index: nothing
  EXPECT_EQ(ButtonIndex(set, D), 3);
  EXPECT_STREQ(ButtonPrompt(set, B), "prompt B");
  EXPECT_EQ(ButtonIsOn(set, 4242), -1);
  EXPECT_EQ(ButtonIndex(set, 4242), -1);
  EXPECT_EQ(ButtonLookOf(set, 4242), ButtonLook::None);
  EXPECT_EQ(ButtonPrompt(set, 4242), nullptr);
}

}  // namespace
}  // namespace paneltest
