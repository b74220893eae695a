// The viewer's resources as the running main window has them: menu 101 with
// its popups, ids, texts and grayed item, and accelerator table 108 sending
// its commands.
#include "platform/desktop/automation.h"
#include "shell_fixture.h"

namespace shelltest {
namespace {

// The tests look at the menu and the keys through the running main window, not through the
// resource data. Menu handles are followed inside a step, and MenuItems turns each popup into
// strings of the form "id text", or "popup text" for a submenu, which are compared after the run.
// For the accelerators, one step sends a key and the next reads what its command did, so each key
// is handled before the following one is sent.
TEST_F(ShellTest, MenuHasItsItemsInOrder) {
  std::vector<std::string> bar, file, settings, camera, shading, view, standard, up, help;
  // Each flag starts at the opposite of its expected value, so a step that did not run cannot
  // pass.
  bool customGrayed = false, smoothChecked = false, flatChecked = true;
  RunViewer("", {[&] {
              desk::Menu menu = desk::GetMenu(mainWindow);
              bar = MenuItems(menu);
              file = MenuItems(desk::GetSubMenu(menu, 0));
              settings = MenuItems(desk::GetSubMenu(menu, 1));
              // Submenus are found by position from 0, separators included: Camera is item 1 of
              // Settings and Shading is item 4.
              camera = MenuItems(desk::GetSubMenu(desk::GetSubMenu(menu, 1), 1));
              shading = MenuItems(desk::GetSubMenu(desk::GetSubMenu(menu, 1), 4));
              // Looked up by command id from the menu bar, although the item lies two popups down.
              smoothChecked = desk::GetMenuState(menu, 40061, MF_BYCOMMAND) & MF_CHECKED;
              flatChecked = desk::GetMenuState(menu, 40062, MF_BYCOMMAND) & MF_CHECKED;
              view = MenuItems(desk::GetSubMenu(menu, 2));
              // These positions hold while no saved views are loaded. A scene with views puts a
              // popup and a separator in front of them.
              standard = MenuItems(desk::GetSubMenu(desk::GetSubMenu(menu, 2), 1));
              up = MenuItems(desk::GetSubMenu(desk::GetSubMenu(menu, 2), 2));
              help = MenuItems(desk::GetSubMenu(menu, 3));
              customGrayed = desk::GetMenuState(menu, 40039, MF_BYCOMMAND) & MF_GRAYED;
            }});
  using V = std::vector<std::string>;
  EXPECT_EQ(bar, (V{"popup &File", "popup &Settings", "popup &View", "popup &Help"}));
  // A separator shows as id 0 with the text "-". The part after the tab is only the key's label,
  // and the keys themselves are tested below.
  EXPECT_EQ(file, (V{"102 &Open...\tCtrl+O", "50065 Open &Script...", "40050 Save &Image...\tCtrl+S", "0 -",
                     "104 E&xit"}));
  EXPECT_EQ(settings,
            (V{"131 Background Color...", "popup Camera", "40012 &Levels...\tCtrl+L", "40060 Measu&re",
               "popup S&hading", "40063 &Edges", "130 Rotation &Momentum\tCtrl+M"}));
  EXPECT_EQ(shading, (V{"40061 &Smooth", "40062 &Flat"}));
  EXPECT_TRUE(smoothChecked);  // a new install
  EXPECT_FALSE(flatChecked);
  EXPECT_EQ(camera,
            (V{"40031 &Off", "0 -", "40032 &Fisheye", "40033 &Extra Wide", "40034 &Wide", "40035 &Normal",
               "40036 &Portrait", "40037 &Telephoto", "40038 Teles&copic", "40039 Custom"}));
  EXPECT_EQ(view, (V{"123 &Reset", "popup &Standard", "popup &Up Axis"}));
  EXPECT_EQ(up, (V{"40051 &Z", "40052 &Y"}));
  EXPECT_EQ(standard, (V{"40006 &Top", "40007 B&ottom", "40004 &Front", "40005 &Back", "40008 &Right",
                         "40009 &Left", "40010 &Isometric", "40011 Ri&ght Isometric"}));
  EXPECT_EQ(help, (V{"142 &Mouse Actions", "0 -", "106 &About Vistaro..."}));
  EXPECT_TRUE(customGrayed);
}

TEST_F(ShellTest, AcceleratorsSendTheirCommands) {
  bool momentumOn = false, resetDone = false;
  size_t dialogs = 0, helpBoxes = 0;
  RunViewer("", {[] { desk::HeadlessKey(mainWindow, 'M', MK_CONTROL); },
                 [&] {
                   // Read here, one step after Ctrl+M was sent.
                   momentumOn = gSettings.objectMomentum == 1;
                   desk::HeadlessKey(mainWindow, 'O', MK_CONTROL);  // the file dialog, cancelled
                 },
                 [&] {
                   dialogs = desk::HeadlessFileDialogs().size();
                   desk::HeadlessKey(mainWindow, VK_F1);
                 },
                 [&] {
                   helpBoxes = modalCaptions.size();
                   // White first, so that black in the next step can only come from the reset that
                   // Ctrl+R sends.
                   r3d::CameraSetBackground(gViewer.camera, 1, 1, 1);
                   desk::HeadlessKey(mainWindow, 'R', MK_CONTROL);
                 },
                 [&] {
                   float r, g, b;
                   r3d::CameraGetBackground(gViewer.camera, &r, &g, &b);
                   resetDone = r == 0 && g == 0 && b == 0;
                   desk::HeadlessKey(mainWindow, 'L', MK_CONTROL);
                 },
                 [] { EXPECT_NE(levelsDialog.dialog, nullptr); }});
  EXPECT_TRUE(momentumOn);
  EXPECT_EQ(dialogs, 1u);
  // An assertion, since the next line indexes the list and must not run on an empty one.
  ASSERT_EQ(helpBoxes, 1u);
  EXPECT_EQ(modalCaptions[0], "Help on Mouse Actions");
  EXPECT_TRUE(resetDone);
}

}  // namespace
}  // namespace shelltest
