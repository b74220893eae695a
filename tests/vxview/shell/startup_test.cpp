// Start-up and the main window: the order ViewerMain brings the viewer up
// in, the single-instance refusal, command-line cases, the client layout and
// minimum size, and the messages that wait for the rendering context.
#include <sys/wait.h>
#include <unistd.h>

#include "platform/desktop/automation.h"
#include "platform/system/clock.h"
#include "shell_fixture.h"
#include "scene_files.h"
#include "vxview/shell/commands.h"
#include "vxview/shell/main_window.h"
#include "vxview/shell/render_context.h"
#include "vxview/shell/settings.h"

namespace shelltest {
namespace {

// Drives the viewer's real entry point on the headless desktop and checks what start-up shows,
// refuses or leaves behind. Steps run inside the message loop and copy what they see into locals,
// and the bulk of the checks read those once the run has ended. Since refused starts also return
// 0, stepsRun is what tells them apart: it stays 0 when the loop was never reached. One test skips
// the entry point and creates the window by hand to reach the state before the rendering context
// opens. The viewer state, settings and injected context fault are globals, so tests that change
// them directly must put them back.
class StartupTest : public ShellTest {};

TEST_F(StartupTest, EmptyCommandLineShowsEmptySceneInSettingsBackground) {
  WriteSettingsFile("[Options]\nBackgroundColor=10 200 30\nObjectMomentum=1\n");
  // Starts as a value other than the expected colour, so the check fails if the step never ran.
  uint32_t middle = 0xFFFFFFFF;
  bool momentumChecked = false;
  char title[256] = "";
  int code =
      RunViewer("", {[&] {
                  // The middle of the client area lies in the viewport band, which starts 26 rows
                  // down and ends 20 rows above the bottom, so the pixel shows the scene
                  // background and not a bar.
                  desk::Rect client = desk::GetClientRect(mainWindow);
                  middle = desk::WindowPixel(mainWindow, client.right / 2, client.bottom / 2);
                  momentumChecked =
                      desk::GetMenuState(desk::GetMenu(mainWindow), CMD_MOMENTUM, MF_BYCOMMAND) & MF_CHECKED;
                  desk::GetWindowText(mainWindow, title, sizeof title);
                }});
  EXPECT_EQ(code, 0);
  EXPECT_EQ(stepsRun, 1u);
  EXPECT_EQ(middle, 0x0AC81Eu);  // 10, 200, 30 as 0x00RRGGBB
  EXPECT_TRUE(momentumChecked);  // settings were read before WM_CREATE
  EXPECT_STREQ(title, "Korvex - Vistaro Viewer");
  EXPECT_STREQ(caption, "Korvex - Vistaro Viewer");
  EXPECT_TRUE(desk::HeadlessMessageBoxes().empty());
}

TEST_F(StartupTest, SplashWaitComesBeforeTheWindow) {
  uint64_t start = sys::ClockTickMs64();
  uint64_t elapsed = 0;
  // Both start as the opposite of what is expected, so a step that never runs cannot pass the
  // checks.
  bool splashLeft = true, shown = false;
  RunViewer("", {[&] {
              elapsed = sys::ClockTickMs64() - start;
              splashLeft = desk::FindWindow("Korvex Splash", nullptr) != nullptr;
              shown = desk::IsWindowVisible(mainWindow);
            }});
  EXPECT_GE(elapsed, 3000u);  // the 3-second splash wait ran before the loop
  // Leaves less than 20 ms on the clock for everything in start-up besides the splash wait.
  EXPECT_LT(elapsed, 3000u + 20u);
  EXPECT_FALSE(splashLeft);  // closed before the message loop runs
  EXPECT_TRUE(shown);
}

TEST_F(StartupTest, ClientBandsAndViewportFollowTheWindow) {
  int vx = -1, vy = -1, vw = -1, vh = -1;
  desk::Rect client;
  int afterX = -1, afterY = -1, afterW = -1, afterH = -1;
  // Zeroed, so a window that ignores the message leaves 0 x 0 and fails the minimum-size checks.
  desk::MinMaxInfo info{};
  RunViewer("", {[&] {
                   client = desk::GetClientRect(mainWindow);
                   r3d::CameraGetViewport(gViewer.camera, &vx, &vy, &vw, &vh);
                   // SendMessage returns only after the window has handled the message, so info is
                   // already filled in here, before the resize.
                   desk::SendMessage(mainWindow, WM_GETMINMAXINFO, 0, reinterpret_cast<intptr_t>(&info));
                   // The new viewport is read in the next step, because the loop runs until idle
                   // between steps and so gets to handle the resize first.
                   desk::HeadlessResizeClient(mainWindow, 500, 300);
                 },
                 [&] { r3d::CameraGetViewport(gViewer.camera, &afterX, &afterY, &afterW, &afterH); }});
  EXPECT_EQ(vx, 0);
  EXPECT_EQ(vy, 26);
  EXPECT_EQ(vw, client.right - client.left);
  // The 46 rows are the 26 above the viewport and 20 below it. After the resize to 500 x 300 that
  // gives 300 - 46 = 254 rows.
  EXPECT_EQ(vh, client.bottom - client.top - 46);
  EXPECT_EQ(afterX, 0);
  EXPECT_EQ(afterY, 26);
  EXPECT_EQ(afterW, 500);
  EXPECT_EQ(afterH, 254);
  EXPECT_EQ(info.minTrackSize.x, 200);
  EXPECT_EQ(info.minTrackSize.y, 210);
}

TEST_F(StartupTest, MinimisedClientKeepsTheLastViewport) {
  int w = -1, h = -1, x, y;
  RunViewer("", {[&] { desk::HeadlessResizeClient(mainWindow, 300, 40); },
                 [&] { r3d::CameraGetViewport(gViewer.camera, &x, &y, &w, &h); },
                 [&] { desk::HeadlessResizeClient(mainWindow, 300, 246); },
                 [&] {
                   int x2, y2, w2, h2;
                   r3d::CameraGetViewport(gViewer.camera, &x2, &y2, &w2, &h2);
                   EXPECT_EQ(w2, 300);
                   // 246 - 46 = 200 rows: the viewport follows the window again as soon as there
                   // is room for it.
                   EXPECT_EQ(h2, 200);
                 }});
  // 40 rows leave no viewport band: the previous viewport stays.
  EXPECT_GT(w, 0);
  EXPECT_GT(h, 0);
  EXPECT_NE(h, 40 - 46);
}

// Minimised, the client area is 0 x 0 (the band would be -46 rows high): the
// viewport, the view window and the last image stay as they were, and
// restoring fits them to the client area again.
TEST_F(StartupTest, MinimisedWindowKeepsViewportAndViewWindow) {
  // Each set of sizes starts with different values, so the equality checks below cannot pass just
  // because a step was skipped.
  int x0, y0, w0 = -1, h0 = -1, x1, y1, w1 = -2, h1 = -2, x2, y2, w2 = -3, h2 = -3;
  float vw0 = 0, vh0 = 0, vw1 = -1, vh1 = -1;
  desk::Rect client{};
  RunViewer("", {[&] {
                   r3d::CameraGetViewport(gViewer.camera, &x0, &y0, &w0, &h0);
                   r3d::CameraGetViewWindow(gViewer.camera, &vw0, &vh0);
                   desk::HeadlessMinimise(mainWindow, true);
                 },
                 [&] {
                   // Checked inside the step because the window is restored at the end of this
                   // same step.
                   EXPECT_TRUE(desk::IsIconic(mainWindow));
                   EXPECT_EQ(desk::GetClientRect(mainWindow).bottom, 0);
                   r3d::CameraGetViewport(gViewer.camera, &x1, &y1, &w1, &h1);
                   r3d::CameraGetViewWindow(gViewer.camera, &vw1, &vh1);
                   desk::HeadlessMinimise(mainWindow, false);
                 },
                 [&] {
                   client = desk::GetClientRect(mainWindow);
                   r3d::CameraGetViewport(gViewer.camera, &x2, &y2, &w2, &h2);
                 }});
  // Without a real viewport to begin with, finding it unchanged would prove nothing.
  EXPECT_GT(h0, 0);
  EXPECT_EQ(w1, w0);
  EXPECT_EQ(h1, h0);
  EXPECT_EQ(y1, 26);
  EXPECT_FLOAT_EQ(vw1, vw0);
  EXPECT_FLOAT_EQ(vh1, vh0);
  EXPECT_EQ(w2, client.right);
  EXPECT_EQ(h2, client.bottom - 46);
}

TEST_F(StartupTest, SecondInstanceIsRefusedWithStringTwenty) {
  // The child reports on ready once it has tried for the lock, then blocks on release, so it holds
  // the lock for the whole of the viewer's run.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  // Forked after SetUp, so the child inherits VX_INSTANCE_LOCK_DIR and competes for the same
  // private lock as the viewer in this process.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char c = desk::SingleInstanceAcquire(VX_INSTANCE_NAME) ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(release[0], &c, 1);
    // _exit skips exit handlers and the rest of the test, so the child never reaches TearDown and
    // cannot remove the directory the parent is still using.
    _exit(0);
  }
  char c = 0;
  // Blocks until the child has answered; otherwise the viewer could start first and take the lock
  // itself.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  uint64_t start = sys::ClockTickMs64();
  int code = RunViewer("", {});
  EXPECT_EQ(sys::ClockTickMs64() - start, 0u);  // refused before the splash wait
  (void)!write(release[1], "x", 1);
  // Must follow the write to release: the child is blocked in its read until then, and waiting
  // first would never end.
  waitpid(child, nullptr, 0);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(stepsRun, 0u);
  ASSERT_EQ(desk::HeadlessMessageBoxes().size(), 1u);
  const auto& box = desk::HeadlessMessageBoxes()[0];
  EXPECT_EQ(box.text,
            "The Korvex - Vistaro (TM) is already running. Only a single Vistaro can run at any one time.");
  EXPECT_EQ(box.title, "");
  // The refusal comes before there is a main window to own the box.
  EXPECT_EQ(box.owner, nullptr);
  EXPECT_EQ(box.flags & MB_ICONMASK, MB_ICONSTOP);
  EXPECT_FALSE(std::filesystem::exists(SettingsPath()));  // nothing written
}

// Command lines and what the viewer shows for them.
struct CommandLineCase {
  // Becomes the suffix of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  // A function rather than a string, because the paths depend on the temporary directory that
  // SetUp makes for each test.
  std::string (*line)(const ShellTest&);
  bool runs;            // the window is shown and the loop runs
  // Compared as a prefix of the last box's text, not searched for anywhere in it.
  const char* boxPart;  // a message box text part, or nullptr for none
  // Read only when runs is true, and compared as a full path in the test's directory.
  const char* loaded;   // the name currentScenePath ends with, or "" for none
};

class CommandLineTest : public ShellTest, public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLineTest, LoadsOnlyTheFirstWordOrEnds) {
  // Both scenes exist in every case, so when TwoNames loads only a.vxs it is not because b.vxs was
  // missing.
  ASSERT_TRUE(WriteFile(Path("a.vxs"), GoodScene()));
  ASSERT_TRUE(WriteFile(Path("b.vxs"), GoodScene()));
  const CommandLineCase& c = GetParam();
  // Called after SetUp, and may itself write the file it names. The string is kept in a local so
  // that its c_str() stays valid throughout the run.
  std::string line = c.line(*this);
  std::string path;
  int code = RunViewer(line.c_str(), {[&] { path = gViewer.currentScenePath; }});
  EXPECT_EQ(code, 0);
  EXPECT_EQ(stepsRun, c.runs ? 1u : 0u);
  if (c.boxPart) {
    // The loader's message comes last (a header error may come before it).
    ASSERT_FALSE(desk::HeadlessMessageBoxes().empty());
    EXPECT_EQ(desk::HeadlessMessageBoxes().back().text.rfind(c.boxPart, 0), 0u)
        << desk::HeadlessMessageBoxes().back().text;
  } else {
    EXPECT_TRUE(desk::HeadlessMessageBoxes().empty());
  }
  if (c.runs) {
    if (c.loaded[0]) {
      EXPECT_EQ(path, Path(c.loaded));
    } else {
      EXPECT_EQ(path, "");
    }
    // The command-line file does not enter the recent-file list.
    EXPECT_EQ(ReadSettingsFile().find(".vxs"), std::string::npos);
  }
}

// The first word ends at the first blank, so LeadingBlank gives an empty name and starts with no
// file. Quotes are not stripped: they count as part of the name, which is why the error text for
// QuotedNameKeepsQuotes goes on with a quote mark.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        CommandLineCase{"Empty", [](const ShellTest&) { return std::string(); }, true, nullptr, ""},
        CommandLineCase{"LeadingBlank", [](const ShellTest& t) { return " " + t.Path("a.vxs"); }, true,
                        nullptr, ""},
        CommandLineCase{"TwoNames",
                        [](const ShellTest& t) { return t.Path("a.vxs") + " " + t.Path("b.vxs"); }, true,
                        nullptr, "a.vxs"},
        CommandLineCase{"MissingFile", [](const ShellTest& t) { return t.Path("missing.vxs"); }, false,
                        "An error occurred reading the Vistaro file: ", ""},
        CommandLineCase{"InvalidFile",
                        [](const ShellTest& t) {
                          // The temporary stream closes at the end of this statement, so the text
                          // is on disk before the viewer opens the file.
                          std::ofstream(t.Path("junk.vxs")) << "not a scene";
                          return t.Path("junk.vxs");
                        },
                        false, "Attempt to open incompatible file failed: ", ""},
        CommandLineCase{"QuotedNameKeepsQuotes",
                        [](const ShellTest& t) { return "\"" + t.Path("a.vxs") + "\""; }, false,
                        "An error occurred reading the Vistaro file: \"", ""},
        // Refused for its pixel depth: counts as success, the empty scene stays.
        CommandLineCase{
            "OtherPixelDepth",
            [](const ShellTest& t) {
              HeaderTexts h;
              h.depth = "8";
              h.dependence = "DEVICEDEPENDENT";
              // EXPECT and not ASSERT, since a fatal assertion returns without a value and this
              // lambda has to return a string.
              EXPECT_TRUE(WriteFile(t.Path("depth.vxs"), Concat({Header(h), {Camera(), Scene()}})));
              return t.Path("depth.vxs");
            },
            true,
            "Your configuration is incompatible with imported file pixel depth. Yours is 24, expected is 8.",
            ""},
        CommandLineCase{"NameLongerThanAPath",
                        [](const ShellTest& t) { return t.Path(std::string(300, 'x') + ".vxs"); }, false,
                        "An error occurred reading the Vistaro file: ", ""}),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) { return info.param.name; });

TEST_F(StartupTest, MessagesBeforeTheContextIsOpenDoNothing) {
  // Clears what an earlier test in the same process may have left, so that contextReady starts out
  // false.
  gViewer = ViewerState{};
  ASSERT_TRUE(RegisterMainWindowClass(desk::GetInstance()));
  // The recent-file slots are allocated before the window and freed after it is destroyed, so they
  // exist for as long as it can receive messages.
  AllocateRecentFiles();
  desk::Window window = CreateMainWindow(desk::GetInstance());
  ASSERT_NE(window, nullptr);
  ASSERT_FALSE(gViewer.contextReady);
  // Exit while not ready is ignored: the window stays.
  EXPECT_EQ(desk::SendMessage(window, WM_COMMAND, desk::MakeWParam(CMD_EXIT, 0), 0), 0);
  EXPECT_EQ(desk::SendMessage(window, WM_SIZE, 0, desk::MakeLParam(300, 300)), 0);
  EXPECT_EQ(desk::SendMessage(window, WM_TIMER, VX_TIMER_ID, 0), 0);
  EXPECT_EQ(desk::SendMessage(window, WM_LBUTTONDOWN, 0, desk::MakeLParam(50, 50)), 0);
  EXPECT_TRUE(desk::IsWindow(window));
  // Still null, so none of the messages above created a camera on its own.
  EXPECT_EQ(gViewer.camera, nullptr);
  // Destroyed directly, because the exit command has just been shown to do nothing in this state.
  desk::DestroyWindow(window);
  FreeRecentFiles();
}

}  // namespace
}  // namespace shelltest

namespace shelltest {
namespace {

// Start-up rows of a rendering context that cannot be opened.
struct ContextCase {
  const char* name;
  ContextFault fault;
  const char* text;
};

class ContextFailureTest : public ShellTest, public ::testing::WithParamInterface<ContextCase> {
 protected:
  // The fault is a global that outlasts the test. Clearing it here works even when an ASSERT ends
  // the test early; left set, it would break the start-up of later tests in this process.
  void TearDown() override {
    contextFault = ContextFault::None;
    ShellTest::TearDown();
  }
};

TEST_P(ContextFailureTest, ShowsItsStringAndEnds) {
  const ContextCase& c = GetParam();
  // A loadable scene on the command line, so the one box expected can only come from the injected
  // fault and not from a bad file.
  ASSERT_TRUE(WriteFile(Path("a.vxs"), GoodScene()));
  WriteSettingsFile("[Options]\nObjectMomentum=1\n");
  contextFault = c.fault;
  // Taken before the run, so the last check can show that a failed start leaves the settings file
  // as it was, byte for byte.
  std::string before = ReadSettingsFile();
  int code = RunViewer(Path("a.vxs").c_str(), {});
  EXPECT_EQ(code, 0);
  EXPECT_EQ(stepsRun, 0u);  // no message loop
  ASSERT_EQ(desk::HeadlessMessageBoxes().size(), 1u);
  const auto& box = desk::HeadlessMessageBoxes()[0];
  EXPECT_EQ(box.text, c.text);
  EXPECT_EQ(box.title, "Korvex - Vistaro Viewer");
  EXPECT_EQ(box.flags & MB_ICONMASK, MB_ICONSTOP);
  EXPECT_NE(box.owner, nullptr);
  // The box recorded its owner while the window existed; by now the handle is stale and only good
  // for asking whether it is still a window.
  EXPECT_FALSE(desk::IsWindow(box.owner));  // the main window was destroyed
  EXPECT_EQ(gViewer.camera, nullptr);
  EXPECT_EQ(gViewer.scene, nullptr);
  EXPECT_FALSE(r3d::LibraryIsOpen());
  EXPECT_EQ(gSettings.recentFiles[0], nullptr);  // slots freed
  EXPECT_EQ(ReadSettingsFile(), before);         // nothing written
}

// One row for each fault the test injects, each with its own full message, so a failure reported
// under the wrong text is caught.
INSTANTIATE_TEST_SUITE_P(
    Rows, ContextFailureTest,
    ::testing::Values(ContextCase{"Library", ContextFault::Library, "Could not open the RenderWare library."},
                      ContextCase{"CameraOutOfMemory", ContextFault::CameraNoMemory,
                                  "Insufficient memory to create the 3D camera."},
                      ContextCase{"Camera", ContextFault::Camera, "Could not create the 3D camera."},
                      ContextCase{"Scene", ContextFault::Scene, "Could not create the 3D scene."}),
    [](const ::testing::TestParamInfo<ContextCase>& info) { return info.param.name; });

}  // namespace
}  // namespace shelltest
