// Closing the main window: the settings prompt (string 19) only when a
// setting changed, Yes writing the options and the recent files, No only the
// recent files, checked in the settings file on disk.
#include "platform/desktop/automation.h"
#include "shell_fixture.h"
#include "scene_files.h"
#include "vxview/shell/commands.h"

namespace shelltest {
namespace {

struct CloseCase {
  const char* name;
  int momentumToggles;  // Ctrl+M presses before closing
  int answer;           // answer to string 19 (0: no question expected)
  const char* expectMomentum;
};

class CloseTest : public ShellTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, WritesOptionsOnlyWhenChangedAndConfirmed) {
  const CloseCase& c = GetParam();
  WriteSettingsFile("[Options]\nObjectMomentum=5\nBackgroundColor=1 2 3\n[Files]\nFile0=/x/one.vxs\n");
  if (c.answer) desk::HeadlessPushMessageBoxAnswer(c.answer);
  std::vector<Step> steps;
  for (int i = 0; i < c.momentumToggles; ++i)
    steps.push_back([] { desk::HeadlessKey(mainWindow, 'M', MK_CONTROL); });
  int code = RunViewer("", steps);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(BoxesWith("Save the new Viewer settings?"), c.answer ? 1 : 0);
  if (c.answer) {
    const auto& box = desk::HeadlessMessageBoxes().back();
    EXPECT_EQ(box.flags & MB_TYPEMASK, MB_YESNO);
    EXPECT_EQ(box.flags & MB_ICONMASK, MB_ICONQUESTION);
    EXPECT_EQ(box.title, "Korvex - Vistaro Viewer");
    EXPECT_NE(box.owner, nullptr);
  }
  std::string ini = ReadSettingsFile();
  EXPECT_NE(ini.find(std::string("ObjectMomentum=") + c.expectMomentum), std::string::npos) << ini;
  // The recent-file list is written on every close, empty slots included.
  EXPECT_NE(ini.find("File0=/x/one.vxs"), std::string::npos) << ini;
  EXPECT_NE(ini.find("File9="), std::string::npos) << ini;
  if (c.answer == IDYES) {
    EXPECT_NE(ini.find("BackgroundColor=1 2 3"), std::string::npos) << ini;
    EXPECT_NE(ini.find("WalkThruMap=1"), std::string::npos) << ini;
  } else {
    EXPECT_EQ(ini.find("WalkThruMap"), std::string::npos) << ini;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CloseTest,
                         ::testing::Values(CloseCase{"Unchanged", 0, 0, "5"},
                                           CloseCase{"ToggledAnsweredNo", 1, IDNO, "5"},
                                           CloseCase{"ToggledAnsweredYes", 1, IDYES, "0"},
                                           CloseCase{"ToggledTwiceAnsweredYes", 2, IDYES, "1"}),
                         [](const ::testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

TEST_F(ShellTest, ExitCommandTakesTheClosePath) {
  desk::HeadlessPushMessageBoxAnswer(IDNO);
  bool loopEnded = true;
  int code = RunViewer("", {[] { desk::HeadlessKey(mainWindow, 'M', MK_CONTROL); }, [] { Command(CMD_EXIT); },
                            [&] { loopEnded = false; }});
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(loopEnded);  // the step after Exit never ran
  EXPECT_EQ(BoxesWith("Save the new Viewer settings?"), 1);
  EXPECT_NE(ReadSettingsFile().find("File0="), std::string::npos);
}

TEST_F(ShellTest, BackgroundColourWrittenAsBytes) {
  WriteSettingsFile("[Options]\nBackgroundColor=300 -1 7\n");
  uint32_t packed = 0;
  desk::HeadlessPushMessageBoxAnswer(IDYES);
  RunViewer("", {[&] {
              packed = gSettings.backgroundColour;
              desk::HeadlessKey(mainWindow, 'M', MK_CONTROL);
            }});
  EXPECT_EQ(packed, 0x0207FF2Cu);  // red 300 & 255 = 44, green -1 & 255 = 255, blue 7
  EXPECT_NE(ReadSettingsFile().find("BackgroundColor=44 255 7"), std::string::npos) << ReadSettingsFile();
}

}  // namespace
}  // namespace shelltest
