// Menus: templates with nested popups, insert and delete by position and by
// command id, checks, grays, queries, and selection through the window.
#include "platform/desktop/automation.h"
#include "desk_fixture.h"

namespace {

// The list is flat and in depth-first order: an MF_POPUP entry opens a level, and the entries
// after it belong to that level until one with MF_END closes it. MF_END on a popup marks it as the
// last of its own level, as on "&Help". Here "E&xit" ends File, "Custom" ends Camera and
// "Rotation" ends Settings, so "&Help" is again at the top. The bar gets 3 items, with 3, 2 and 1
// inside them; the tests rely on these counts and positions.
const desk::MenuTemplateItem kMenu[] = {
    {MF_POPUP, 0, "&File"},
    {MF_STRING, 102, "&Open...\tCtrl+O"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING | MF_END, 104, "E&xit"},
    {MF_POPUP, 0, "&Settings"},
    {MF_POPUP, 0, "Camera"},
    {MF_STRING, 40031, "&Off"},
    {MF_STRING | MF_GRAYED | MF_END, 40039, "Custom"},
    {MF_STRING | MF_END, 130, "Rotation &Momentum\tCtrl+M"},
    {MF_POPUP | MF_END, 0, "&Help"},
    {MF_STRING | MF_END, 106, "&About Vistaro..."},
};

// flags decides how item is read: as a zero-based position or as a command id. Text beyond the
// 128-byte buffer does not come back.
std::string Text(desk::Menu m, uint32_t item, uint32_t flags) {
  char buf[128];
  desk::GetMenuString(m, item, buf, sizeof buf, flags);
  return buf;
}

// SetUp builds a new menu from the template for each test, so tests may edit or destroy it without
// affecting one another.
class MenuTest : public DeskTest {
 protected:
  void SetUp() override {
    DeskTest::SetUp();
    // The template must be registered before LoadMenu can find it under 101; the class menu test
    // names the same number in its window class.
    desk::ResourceAddMenu(101, kMenu, static_cast<int>(std::size(kMenu)));
    menu = desk::LoadMenu(desk::GetInstance(), 101);
    ASSERT_NE(menu, nullptr);
  }
  desk::Menu menu = nullptr;
};

TEST_F(MenuTest, TemplateBuildsNestedPopups) {
  ASSERT_EQ(desk::GetMenuItemCount(menu), 3);
  EXPECT_EQ(Text(menu, 0, MF_BYPOSITION), "&File");
  EXPECT_EQ(desk::GetMenuState(menu, 1, MF_BYPOSITION) & MF_POPUP, MF_POPUP);
  desk::Menu file = desk::GetSubMenu(menu, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(desk::GetMenuItemCount(file), 3);
  EXPECT_EQ(desk::GetMenuItemID(file, 0), 102u);
  EXPECT_EQ(desk::GetMenuState(file, 1, MF_BYPOSITION), MF_SEPARATOR);
  desk::Menu settings = desk::GetSubMenu(menu, 1);
  ASSERT_EQ(desk::GetMenuItemCount(settings), 2);
  desk::Menu camera = desk::GetSubMenu(settings, 0);
  ASSERT_EQ(desk::GetMenuItemCount(camera), 2);
  // The template entry also carries MF_END, but the exact comparison shows that this marker is not
  // part of an item's state.
  EXPECT_EQ(desk::GetMenuState(camera, 40039, MF_BYCOMMAND), MF_GRAYED);
  EXPECT_EQ(desk::GetMenuItemID(settings, 0), MENU_ITEM_NONE);  // a popup has no id
  EXPECT_EQ(desk::GetMenuItemID(settings, 1), 130u);
  EXPECT_EQ(desk::GetMenuItemCount(desk::GetSubMenu(menu, 2)), 1);
  // Position 3 is one past the last of the three items.
  EXPECT_EQ(desk::GetSubMenu(menu, 3), nullptr);
  desk::DestroyMenu(menu);
}

TEST_F(MenuTest, InsertAndDeleteByPositionAndById) {
  desk::Window w = MakeWindow(menu);
  ASSERT_EQ(desk::GetMenu(w), menu);
  desk::Menu file = desk::GetSubMenu(menu, 0);
  // Recent-file style: a separator and items appended after Exit, then removed by id.
  ASSERT_TRUE(desk::AppendMenu(file, MF_SEPARATOR, 600, nullptr));
  ASSERT_TRUE(desk::AppendMenu(file, MF_STRING, 601, "&1 /a.vxs"));
  ASSERT_TRUE(desk::AppendMenu(file, MF_STRING, 602, "&2 /b.vxs"));
  // Three template items plus three appended make 6, so the new ones sit at positions 3, 4 and 5.
  EXPECT_EQ(desk::GetMenuItemCount(file), 6);
  EXPECT_EQ(Text(file, 5, MF_BYPOSITION), "&2 /b.vxs");
  EXPECT_EQ(desk::GetMenuItemID(file, 3), 600u);
  EXPECT_TRUE(desk::DeleteMenu(menu, 601, MF_BYCOMMAND));  // found inside the popup
  EXPECT_EQ(desk::GetMenuItemCount(file), 5);
  EXPECT_EQ(desk::GetMenuItemID(file, 4), 602u);
  EXPECT_FALSE(desk::DeleteMenu(file, 601, MF_BYCOMMAND));
  EXPECT_FALSE(desk::DeleteMenu(file, 9, MF_BYPOSITION));

  // Saved-views style: a separator and a popup inserted at position 0 of a menu.
  desk::Menu help = desk::GetSubMenu(menu, 2);
  ASSERT_TRUE(desk::InsertMenu(help, 0, MF_BYPOSITION | MF_SEPARATOR, 600, nullptr));
  desk::Menu popup = desk::CreatePopupMenu();
  ASSERT_TRUE(desk::InsertMenuPopup(help, 0, popup, "&Saved Views"));
  ASSERT_TRUE(desk::AppendMenu(popup, MF_STRING, 800, "&0 front"));
  ASSERT_TRUE(desk::AppendMenu(popup, MF_STRING, 801, "&1 side (left)"));
  ASSERT_EQ(desk::GetMenuItemCount(help), 3);
  EXPECT_EQ(desk::GetSubMenu(help, 0), popup);
  EXPECT_EQ(desk::GetMenuState(help, 1, MF_BYPOSITION), MF_SEPARATOR);
  EXPECT_EQ(desk::GetMenuItemID(help, 2), 106u);
  // The search by id starts at the bar and goes down two levels, through Help into the new popup.
  EXPECT_EQ(Text(menu, 801, MF_BYCOMMAND), "&1 side (left)");
  // Deleting the popup by position takes its items with it.
  EXPECT_TRUE(desk::DeleteMenu(help, 0, MF_BYPOSITION));
  // With the popup gone the separator has moved up to position 0, so the same call now removes it.
  EXPECT_TRUE(desk::DeleteMenu(help, 0, MF_BYPOSITION));
  EXPECT_EQ(desk::GetMenuItemCount(help), 1);
  EXPECT_EQ(desk::GetMenuState(menu, 800, MF_BYCOMMAND), MENU_ITEM_NONE);
  // Insert by command id goes before that item.
  ASSERT_TRUE(desk::InsertMenu(menu, 104, MF_BYCOMMAND | MF_STRING, 50065, "Open &Script..."));
  EXPECT_EQ(desk::GetMenuItemID(file, 2), 50065u);
  EXPECT_EQ(desk::GetMenuItemID(file, 3), 104u);
  EXPECT_TRUE(desk::DrawMenuBar(w));
}

TEST_F(MenuTest, ChecksAndGraysReturnPreviousState) {
  EXPECT_EQ(desk::CheckMenuItem(menu, 130, MF_CHECKED), static_cast<int>(MF_UNCHECKED));
  EXPECT_EQ(desk::GetMenuState(menu, 130, MF_BYCOMMAND), MF_CHECKED);
  EXPECT_EQ(desk::CheckMenuItem(menu, 130, MF_UNCHECKED), static_cast<int>(MF_CHECKED));
  EXPECT_EQ(desk::GetMenuState(menu, 130, MF_BYCOMMAND), 0u);
  // An unknown id gives -1, which keeps it apart from 0, the answer for an item that was
  // unchecked.
  EXPECT_EQ(desk::CheckMenuItem(menu, 99999, MF_CHECKED), -1);
  desk::Menu settings = desk::GetSubMenu(menu, 1);
  // Position 1 in Settings is the item with id 130, so the next line sees the check through the
  // other way of addressing it.
  EXPECT_EQ(desk::CheckMenuItem(settings, 1, MF_BYPOSITION | MF_CHECKED), 0);
  EXPECT_EQ(desk::GetMenuState(menu, 130, MF_BYCOMMAND), MF_CHECKED);
  EXPECT_EQ(desk::EnableMenuItem(menu, 40039, MF_ENABLED), static_cast<int>(MF_GRAYED));
  EXPECT_EQ(desk::GetMenuState(menu, 40039, MF_BYCOMMAND), 0u);
  EXPECT_EQ(desk::EnableMenuItem(menu, 102, MF_GRAYED), 0);
  EXPECT_EQ(desk::GetMenuState(menu, 102, MF_BYCOMMAND), MF_GRAYED);
}

TEST_F(MenuTest, SelectingAnItemSendsItsCommandUnlessGrayed) {
  desk::Window w = MakeWindow(menu);
  EXPECT_TRUE(desk::MenuSelect(w, 106));
  EXPECT_FALSE(desk::MenuSelect(w, 40039));  // grayed
  EXPECT_FALSE(desk::MenuSelect(w, 12345));  // missing
  // The queue is emptied before counting, so a command wrongly posted for the grayed or missing
  // item would show up here too.
  desk::HeadlessRunUntilIdle();
  auto cmds = SeenOf(WM_COMMAND);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(desk::LoWord(cmds[0].wParam), 106u);
  EXPECT_EQ(cmds[0].lParam, 0);
}

TEST_F(MenuTest, ClassMenuIsLoadedAndGoesWithTheWindow) {
  // This test uses the menu the window loads from its class, not the one from SetUp.
  desk::DestroyMenu(menu);
  desk::WindowClass wc;
  wc.windowProc = desk::DefWindowProc;
  wc.className = "WithMenu";
  wc.menuId = 101;
  ASSERT_TRUE(desk::RegisterClass(&wc));
  // The menu argument is null, which leaves the class's menuId to supply the menu.
  desk::Window w = desk::CreateWindow("WithMenu", "m", WS_OVERLAPPEDWINDOW, 0, 0, 400, 420, nullptr, nullptr,
                                      desk::GetInstance(), nullptr);
  ASSERT_NE(w, nullptr);
  desk::Menu m = desk::GetMenu(w);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(desk::GetMenuItemCount(m), 3);
  // The menu bar takes its allowance from the client area: 400 x 420 gives 392 x 375.
  desk::Rect r = desk::GetClientRect(w);
  EXPECT_EQ(r.right, 400 - 2 * desk::FRAME_WIDTH);
  // Of the 45 pixels lost in height, 8 are the two frame edges and 37 the caption and menu bar
  // together.
  EXPECT_EQ(r.bottom, 420 - 2 * desk::FRAME_WIDTH - desk::CAPTION_HEIGHT - desk::MENU_BAR_HEIGHT);
  EXPECT_TRUE(desk::DestroyWindow(w));
  EXPECT_EQ(desk::GetMenuItemCount(m), -1);  // freed with the window
}

}  // namespace
