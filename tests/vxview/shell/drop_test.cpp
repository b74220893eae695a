// File drops on the main window: one file loads and enters the recent-file
// list; several files show string 17 once and load the first; a file that
// fails to load leaves the list as it was.
#include "platform/desktop/automation.h"
#include "shell_fixture.h"
#include "scene_files.h"

namespace shelltest {
namespace {

struct DropCase {
  const char* name;
  std::vector<std::string> files;  // names under the test directory
  int oneFileBoxes;                // string 17 boxes expected
  bool loads;                      // the first file is good
};

class DropTest : public ShellTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DropTest, LoadsTheFirstFileOnly) {
  const DropCase& c = GetParam();
  ASSERT_TRUE(WriteFile(Path("good1.vxs"), GoodScene()));
  ASSERT_TRUE(WriteFile(Path("good2.vxs"), GoodScene()));
  std::vector<std::string> paths;
  for (const auto& f : c.files) paths.push_back(Path(f));
  // A good scene where a name cut to 259 characters would lead.
  if (paths[0].size() > 259) {
    ASSERT_TRUE(WriteFile(paths[0].substr(0, 259), GoodScene()));
  }
  std::string loaded;
  std::vector<std::string> fileMenu;
  RunViewer("", {[&] { ASSERT_TRUE(desk::HeadlessDropFiles(mainWindow, paths)); },
                 [&] {
                   loaded = gViewer.currentScenePath;
                   fileMenu = MenuItems(FileMenu());
                 }});
  EXPECT_EQ(BoxesWith("can load only one file at a time"), c.oneFileBoxes);
  if (c.oneFileBoxes) {
    const auto& box = desk::HeadlessMessageBoxes()[0];
    EXPECT_EQ(box.text,
              "The Korvex - Vistaro can load only one file at a time. The first file will be loaded.");
    EXPECT_EQ(box.owner, nullptr);
  }
  std::string ini = ReadSettingsFile();
  if (c.loads) {
    EXPECT_EQ(loaded, paths[0]);
    ASSERT_GE(fileMenu.size(), 6u);
    EXPECT_EQ(fileMenu[fileMenu.size() - 2], "600 -");
    EXPECT_EQ(fileMenu.back(), "601 &1 " + paths[0]);
    EXPECT_NE(ini.find("File0=" + paths[0]), std::string::npos) << ini;
    if (paths.size() > 1) {
      EXPECT_EQ(ini.find("File1=" + paths[1]), std::string::npos) << ini;
    }
  } else {
    EXPECT_EQ(loaded, "");
    EXPECT_EQ(BoxesWith("An error occurred reading the Vistaro file: " + paths[0].substr(0, 259)), 1);
    EXPECT_EQ(fileMenu.back(), "104 E&xit");
    EXPECT_NE(ini.find("File0=\n"), std::string::npos) << ini;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DropTest,
    ::testing::Values(DropCase{"OneFile", {"good1.vxs"}, 0, true},
                      DropCase{"ThreeFiles", {"good1.vxs", "good2.vxs", "missing.vxs"}, 1, true},
                      DropCase{"ThreeFilesFirstMissing", {"missing.vxs", "good1.vxs", "good2.vxs"}, 1, false},
                      DropCase{"OneMissingFile", {"missing.vxs"}, 0, false},
                      // A name longer than a path slot is refused, not cut to another name.
                      DropCase{"NameLongerThanAPath", {std::string(300, 'x') + ".vxs"}, 0, false}),
    [](const ::testing::TestParamInfo<DropCase>& info) { return info.param.name; });

}  // namespace
}  // namespace shelltest
