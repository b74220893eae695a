// Settings and recent files: reading "vxview.ini" (defaults, cut colour
// bytes, the first empty File key ending the list), the recent-file list
// and its File menu entries, File > Open with its dialog, and recent-file
// commands that never reorder the list.
#include "platform/desktop/automation.h"
#include "shell_fixture.h"
#include "scene_files.h"
#include "vxview/shell/commands.h"

namespace shelltest {
namespace {

class RecentFilesTest : public ShellTest {};

Step Open(const std::string& path) {
  return [path] {
    desk::HeadlessPushFileDialogAnswer(path.c_str());
    Command(CMD_OPEN);
  };
}

TEST_F(RecentFilesTest, SettingsValuesAsRead) {
  struct Case {
    const char* ini;
    uint32_t colour;
    int momentum;
    int walk;
    int count;
  };
  const Case cases[] = {
      {"", 0x02000000u, 0, 1, 0},
      {"[Options]\nBackgroundColor=300 0 0\n", 0x0200002Cu, 0, 1, 0},
      {"[Options]\nBackgroundColor=12 34\nObjectMomentum=  -3\nWalkThruMap=0\n", 0x02000000u, -3, 0, 0},
      {"[options]\nbackgroundcolor=1 2 3\n[Files]\nFile0=\nFile1=/a.vxs\n", 0x02030201u, 0, 1, 0},
      {"[Files]\nFile0=/a.vxs\nFile1=/b.vxs\nFile3=/d.vxs\n", 0x02000000u, 0, 1, 2},
  };
  for (const Case& c : cases) {
    WriteSettingsFile(c.ini);
    uint32_t colour = 0;
    int momentum = 0, walk = 0, count = -1;
    RunViewer("", {[&] {
                colour = gSettings.backgroundColour;
                momentum = gSettings.objectMomentum;
                walk = gSettings.walkThruMap;
                count = gSettings.recentFileCount;
              }});
    EXPECT_EQ(colour, c.colour) << c.ini;
    EXPECT_EQ(momentum, c.momentum) << c.ini;
    EXPECT_EQ(walk, c.walk) << c.ini;
    EXPECT_EQ(count, c.count) << c.ini;
  }
  // The last case: the list ended at File2, so File3 is written empty.
  std::string ini = ReadSettingsFile();
  EXPECT_NE(ini.find("File1=/b.vxs"), std::string::npos) << ini;
  EXPECT_NE(ini.find("File3=\n"), std::string::npos) << ini;
}

TEST_F(RecentFilesTest, FirstEmptyKeyEmptiesTheList) {
  WriteSettingsFile("[Files]\nFile0=\nFile1=/kept/nowhere.vxs\n");
  std::vector<std::string> menu;
  RunViewer("", {[&] { menu = MenuItems(FileMenu()); }});
  EXPECT_EQ(menu.back(), "104 E&xit");
  EXPECT_NE(ReadSettingsFile().find("File1=\n"), std::string::npos) << ReadSettingsFile();
}

// A quoted path in the settings file names the file without its quotes: the
// recent-file entry opens the scene and the menu shows the bare path.
TEST_F(RecentFilesTest, QuotedPathsNameTheFileWithoutQuotes) {
  ASSERT_TRUE(WriteFile(Path("with blank.vxs"), GoodScene()));
  ASSERT_TRUE(WriteFile(Path("single.vxs"), GoodScene()));
  WriteSettingsFile("[Files]\nFile0=\"" + Path("with blank.vxs") + "\"\nFile1='" + Path("single.vxs") +
                    "'\n");
  std::vector<std::string> menu;
  std::string slot0, slot1, opened;
  RunViewer("", {[&] {
                   menu = MenuItems(FileMenu());
                   slot0 = gSettings.recentFiles[0];
                   slot1 = gSettings.recentFiles[1];
                   Command(CMD_RECENT_FIRST);
                 },
                 [&] { opened = gViewer.currentScenePath; }});
  EXPECT_EQ(slot0, Path("with blank.vxs"));
  EXPECT_EQ(slot1, Path("single.vxs"));
  ASSERT_GE(menu.size(), 2u);
  EXPECT_EQ(menu[menu.size() - 2], "601 &1 " + Path("with blank.vxs"));
  EXPECT_EQ(opened, Path("with blank.vxs"));
  EXPECT_EQ(BoxesWith("An error occurred"), 0);
}

TEST_F(RecentFilesTest, OpenDialogAndTheListOrder) {
  std::vector<std::string> names;
  for (int i = 0; i < 11; ++i) {
    names.push_back(Path("s" + std::to_string(i) + ".vxs"));
    ASSERT_TRUE(WriteFile(names.back(), GoodScene()));
  }
  std::string upper = Path("S0.vxs");
  ASSERT_TRUE(WriteFile(upper, GoodScene()));
  std::vector<Step> steps;
  for (int i = 0; i < 3; ++i) steps.push_back(Open(names[i]));
  std::vector<std::string> menuAfterThree;
  steps.push_back([&] { menuAfterThree = MenuItems(FileMenu()); });
  steps.push_back(Open(names[0]));  // already listed: keeps its place
  steps.push_back([&] {
    EXPECT_STREQ(gSettings.recentFiles[0], names[2].c_str());
    EXPECT_STREQ(gSettings.recentFiles[2], names[0].c_str());
  });
  steps.push_back(Open(upper));  // other letter case: a new entry
  steps.push_back([&] {
    EXPECT_EQ(gSettings.recentFileCount, 4);
    EXPECT_STREQ(gSettings.recentFiles[0], upper.c_str());
  });
  for (int i = 3; i < 11; ++i) steps.push_back(Open(names[i]));
  std::vector<std::string> menuFull;
  steps.push_back([&] { menuFull = MenuItems(FileMenu()); });
  steps.push_back([] { Command(CMD_RECENT_FIRST + 9); });  // the oldest: loads, never moves
  std::string loaded;
  std::vector<std::string> menuAfterRecent;
  steps.push_back([&] {
    loaded = gViewer.currentScenePath;
    menuAfterRecent = MenuItems(FileMenu());
  });
  RunViewer("", steps);

  // File menu: Open, Open Script, Save Image, separator, Exit, then the list.
  ASSERT_EQ(menuAfterThree.size(), 9u);
  EXPECT_EQ(menuAfterThree[4], "104 E&xit");
  EXPECT_EQ(menuAfterThree[5], "600 -");
  EXPECT_EQ(menuAfterThree[6], "601 &1 " + names[2]);
  EXPECT_EQ(menuAfterThree[8], "603 &3 " + names[0]);
  // Twelve different files: ten entries, the two oldest pushed out.
  ASSERT_EQ(menuFull.size(), 16u);
  EXPECT_EQ(menuFull[6], "601 &1 " + names[10]);
  EXPECT_EQ(menuFull[14], "609 &9 " + upper);
  EXPECT_EQ(menuFull[15], "610 &10 " + names[2]);
  EXPECT_EQ(loaded, names[2]);
  EXPECT_EQ(menuAfterRecent, menuFull);
  std::string ini = ReadSettingsFile();
  EXPECT_NE(ini.find("File0=" + names[10]), std::string::npos) << ini;
  EXPECT_NE(ini.find("File9=" + names[2]), std::string::npos) << ini;
  EXPECT_EQ(ini.find("=" + names[1] + "\n"), std::string::npos) << ini;  // pushed out
  EXPECT_EQ(ini.find("=" + names[0] + "\n"), std::string::npos) << ini;

  // The dialog: title, filter and the start in the most recent file's folder.
  const auto& dialogs = desk::HeadlessFileDialogs();
  ASSERT_GE(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[0].title, "Open Vistaro File");
  // the scene filter first and chosen, then the importable formats
  ASSERT_EQ(dialogs[0].filters.size(), 10u);
  EXPECT_EQ(dialogs[0].filters[0], "Vistaro File (*.vxs)");
  EXPECT_EQ(dialogs[0].filters[1], "*.vxs");
  EXPECT_EQ(dialogs[0].filters[2], "All supported");
  EXPECT_EQ(dialogs[0].filters[4], "Meshes");
  EXPECT_EQ(dialogs[0].filters[6], "CAD (STEP, IGES, BREP)");
  EXPECT_EQ(dialogs[0].filters[7], "*.step;*.stp;*.iges;*.igs;*.brep;*.brp;*.STEP;*.STP;*.IGES;*.IGS");
  EXPECT_EQ(dialogs[0].filters[8], "All files");
  EXPECT_EQ(dialogs[0].filters[9], "*");
  for (const char* pattern : {"*.obj", "*.stl", "*.ply", "*.gltf", "*.glb", "*.3ds", "*.dae", "*.off"})
    EXPECT_NE((";" + dialogs[0].filters[5] + ";").find(std::string(";") + pattern + ";"), std::string::npos)
        << pattern;
  EXPECT_EQ(dialogs[0].filters[3], "*.vxs;" + dialogs[0].filters[5] + ";" + dialogs[0].filters[7]);
  EXPECT_EQ(dialogs[0].filterIndex, 1);
  EXPECT_EQ(dialogs[0].flags, OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_SHOWHELP);
  EXPECT_EQ(dialogs[0].initialFile, "");
  EXPECT_EQ(dialogs[1].initialDir, dir.string());
  EXPECT_EQ(dialogs[1].initialFile, "s0.vxs");
}

TEST_F(RecentFilesTest, CancelAndFailedLoadsLeaveTheListAlone) {
  ASSERT_TRUE(WriteFile(Path("good.vxs"), GoodScene()));
  std::ofstream(Path("bad.vxs")) << "garbage";
  HeaderTexts depth;
  depth.depth = "8";
  depth.dependence = "DEVICEDEPENDENT";
  ASSERT_TRUE(WriteFile(Path("depth.vxs"), Concat({Header(depth), {Camera(), Scene()}})));
  RunViewer("", {Open(Path("good.vxs")), [] { Command(CMD_OPEN); },  // no answer: the dialog is cancelled
                 Open(Path("bad.vxs")),
                 [] {
                   EXPECT_EQ(gSettings.recentFileCount, 1);
                   std::ofstream(gSettings.recentFiles[0]) << "now broken";
                   Command(CMD_RECENT_FIRST);  // the listed file no longer loads
                 },
                 [] { EXPECT_EQ(gSettings.recentFileCount, 1); }, Open(Path("depth.vxs"))});
  // A file accepted despite the depth message enters the list.
  std::string ini = ReadSettingsFile();
  EXPECT_NE(ini.find("File0=" + Path("depth.vxs")), std::string::npos) << ini;
  EXPECT_NE(ini.find("File1=" + Path("good.vxs")), std::string::npos) << ini;
  EXPECT_EQ(ini.find("bad.vxs"), std::string::npos) << ini;
  EXPECT_EQ(BoxesWith("Your configuration is incompatible"), 1);
}

}  // namespace
}  // namespace shelltest
