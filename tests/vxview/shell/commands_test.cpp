// Command dispatch: every command id of the menu, accelerators, toolbar and
// run-time items reaches its action, window-area input ends with any
// command, and the check marks are refreshed after every id.
#include <cmath>

#include "platform/desktop/automation.h"
#include "shell_fixture.h"
#include "scene_files.h"
#include "vxview/shell/commands.h"

namespace shelltest {
namespace {

// Every test here drives a real viewer run through a list of steps. The scene file holds one saved
// view besides the good scene, so the saved-view command has something to apply.
class CommandsTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    ViewRecord v;
    v.name = "Saved";
    // The last real, 80, is the camera height that the CMD_SAVED_VIEW_FIRST case reads back as
    // pos.z; changing it here means changing that check too.
    float reals[15] = {0, 0, -1, 0, 1, 0, 3, 3, 0, 0, 1, 400, 0, 0, 80};
    std::copy(reals, reals + 15, v.reals);
    v.words[1] = 0;
    ASSERT_TRUE(WriteFile(Path("scene.vxs"), Concat({GoodScene(), {View(v)}})));
  }
  // The path is captured by value because the step runs after Load has returned. A failed ASSERT
  // leaves only the step's lambda, so later steps still run, without the scene.
  Step Load() {
    std::string path = Path("scene.vxs");
    return [path] { ASSERT_TRUE(desk::HeadlessDropFiles(mainWindow, {path})); };
  }
};

struct CameraSnapshot {
  float w, h;
  int projection;
  r3d::Vec3 at, pos;
};
// Reads the live camera at each call. Inside a check it therefore gives the state after the
// command, while the check's argument holds the state before it.
CameraSnapshot Snap() {
  CameraSnapshot s{};
  r3d::CameraGetViewWindow(gViewer.camera, &s.w, &s.h);
  s.projection = r3d::CameraGetProjection(gViewer.camera);
  r3d::CameraGetLookAt(gViewer.camera, &s.at);
  r3d::CameraGetPosition(gViewer.camera, &s.pos);
  return s;
}

// Each id with what must hold after it (given the camera before it).
struct CommandCase {
  int id;
  std::function<void(const CameraSnapshot& before)> check;
};

// All cases run in one viewer session and the camera, settings and dialogs carry over, so the
// order of the table matters. CMD_WINDOW_AREA must come directly before the second CMD_ZOOM_IN,
// the two CMD_MOMENTUM rows undo each other, and CMD_BACKGROUND counts three captions because the
// mouse help and About rows came first.
TEST_F(CommandsTest, EachIdReachesItsAction) {
  const CommandCase cases[] = {
      {CMD_ZOOM_IN, [](const CameraSnapshot& b) { EXPECT_LT(Snap().w, b.w); }},
      {CMD_ZOOM_OUT, [](const CameraSnapshot& b) { EXPECT_GT(Snap().w, b.w); }},
      {CMD_FIT,
       [](const CameraSnapshot& b) {
         CameraSnapshot s = Snap();
         // Either change is enough, but only the width and pos.y are compared: a fit that merely
         // moved the camera along x or z would fail here.
         EXPECT_TRUE(s.w != b.w || s.pos.y != b.pos.y) << "Fit changed nothing";
       }},
      {CMD_VIEW_TOP, [](const CameraSnapshot&) { EXPECT_NEAR(Snap().at.z, -1.0f, 1e-5); }},
      {CMD_VIEW_BOTTOM, [](const CameraSnapshot&) { EXPECT_NEAR(Snap().at.z, 1.0f, 1e-5); }},
      {CMD_VIEW_FRONT, [](const CameraSnapshot&) { EXPECT_NEAR(Snap().at.y, 1.0f, 1e-5); }},
      {CMD_VIEW_BACK, [](const CameraSnapshot&) { EXPECT_NEAR(Snap().at.y, -1.0f, 1e-5); }},
      {CMD_VIEW_RIGHT, [](const CameraSnapshot&) { EXPECT_NEAR(Snap().at.x, -1.0f, 1e-5); }},
      {CMD_VIEW_LEFT, [](const CameraSnapshot&) { EXPECT_NEAR(Snap().at.x, 1.0f, 1e-5); }},
      {CMD_VIEW_ISO, [](const CameraSnapshot&) { EXPECT_NEAR(Snap().at.x, 0.57735f, 1e-4); }},
      {CMD_VIEW_RISO, [](const CameraSnapshot&) { EXPECT_NEAR(Snap().at.x, -0.57735f, 1e-4); }},
      {CMD_LENS_FISHEYE,
       [](const CameraSnapshot&) {
         CameraSnapshot s = Snap();
         EXPECT_EQ(s.projection, r3d::PROJECTION_PERSPECTIVE);
         // A lens fixes the diagonal of the view window, not its sides, so the check holds for any
         // window shape. For focal length 20 the diagonal is 21.2 / 20 = 1.06.
         EXPECT_NEAR(std::hypot(s.w, s.h), 21.2f / 20.0f, 1e-3);
       }},
      {CMD_LENS_TELESCOPIC,
       [](const CameraSnapshot&) { EXPECT_NEAR(std::hypot(Snap().w, Snap().h), 21.2f / 1000.0f, 1e-4); }},
      {CMD_CAMERA_OFF, [](const CameraSnapshot&) { EXPECT_EQ(Snap().projection, r3d::PROJECTION_PARALLEL); }},
      {CMD_LENS_CUSTOM,
       [](const CameraSnapshot& b) {
         // The row before switched to parallel projection, so this also shows that the custom item
         // does not bring perspective back.
         EXPECT_EQ(Snap().w, b.w);
         EXPECT_EQ(Snap().projection, b.projection);
       }},
      {CMD_CTRL_W, [](const CameraSnapshot& b) { EXPECT_EQ(Snap().w, b.w); }},
      {CMD_SAVED_VIEW_FIRST,
       [](const CameraSnapshot&) {
         EXPECT_EQ(Snap().projection, r3d::PROJECTION_PARALLEL);
         // The projection is already parallel since CMD_CAMERA_OFF, so the height is what proves
         // that the saved view was applied.
         EXPECT_FLOAT_EQ(Snap().pos.z, 80.0f);
       }},
      {CMD_RESET,
       [](const CameraSnapshot&) {
         CameraSnapshot s = Snap();
         EXPECT_EQ(s.projection, r3d::PROJECTION_PERSPECTIVE);
         EXPECT_NEAR(s.pos.y, -30.0f, 1e-4);
       }},
      {CMD_WINDOW_AREA, [](const CameraSnapshot&) { EXPECT_TRUE(windowAreaMode); }},
      {CMD_ZOOM_IN, [](const CameraSnapshot&) { EXPECT_FALSE(windowAreaMode); }},  // any command ends it
      {CMD_PLAY, [](const CameraSnapshot&) { EXPECT_EQ(playDirection, 1); }},
      {CMD_REWIND, [](const CameraSnapshot&) { EXPECT_EQ(playDirection, 1); }},  // no script: unchanged
      {CMD_REVERSE, [](const CameraSnapshot&) { EXPECT_EQ(playDirection, -1); }},
      {CMD_STOP, [](const CameraSnapshot&) { EXPECT_EQ(playDirection, 0); }},
      {CMD_MOMENTUM,
       [](const CameraSnapshot&) {
         EXPECT_EQ(gSettings.objectMomentum, 1);
         EXPECT_TRUE(gSettings.settingsChanged);
         EXPECT_TRUE(desk::GetMenuState(desk::GetMenu(mainWindow), CMD_MOMENTUM, MF_BYCOMMAND) & MF_CHECKED);
       }},
      {CMD_MOMENTUM,
       [](const CameraSnapshot&) {
         EXPECT_EQ(gSettings.objectMomentum, 0);
         // The value is back at 0, where it was before the first toggle, yet the flag stays set:
         // it records that a toggle happened and does not compare values.
         EXPECT_TRUE(gSettings.settingsChanged);
         EXPECT_FALSE(desk::GetMenuState(desk::GetMenu(mainWindow), CMD_MOMENTUM, MF_BYCOMMAND) & MF_CHECKED);
       }},
      {CMD_LEVELS, [](const CameraSnapshot&) { EXPECT_NE(levelsDialog.dialog, nullptr); }},
      {CMD_MOUSE_HELP,
       [](const CameraSnapshot&) { EXPECT_EQ(modalCaptions.back(), "Help on Mouse Actions"); }},
      {CMD_ABOUT, [](const CameraSnapshot&) { EXPECT_EQ(modalCaptions.back(), "About Korvex - Vistaro"); }},
      {CMD_BACKGROUND, [](const CameraSnapshot&) { EXPECT_EQ(modalCaptions.size(), 3u); }},
      {CMD_OPEN,
       [](const CameraSnapshot&) {
         EXPECT_EQ(desk::HeadlessFileDialogs().back().title, "Open Vistaro File");
       }},
      {CMD_RECENT_FIRST, [](const CameraSnapshot&) { EXPECT_EQ(BoxesWith("An error occurred"), 0); }},
      {CMD_OPEN_SCRIPT,
       [](const CameraSnapshot&) {
         EXPECT_EQ(desk::HeadlessFileDialogs().back().title, "Open Vistaro Script");
       }},
      {59999, [](const CameraSnapshot& b) { EXPECT_EQ(Snap().w, b.w); }},
  };
  std::vector<Step> steps = {Load()};
  // One snapshot serves all cases. Each case's first step overwrites it just before its command,
  // and the shared pointer copied into the steps keeps it alive while they run.
  auto before = std::make_shared<CameraSnapshot>();
  for (const CommandCase& c : cases) {
    int id = c.id;
    steps.push_back([before, id] {
      *before = Snap();
      Command(id);
    });
    // The check needs a step of its own: Command only queues the id, and the viewer's loop handles
    // it between the two steps.
    steps.push_back([before, c] {
      SCOPED_TRACE("command " + std::to_string(c.id));
      c.check(*before);
    });
  }
  RunViewer("", steps);
  // Without this, a run that ended early would skip the remaining checks and still pass.
  EXPECT_EQ(stepsRun, steps.size());
}

TEST_F(CommandsTest, EveryLensPresetSetsItsFocalLength) {
  const std::pair<int, double> lenses[] = {{40032, 20}, {40033, 28},  {40034, 35},  {40035, 50},
                                           {40036, 85}, {40037, 200}, {40038, 1000}};
  std::vector<Step> steps = {Load()};
  for (auto [id, focal] : lenses) {
    // The init capture makes a plain copy, since C++17 does not let a lambda capture a structured
    // binding directly.
    steps.push_back([id = id] { Command(id); });
    steps.push_back([id = id, focal = focal] {
      SCOPED_TRACE(id);
      float w, h;
      r3d::CameraGetViewWindow(gViewer.camera, &w, &h);
      // The factor is 1 / 21.2, so this is the same rule as 21.2 / focal: a focal length of 50
      // gives 1 / 2.3585 = 0.424.
      EXPECT_NEAR(std::hypot(w, h), 1.0 / (focal * 0.04716981), 1e-4);
      EXPECT_TRUE(desk::GetMenuState(desk::GetMenu(mainWindow), uint32_t(id), MF_BYCOMMAND) & MF_CHECKED);
    });
  }
  RunViewer("", steps);
  EXPECT_EQ(stepsRun, steps.size());
}

TEST_F(CommandsTest, CtrlWChangesNothingButRefreshesTheMarks) {
  // Each start value is the opposite of what is expected below, and w0 differs from w1, so a step
  // that never ran makes the test fail.
  bool wrongBefore = false, wrongAfter = true, rightAfter = false;
  float w0 = 0, w1 = -1, h;
  RunViewer("", {Load(),
                 [&] {
                   desk::Menu bar = desk::GetMenu(mainWindow);
                   desk::CheckMenuItem(bar, 40036, MF_BYCOMMAND | MF_CHECKED);  // a stale mark
                   wrongBefore = desk::GetMenuState(bar, 40036, MF_BYCOMMAND) & MF_CHECKED;
                   r3d::CameraGetViewWindow(gViewer.camera, &w0, &h);
                   // Sent as a key press, so the accelerator is covered too; the marks are read in
                   // the next step, once the loop has handled it.
                   desk::HeadlessKey(mainWindow, 'W', MK_CONTROL);
                 },
                 [&] {
                   desk::Menu bar = desk::GetMenu(mainWindow);
                   wrongAfter = desk::GetMenuState(bar, 40036, MF_BYCOMMAND) & MF_CHECKED;
                   // The file's camera (view window 0.4 wide at distance 1) is no preset: "Custom" is
                   // never checked, so no lens item or Off carries the mark unless it matches.
                   rightAfter = !(desk::GetMenuState(bar, 40039, MF_BYCOMMAND) & MF_CHECKED);
                   r3d::CameraGetViewWindow(gViewer.camera, &w1, &h);
                 }});
  EXPECT_TRUE(wrongBefore);
  EXPECT_FALSE(wrongAfter);
  EXPECT_TRUE(rightAfter);
  EXPECT_EQ(w0, w1);
}

TEST_F(CommandsTest, ScriptWithoutSceneAsksFirst) {
  // Queued before the run so that the question finds its answer waiting; with No, no file dialog
  // may open.
  desk::HeadlessPushMessageBoxAnswer(IDNO);
  RunViewer("", {[] { Command(CMD_OPEN_SCRIPT); }});
  EXPECT_EQ(BoxesWith("It is necessary to open the Vistaro file before a script can be used."), 1);
  EXPECT_TRUE(desk::HeadlessFileDialogs().empty());
}

TEST_F(CommandsTest, LightsCommandsSpareTheHeadlights) {
  // Two directional lights around a named point light show which lights are spared; the second
  // scene has no directional light at all.
  SceneContents two;
  two.lights = {
      {r3d::LIGHT_DIRECTIONAL, nullptr}, {r3d::LIGHT_POINT, "lamp"}, {r3d::LIGHT_DIRECTIONAL, nullptr}};
  SceneContents none;
  none.lights = {{r3d::LIGHT_POINT, nullptr}, {r3d::LIGHT_AMBIENT, nullptr}};
  ASSERT_TRUE(WriteFile(Path("two.vxs"), GoodScene(two)));
  ASSERT_TRUE(WriteFile(Path("none.vxs"), GoodScene(none)));
  struct Seen {
    std::vector<std::string> names;
    std::vector<int> states;
  };
  // The callback captures nothing so that it can be passed as a function pointer; its results
  // travel through the void argument instead.
  auto collect = [] {
    auto seen = std::make_shared<Seen>();
    r3d::SceneForAllLights(
        gViewer.scene,
        [](r3d::Light* l, void* arg) -> r3d::Light* {
          auto* s = static_cast<Seen*>(arg);
          // A light without a name yields null, which std::string cannot be built from, so it is
          // recorded as an empty string.
          s->names.push_back(r3d::LightGetName(l) ? r3d::LightGetName(l) : "");
          s->states.push_back(r3d::LightGetState(l));
          return l;
        },
        seen.get());
    return seen;
  };
  std::shared_ptr<Seen> twoOff, twoOn, noneOff;
  r3d::Light* headlight = nullptr;
  r3d::Light* lastDirectional = nullptr;
  RunViewer("", {[&] { ASSERT_TRUE(desk::HeadlessDropFiles(mainWindow, {Path("two.vxs")})); },
                 [&] {
                   headlight = gViewer.headlight;
                   r3d::SceneForAllLights(
                       gViewer.scene,
                       [](r3d::Light* l, void* arg) -> r3d::Light* {
                         // Each directional light overwrites the one before, leaving the last one
                         // in the scene's order.
                         if (r3d::LightGetType(l) == r3d::LIGHT_DIRECTIONAL)
                           *static_cast<r3d::Light**>(arg) = l;
                         return l;
                       },
                       &lastDirectional);
                   Command(CMD_LIGHTS_OFF);
                 },
                 [&] {
                   // Collected before the next command is queued, so these are the states that
                   // CMD_LIGHTS_OFF left.
                   twoOff = collect();
                   Command(CMD_LIGHTS_ON);
                 },
                 [&] { twoOn = collect(); },
                 [&] { ASSERT_TRUE(desk::HeadlessDropFiles(mainWindow, {Path("none.vxs")})); },
                 [&] {
                   // Neither a point nor an ambient light is taken as the headlight.
                   EXPECT_EQ(gViewer.headlight, nullptr);
                   Command(CMD_LIGHTS_OFF);
                 },
                 [&] { noneOff = collect(); }});
  ASSERT_NE(headlight, nullptr);
  EXPECT_EQ(headlight, lastDirectional);  // the later one follows the camera
  // A collection whose step never ran is still null, so this must come before the pointers are
  // followed.
  ASSERT_TRUE(twoOff && twoOn && noneOff);
  // Both directional lights were written without a name, so FLASH is given to them by the viewer,
  // and to both, not just to the one that follows the camera.
  EXPECT_EQ(twoOff->names, (std::vector<std::string>{"FLASH", "lamp", "FLASH"}));
  // State 2 is on and 1 is off: only the lamp went out.
  EXPECT_EQ(twoOff->states, (std::vector<int>{2, 1, 2}));
  EXPECT_EQ(twoOn->states, (std::vector<int>{2, 2, 2}));
  // With no FLASH light to spare, every light in the scene goes off.
  EXPECT_EQ(noneOff->states, (std::vector<int>{1, 1}));
}

}  // namespace
}  // namespace shelltest
