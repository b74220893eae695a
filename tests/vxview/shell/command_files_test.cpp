// The viewer started as a Linux program (ViewerMainFiles): the shell has
// split the arguments, so the first file name is opened whole, blanks and
// quotes and all; more names show string 17 and open the first; a file that
// cannot be loaded ends the program with exit code 1 after its message.
#include "platform/desktop/automation.h"
#include "scene_files.h"
#include "shell_fixture.h"

namespace shelltest {
namespace {

struct FilesCase {
  const char* name;
  std::vector<std::string> files;  // names inside the test directory; "" stays empty
  int code;
  bool runs;                       // the window is shown and the loop runs
  std::vector<const char*> boxes;  // the message box texts (their starts), in order
  const char* loaded;              // the file currentScenePath names, "" for none
};

class CommandFilesTest : public ShellTest, public ::testing::WithParamInterface<FilesCase> {};

const char kOneFile[] =
    "The Korvex - Vistaro can load only one file at a time. The first file will be loaded.";
const char kReadError[] = "An error occurred reading the Vistaro file: ";

TEST_P(CommandFilesTest, OpensTheFirstNameWhole) {
  std::filesystem::create_directories(dir / "with blank");
  for (const char* n : {"a.vxs", "b.vxs", "with blank/my part.vxs", "\"quoted\".vxs", "x@y & z.vxs"})
    ASSERT_TRUE(WriteFile(Path(n), GoodScene()));
  const FilesCase& c = GetParam();
  std::vector<std::string> names;
  for (const std::string& f : c.files) names.push_back(f.empty() ? f : Path(f));
  std::string path = "unset";
  int code = RunViewerFiles(names, {[&] { path = gViewer.currentScenePath; }});
  EXPECT_EQ(code, c.code);
  EXPECT_EQ(stepsRun, c.runs ? 1u : 0u);
  const auto& boxes = desk::HeadlessMessageBoxes();
  ASSERT_EQ(boxes.size(), c.boxes.size());
  for (size_t i = 0; i < boxes.size(); ++i)
    EXPECT_EQ(boxes[i].text.rfind(c.boxes[i], 0), 0u) << boxes[i].text;
  if (c.runs) {
    EXPECT_EQ(path, c.loaded[0] ? Path(c.loaded) : std::string());
  }
  // A command-line file does not enter the recent-file list.
  if (c.runs) {
    EXPECT_EQ(ReadSettingsFile().find(".vxs"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandFilesTest,
    ::testing::Values(
        FilesCase{"None", {}, 0, true, {}, ""}, FilesCase{"EmptyName", {""}, 0, true, {}, ""},
        FilesCase{"PathWithBlanks", {"with blank/my part.vxs"}, 0, true, {}, "with blank/my part.vxs"},
        FilesCase{"QuotesAreCharacters", {"\"quoted\".vxs"}, 0, true, {}, "\"quoted\".vxs"},
        FilesCase{"SpecialCharacters", {"x@y & z.vxs"}, 0, true, {}, "x@y & z.vxs"},
        FilesCase{"TwoNames", {"a.vxs", "b.vxs"}, 0, true, {kOneFile}, "a.vxs"},
        FilesCase{"ThreeNamesFirstWithBlank",
                  {"with blank/my part.vxs", "a.vxs", "b.vxs"},
                  0,
                  true,
                  {kOneFile},
                  "with blank/my part.vxs"},
        FilesCase{"Missing", {"missing.vxs"}, 1, false, {kReadError}, ""},
        FilesCase{"MissingFirstOfTwo", {"missing.vxs", "a.vxs"}, 1, false, {kOneFile, kReadError}, ""},
        FilesCase{"NameLongerThanAPath", {std::string(300, 'x') + ".vxs"}, 1, false, {kReadError}, ""}),
    [](const ::testing::TestParamInfo<FilesCase>& info) { return info.param.name; });

// The message of a file that cannot be loaded names it whole and is owned
// by the (still hidden) main window, as the loader shows it.
class CommandFileMessageTest : public ShellTest {};

TEST_F(CommandFileMessageTest, FailedLoadNamesTheWholePath) {
  int code = RunViewerFiles({Path("no such dir/missing file.vxs")});
  EXPECT_EQ(code, 1);
  ASSERT_EQ(desk::HeadlessMessageBoxes().size(), 1u);
  EXPECT_NE(desk::HeadlessMessageBoxes()[0].text.find(Path("no such dir/missing file.vxs")),
            std::string::npos)
      << desk::HeadlessMessageBoxes()[0].text;
}

}  // namespace
}  // namespace shelltest
