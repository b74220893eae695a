// Levels panel and the "Current Levels" dialog on a real scene loaded from
// a file written with the 3D library's stream writer: the level bit mapping
// of polygon tags, the buttons the dialog opens with, clicks on level
// buttons, All On / All Off, the Transparent / Off choice and Apply.
#include <algorithm>

#include "platform/desktop/automation.h"
#include "panels_fixture.h"
#include "vxview/panels/panel_resources.h"

namespace paneltest {
namespace {

struct TagCase {
  int tag;
  uint32_t low, high;
  int level;  // the button (1..64) the tag turns on
};

TEST(LevelBits, TagsMapToLevelBitsBothWays) {
  const TagCase cases[] = {
      {1 << 10, 1u << 0, 0, 1},    {(2 << 10) | 1023, 1u << 1, 0, 2},  // the low 10 bits play no part
      {1023, 1u << 31, 0, 32},                                         // below 1024: level 32
      {0, 1u << 31, 0, 32},        {32 << 10, 1u << 31, 0, 32},
      {33791, 1u << 31, 0, 32},  // 33 * 1024 - 1 is still level 32
      {33792, 0, 1u << 0, 33},     {40 << 10, 0, 1u << 7, 40},
      {64 << 10, 0, 1u << 31, 64}, {65 << 10, 0, 1u << 0, 33},  // past 64 the bit number wraps
  };
  for (const TagCase& c : cases) {
    LevelMask mask;
    AddTagToMask(&mask, c.tag);
    EXPECT_EQ(mask.low, c.low) << c.tag;
    EXPECT_EQ(mask.high, c.high) << c.tag;
    EXPECT_TRUE(TagLevelIsOn(mask, c.tag)) << c.tag;
    LevelMask other;
    other.low = ~c.low;
    other.high = ~c.high;
    EXPECT_FALSE(TagLevelIsOn(other, c.tag)) << c.tag;
  }
}

class LevelsTest : public ViewerTest {
 protected:
  void TearDown() override {
    if (levelsDialog.dialog != nullptr) desk::SendMessage(levelsDialog.dialog, WM_COMMAND, IDC_CLOSE, 0);
    ViewerTest::TearDown();
  }
  desk::Window Open() {
    desk::SendMessage(window, WM_COMMAND, 40012, 0);  // Settings > Levels
    desk::HeadlessRunUntilIdle();
    EXPECT_TRUE(levelsDialog.panelShown);
    return levelsDialog.dialog;
  }
  // Client point inside level n's button.
  static desk::Point LevelPoint(int n) {
    return {10 + 23 * ((n - 1) % 8) + 12, 10 + 22 * ((n - 1) / 8) + 11};
  }
  void ClickLevel(int n) {
    const desk::Point p = LevelPoint(n);
    Click(levelsDialog.dialog, p.x, p.y);
  }
  // A click in the middle of a dialog control.
  void ClickControl(int id) {
    desk::Window control = desk::GetDlgItem(levelsDialog.dialog, id);
    ASSERT_NE(control, nullptr) << id;
    const desk::Rect r = desk::GetControlRect(control);
    desk::HeadlessClick(levelsDialog.dialog, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    desk::HeadlessRunUntilIdle();
  }
  std::vector<int> OnButtons() {
    std::vector<int> on;
    for (int n = 1; n <= 64; ++n)
      if (ButtonLookOf(levelsDialog.buttons, 50000 + n) == ButtonLook::Up) on.push_back(n);
    return on;
  }
  static bool All(const std::vector<float>& v, float value) {
    return !v.empty() && std::all_of(v.begin(), v.end(), [value](float x) { return x == value; });
  }
};

TEST_F(LevelsTest, OpensWithTheLevelsThatHavePolygons) {
  LoadTags({TagOfLevel(1), TagOfLevel(2), TagOfLevel(40)});
  desk::Window dialog = Open();
  ASSERT_NE(dialog, nullptr);
  char title[64];
  desk::GetWindowText(dialog, title, sizeof title);
  EXPECT_STREQ(title, "Current Levels");
  EXPECT_EQ(OnButtons(), (std::vector<int>{1, 2, 40}));
  EXPECT_EQ(levelMask.low, 0x3u);
  EXPECT_EQ(levelMask.high, 1u << 7);
  EXPECT_EQ(desk::IsDlgButtonChecked(dialog, IDC_OFF_TRANSPARENT), BST_CHECKED);
  EXPECT_EQ(desk::IsDlgButtonChecked(dialog, IDC_OFF_INVISIBLE), BST_UNCHECKED);
  // The buttons are painted into the dialog: 01 with its up image, 03 off.
  const desk::Point p1 = LevelPoint(1), p3 = LevelPoint(3);
  const ButtonRecord& b1 = levelsDialog.buttons->buttons[0];
  const ButtonRecord& b3 = levelsDialog.buttons->buttons[2];
  for (int dy = -8; dy <= 8; dy += 4)
    for (int dx = -10; dx <= 10; dx += 5) {
      EXPECT_EQ(desk::WindowPixel(dialog, p1.x + dx, p1.y + dy),
                desk::BitmapPixels(b1.upBitmap)[(11 + dy) * 24 + 12 + dx]);
      EXPECT_EQ(desk::WindowPixel(dialog, p3.x + dx, p3.y + dy),
                desk::BitmapPixels(b3.offBitmap)[(11 + dy) * 24 + 12 + dx]);
    }
  // Prompts have 15 characters and are not shown.
  EXPECT_STREQ(ButtonPrompt(levelsDialog.buttons, 50001), "TOGGLE LEVEL 1 ");
  EXPECT_STREQ(ButtonPrompt(levelsDialog.buttons, 50064), "TOGGLE LEVEL 64");
  // A second Levels command does not make a second dialog.
  EXPECT_EQ(Open(), dialog);
}

// Each text of the dialog shows whole in its control, measured in the
// dialog's face (8 points of "MS Sans Serif" at 96 dots an inch): a radio
// button's text starts 16 pixels in, with 2 more for the focus frame.
TEST_F(LevelsTest, EveryTextFitsItsControl) {
  desk::Window dialog = Open();
  ASSERT_NE(dialog, nullptr);
  struct Case {
    int id;
    const char* shown;  // the text without its '&'
    int before, after;  // pixels the control keeps left and right of the text
  };
  const Case cases[] = {
      {IDC_OFF_TRANSPARENT, "Transparent", 16, 2},
      {IDC_OFF_INVISIBLE, "Off", 16, 2},
      {IDC_APPLY, "Apply", 4, 4},
      {IDC_CLOSE, "Close", 4, 4},
  };
  desk::DC dc = desk::GetDC(nullptr);
  desk::Font font = desk::CreateFont(-((8 * 96 + 36) / 72), "MS Sans Serif");
  desk::GdiObject old = desk::SelectObject(dc, font);
  for (const Case& c : cases) {
    desk::Window control = desk::GetDlgItem(dialog, c.id);
    ASSERT_NE(control, nullptr) << c.shown;
    desk::Size size;
    ASSERT_TRUE(desk::GetTextExtentPoint(dc, c.shown, -1, &size));
    desk::Rect r = desk::GetClientRect(control);
    EXPECT_LE(c.before + size.cx + c.after, r.right) << c.shown << " is cut";
  }
  desk::SelectObject(dc, old);
  desk::DeleteObject(font);
  desk::ReleaseDC(nullptr, dc);
}

TEST_F(LevelsTest, TagsBelow1024TurnOnLevel32) {
  LoadTags({5, TagOfLevel(3)});
  Open();
  EXPECT_EQ(OnButtons(), (std::vector<int>{3, 32}));
}

TEST_F(LevelsTest, AllOnThenApplyMakesEveryPolygonOpaque) {
  LoadTags({TagOfLevel(1), TagOfLevel(2)});
  Open();
  ClickLevel(2);  // level 2 off
  EXPECT_EQ(OnButtons(), (std::vector<int>{1}));
  ClickControl(IDC_APPLY);
  EXPECT_TRUE(All(OpacitiesOfTag(TagOfLevel(2)), 0.5f));
  EXPECT_TRUE(All(OpacitiesOfTag(TagOfLevel(1)), 1.0f));
  ClickControl(IDC_ALL_ON);
  EXPECT_EQ(OnButtons().size(), 64u);
  EXPECT_EQ(levelMask.low, 0xFFFFFFFFu);
  EXPECT_EQ(levelMask.high, 0xFFFFFFFFu);
  EXPECT_TRUE(All(OpacitiesOfTag(TagOfLevel(2)), 0.5f));  // nothing applied yet
  ClickControl(IDC_APPLY);
  EXPECT_TRUE(All(OpacitiesOfTag(TagOfLevel(2)), 1.0f));
  ClickControl(IDC_ALL_OFF);
  EXPECT_TRUE(OnButtons().empty());
  EXPECT_EQ(levelMask.low | levelMask.high, 0u);
}

TEST_F(LevelsTest, CollectingAndApplyingPutTheCursorBack) {
  LoadTags({TagOfLevel(1)});
  desk::Cursor cross = desk::LoadCursor(IDC_CROSS);
  desk::SetCursor(cross);
  LevelMask mask;
  CollectSceneLevels(&mask);
  EXPECT_EQ(mask.low, 1u);
  EXPECT_EQ(desk::GetCursor(), cross);
  ApplyLevelDisplay(OffLevelMode::Off);
  EXPECT_EQ(desk::GetCursor(), cross);
}

TEST_F(LevelsTest, OffAndTransparentModesAndReopening) {
  LoadTags({TagOfLevel(5), TagOfLevel(6)});
  Open();
  ClickLevel(5);
  EXPECT_FALSE(LevelIsOn(4));
  ClickControl(IDC_OFF_INVISIBLE);
  ClickControl(IDC_APPLY);
  EXPECT_EQ(offLevelMode, OffLevelMode::Off);
  EXPECT_TRUE(All(OpacitiesOfTag(TagOfLevel(5)), 0.0f));
  EXPECT_TRUE(All(OpacitiesOfTag(TagOfLevel(6)), 1.0f));
  ClickControl(IDC_OFF_TRANSPARENT);
  ClickControl(IDC_APPLY);
  EXPECT_EQ(offLevelMode, OffLevelMode::Transparent);
  EXPECT_TRUE(All(OpacitiesOfTag(TagOfLevel(5)), 0.5f));

  // Close and reopen: level 5 has polygons, so it shows on again, while
  // its polygons keep the last applied opacity until the next Apply.
  ClickControl(IDC_CLOSE);
  EXPECT_EQ(levelsDialog.dialog, nullptr);
  EXPECT_EQ(levelsDialog.buttons, nullptr);
  EXPECT_FALSE(levelsDialog.panelShown);
  Open();
  EXPECT_EQ(OnButtons(), (std::vector<int>{5, 6}));
  EXPECT_TRUE(All(OpacitiesOfTag(TagOfLevel(5)), 0.5f));
  ClickControl(IDC_APPLY);
  EXPECT_TRUE(All(OpacitiesOfTag(TagOfLevel(5)), 1.0f));
}

TEST_F(LevelsTest, ARadioChoiceWithoutApplyIsLostOnClosing) {
  LoadTags({TagOfLevel(1)});
  desk::Window dialog = Open();
  ClickControl(IDC_OFF_INVISIBLE);
  EXPECT_EQ(desk::IsDlgButtonChecked(dialog, IDC_OFF_INVISIBLE), BST_CHECKED);
  EXPECT_EQ(offLevelMode, OffLevelMode::Transparent);
  desk::HeadlessCloseBox(dialog);  // the window manager's close request
  desk::HeadlessRunUntilIdle();
  EXPECT_FALSE(desk::IsWindow(dialog));
  EXPECT_FALSE(levelsDialog.panelShown);
  dialog = Open();
  EXPECT_EQ(desk::IsDlgButtonChecked(dialog, IDC_OFF_TRANSPARENT), BST_CHECKED);
  EXPECT_EQ(desk::IsDlgButtonChecked(dialog, IDC_OFF_INVISIBLE), BST_UNCHECKED);
}

TEST_F(LevelsTest, PressDragOffAndReleaseOutsideLeavesTheLevel) {
  LoadTags({TagOfLevel(9)});
  desk::Window dialog = Open();
  const desk::Point p = LevelPoint(9);
  Down(dialog, p.x, p.y);
  EXPECT_EQ(ButtonLookOf(levelsDialog.buttons, 50009), ButtonLook::Pressed);
  Move(dialog, 250, 200);
  EXPECT_EQ(ButtonLookOf(levelsDialog.buttons, 50009), ButtonLook::Up);
  Up(dialog, 250, 200);
  EXPECT_TRUE(LevelIsOn(8));
  EXPECT_EQ(ButtonLookOf(levelsDialog.buttons, 50009), ButtonLook::Up);
  // A completed click on an off level turns it on, in the mask too.
  ClickLevel(10);
  EXPECT_TRUE(LevelIsOn(9));
  EXPECT_EQ(OnButtons(), (std::vector<int>{9, 10}));
}

TEST_F(LevelsTest, ALoadWhileOpenRefreshesTheButtonsWithoutApplying) {
  LoadTags({TagOfLevel(1)});
  Open();
  ClickLevel(1);
  ClickControl(IDC_APPLY);
  LoadTags({TagOfLevel(7), TagOfLevel(33)});
  EXPECT_EQ(OnButtons(), (std::vector<int>{7, 33}));
  EXPECT_TRUE(All(OpacitiesOfTag(TagOfLevel(7)), 1.0f));  // shown as loaded
}

TEST_F(LevelsTest, EnterAppliesThroughTheDefaultButtonAndEscapeCloses) {
  LoadTags({TagOfLevel(4)});
  desk::Window dialog = Open();
  ClickLevel(4);
  desk::SetFocus(dialog);
  desk::HeadlessKey(dialog, VK_RETURN);
  desk::HeadlessRunUntilIdle();
  EXPECT_TRUE(All(OpacitiesOfTag(TagOfLevel(4)), 0.5f));
  EXPECT_TRUE(desk::IsWindow(dialog));
  desk::HeadlessKey(dialog, VK_ESCAPE);
  desk::HeadlessRunUntilIdle();
  EXPECT_FALSE(desk::IsWindow(dialog));
  EXPECT_EQ(levelsDialog.buttons, nullptr);
}

TEST_F(LevelsTest, ClosingTheMainWindowTakesTheDialogAndItsButtonsAlong) {
  LoadTags({TagOfLevel(4)});
  desk::Window dialog = Open();
  ASSERT_NE(dialog, nullptr);
  CloseRenderingContext();
  desk::DestroyWindow(window);
  desk::HeadlessRunUntilIdle();
  EXPECT_FALSE(desk::IsWindow(dialog));
  EXPECT_EQ(levelsDialog.dialog, nullptr);
  EXPECT_EQ(levelsDialog.buttons, nullptr);
  EXPECT_FALSE(levelsDialog.panelShown);
}

TEST_F(LevelsTest, AnEmptySceneHasEveryButtonOffAndApplyChangesNothing) {
  desk::Window dialog = Open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(OnButtons().empty());
  ClickControl(IDC_APPLY);
  EXPECT_EQ(levelMask.low | levelMask.high, 0u);
}

}  // namespace
}  // namespace paneltest
