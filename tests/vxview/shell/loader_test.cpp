// The scene loader through file drops and File > Open: every row of the failure table with
// real damaged files written by the stream writer, the header checks, the
// chunk loop's order rules, and what a failed load leaves behind.
#include <cmath>

#include "platform/desktop/automation.h"
#include "shell_fixture.h"
#include "scene_files.h"
#include "vxview/shell/commands.h"

namespace shelltest {
namespace {

// The file every table row opens first. Its two views make a kept view list (2) differ from one
// the load has emptied (0) or refilled from the damaged file (1).
std::vector<ChunkWriter> TwoViews() {
  ViewRecord a, b;
  a.name = "First";
  b.name = "Second";
  return Concat({GoodScene(), {View(a), View(b)}});
}

// Opens path through command 102 and its file dialog.
Step OpenThroughDialog(const std::string& path) {
  // The step holds its own copy of the path, because it runs later inside RunViewer, when a
  // temporary such as Path("box.vxs") is gone. The answer is queued before the command, since the
  // dialog that the command opens takes it from there.
  return [path] {
    desk::HeadlessPushFileDialogAnswer(path.c_str());
    Command(CMD_OPEN);
  };
}

struct LoadCase {
  // Becomes the last part of the test's name, so it must be unique among the rows and hold only
  // letters, digits and underscores.
  const char* name;
  // Builds the chunks of the damaged file. When null, nothing is written and the drop names a path
  // that does not exist.
  std::vector<ChunkWriter> (*file)();
  std::vector<std::string> boxes;  // texts in order; "%s" stands for the path
  // Means that the file enters the recent-file list. This is separate from replacesScene:
  // DeviceDependentOtherDepth has success true while the old scene stays.
  bool success;
  int viewsAfter;        // saved views after the load (the previous file had 2)
  bool playbackStopped;  // playDirection reset by the load
  bool replacesScene;    // currentScenePath becomes the new file
};

std::string Expand(std::string text, const std::string& path) {
  // Only the first "%s" is replaced; a text without one, such as kType, comes back unchanged.
  size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, path);
  return text;
}

class LoaderTableTest : public ShellTest, public ::testing::WithParamInterface<LoadCase> {};

// Each row opens a good file, marks the state as playing, drops the damaged file and then compares
// what is left with the row. The state is copied into locals in the last step and checked after
// RunViewer has returned.
TEST_P(LoaderTableTest, FailureTableRow) {
  const LoadCase& c = GetParam();
  std::string previous = Path("previous.vxs");
  std::string damaged = Path("case.vxs");
  ASSERT_TRUE(WriteFile(previous, TwoViews()));
  if (c.file) {
    ASSERT_TRUE(WriteFile(damaged, c.file()));
  }
  // Start values that no row expects, so the comparisons fail if the step that fills them does not
  // run.
  int views = -1, play = -2;
  ButtonLook playLook = ButtonLook::None;
  std::string path, ini;
  bool cameraThere = false, sceneThere = false;
  RunViewer("", {OpenThroughDialog(previous),
                 [&] {
                   // Confirms the starting point. Without two views and the previous path in
                   // place, the "unchanged" results further down would prove nothing.
                   ASSERT_EQ(savedViewCount, 2);
                   ASSERT_EQ(gViewer.currentScenePath, previous);
                   // Drops what opening the previous file recorded, so the boxes counted at the
                   // end belong to the damaged file alone.
                   desk::HeadlessClearRecords();
                   playDirection = 1;  // as if an animation played
                   // Puts the Play button in the Up look, which is what rows with playbackStopped
                   // false expect to find again. A load that stops playback must turn it Off.
                   EnableAnimationButtons(true);
                 },
                 [&] { ASSERT_TRUE(desk::HeadlessDropFiles(mainWindow, {damaged})); },
                 [&] {
                   // Read before the Fit command and the redraw below, so the values show what the
                   // load itself left.
                   views = savedViewCount;
                   play = playDirection;
                   playLook = ButtonLookOf(toolbar.buttons, CMD_PLAY);
                   path = gViewer.currentScenePath;
                   cameraThere = gViewer.camera != nullptr;
                   sceneThere = gViewer.scene != nullptr;
                   // The viewer keeps working: a redraw and a view command.
                   Command(CMD_FIT);
                   desk::InvalidateRect(mainWindow, nullptr, false);
                 }});
  ini = ReadSettingsFile();
  std::vector<std::string> shown;
  for (const auto& box : desk::HeadlessMessageBoxes()) {
    shown.push_back(box.text);
    // Only the icon bits are compared; the other flags of the box are left open.
    EXPECT_EQ(box.flags & MB_ICONMASK, MB_ICONEXCLAMATION) << box.text;
    EXPECT_EQ(box.title, "Korvex - Vistaro Viewer");
  }
  // Fatal on a mismatch, because the loop below indexes c.boxes by the position in shown.
  ASSERT_EQ(shown.size(), c.boxes.size());
  for (size_t i = 0; i < shown.size(); ++i) {
    std::string want = Expand(c.boxes[i], damaged);
    // rfind with position 0 is a "starts with" test. For these texts only the part from "]" on
    // must match, so "[RW err 7] Error reading header type." would satisfy kType.
    if (want.rfind("[RW err ", 0) == 0) {  // the library's code is its own
      EXPECT_EQ(shown[i].rfind("[RW err ", 0), 0u) << shown[i];
      EXPECT_EQ(shown[i].substr(shown[i].find(']')), want.substr(want.find(']'))) << shown[i];
    } else {
      EXPECT_EQ(shown[i], want);
    }
  }
  EXPECT_EQ(views, c.viewsAfter);
  EXPECT_EQ(play, c.playbackStopped ? 0 : 1);
  EXPECT_EQ(playLook, c.playbackStopped ? ButtonLook::Off : ButtonLook::Up);
  // A failed load keeps the previous path even where it has already emptied the view list, as in
  // NoCamera.
  EXPECT_EQ(path, c.replacesScene ? damaged : previous);
  EXPECT_TRUE(cameraThere);
  EXPECT_TRUE(sceneThere);
  // Only a load that succeeds enters the recent-file list.
  EXPECT_EQ(ini.find("=" + damaged) != std::string::npos, c.success) << ini;
}

// The 0 is never compared; the test skips the number between the brackets.
const char* kType = "[RW err 0] Error reading header type.";
const char* kIncompatible = "Attempt to open incompatible file failed: %s.";
const char* kReadError = "An error occurred reading the Vistaro file: %s.";

// The rows follow the progress of a load. A refused header leaves views and playback alone (2,
// false). Once the header is accepted and the load goes on, the old views are gone and playback
// stops, even if the load then fails (0, true). FileCannotBeOpened stands apart: playback stops
// but the views stay.
INSTANTIATE_TEST_SUITE_P(
    Rows, LoaderTableTest,
    ::testing::Values(
        LoadCase{"FileCannotBeOpened", nullptr, {kReadError}, false, 2, true, false},
        LoadCase{"FirstChunkNotText",
                 [] {
                   return std::vector<ChunkWriter>{Camera(), Scene()};
                 },
                 {kType, kIncompatible},
                 false,
                 2,
                 false,
                 false},
        LoadCase{"HeaderEndsEarly",
                 [] {
                   // The file ends after three texts, while the complete header spelled out in
                   // OverlongAndUnterminatedTextsAreCut has seven.
                   return std::vector<ChunkWriter>{Text("a"), Text("2"), Text("b")};
                 },
                 {kType, kIncompatible},
                 false,
                 2,
                 false,
                 false},
        LoadCase{"HeaderTextRunsPastTheFile",
                 [] {
                   // The chunk header announces 64 bytes but only two follow, the digit and its
                   // terminator, so the file ends 62 bytes short.
                   return std::vector<ChunkWriter>{Text("a"), [](r3d::Stream* s) {
                                                     return r3d::StreamWriteChunkHeader(s, r3d::CHUNK_STNG,
                                                                                        64) &&
                                                            r3d::StreamWriteBytes(s, "2", 2);
                                                   }};
                 },
                 {kType, kIncompatible},
                 false,
                 2,
                 false,
                 false},
        LoadCase{"HeaderChunkCut",
                 [] {
                   // Three loose bytes are too few for the type and length that start a chunk.
                   return std::vector<ChunkWriter>{Text("a"), Bytes("\x01\x02\x03")};
                 },
                 {kType, kIncompatible},
                 false,
                 2,
                 false,
                 false},
        LoadCase{"VersionThree",
                 [] {
                   // The header is well formed and only its version is refused, so the library's
                   // type error does not appear and one box is expected instead of two.
                   HeaderTexts h;
                   h.version = "3";
                   return Concat({Header(h), {Camera(), Scene()}});
                 },
                 {kIncompatible},
                 false,
                 2,
                 false,
                 false},
        LoadCase{"DeviceDependentOtherDepth",
                 [] {
                   // The depth in the message is the file's 8 against the display's 24. Views,
                   // playback and path all stay as they were, yet the file still counts as a
                   // success.
                   HeaderTexts h;
                   h.depth = "8";
                   h.dependence = "DEVICEDEPENDENT";
                   return Concat({Header(h), {Camera(), Scene()}});
                 },
                 {"Your configuration is incompatible with imported file pixel depth. Yours is 24, "
                  "expected is 8."},
                 true,
                 2,
                 false,
                 false},
        LoadCase{"OtherDepthAnyDevice",
                 [] {
                   // Here the dependence text keeps its default, and the differing depth brings no
                   // message. The leading blanks and the plus sign must not upset the load either.
                   HeaderTexts h;
                   h.depth = "  +8";
                   return Concat({Header(h), {Camera(), Scene()}});
                 },
                 {},
                 true,
                 0,
                 true,
                 true},
        LoadCase{"NoCamera",
                 [] {
                   return Concat({Header(), {Scene()}});
                 },
                 {kReadError},
                 false,
                 0,
                 true,
                 false},
        LoadCase{"NoScene",
                 [] {
                   return Concat({Header(), {Camera()}});
                 },
                 {kReadError},
                 false,
                 0,
                 true,
                 false},
        LoadCase{"DamagedCameraEndsTheFile",
                 [] {
                   // A good scene follows the damaged camera and must not rescue the load.
                   return Concat({Header(), {Raw(r3d::CHUNK_CAME, "broken!!"), Scene()}});
                 },
                 {kReadError},
                 false,
                 0,
                 true,
                 false},
        LoadCase{"DamagedScene",
                 [] {
                   return Concat({Header(), {Camera(), Raw(r3d::CHUNK_SCEN, std::string(12, '\xff'))}});
                 },
                 {kReadError},
                 false,
                 0,
                 true,
                 false},
        LoadCase{"DamagedPaletteAfterCameraAndScene",
                 [] {
                   // With camera and scene already read, a damaged chunk no longer fails the load
                   // but ends the reading: the valid view behind it is not picked up, hence 0
                   // views and not 1.
                   ViewRecord v;
                   return Concat({GoodScene(), {Raw(r3d::CHUNK_PALL, "short"), View(v)}});
                 },
                 {},
                 true,
                 0,
                 true,
                 true},
        LoadCase{"EmptyViewChunkAfterCameraAndScene",
                 [] {
                   ViewRecord v;
                   return Concat({GoodScene(), {Raw(r3d::CHUNK_VIEW, ""), View(v)}});
                 },
                 {},
                 true,
                 0,
                 true,
                 true},
        LoadCase{
            "ViewWithoutTextSubChunk",
            [] {
              // The first view is kept and the damaged chunk ends the reading, so the third chunk,
              // a valid view, is not counted: 1 view, not 2.
              ViewRecord v;
              return Concat({GoodScene(), {View(v), Raw(r3d::CHUNK_VIEW, std::string(80, 'x')), View(v)}});
            },
            {},
            true,
            1,
            true,
            true},
        LoadCase{"ViewCutShort",
                 [] {
                   // The chunk is closed properly, but only ten bytes follow its two strings. A
                   // view whose name could be read is still dropped when the rest is too short.
                   return Concat({GoodScene(), {[](r3d::Stream* s) {
                                    return r3d::StreamBeginChunk(s, r3d::CHUNK_VIEW) &&
                                           r3d::StreamWriteString(s, "Cut") &&
                                           r3d::StreamWriteString(s, "") &&
                                           r3d::StreamWriteBytes(s, "0123456789", 10) &&
                                           r3d::StreamEndChunk(s);
                                  }}});
                 },
                 {},
                 true,
                 0,
                 true,
                 true},
        LoadCase{"SceneBeforeCamera",
                 [] {
                   // Camera and scene may come in either order.
                   return Concat({Header(), {Scene(), Camera()}});
                 },
                 {},
                 true,
                 0,
                 true,
                 true},
        LoadCase{"OtherChunkBetween",
                 [] {
                   // A chunk of a type the loader has no use for is passed over, and the search
                   // for the scene goes on behind it.
                   return Concat({Header(), {Camera(), Raw(0x41424344, "skip me"), Scene()}});
                 },
                 {},
                 true,
                 0,
                 true,
                 true},
        LoadCase{"EmptyReferenceSection",
                 [] {
                   HeaderTexts h;
                   h.references = {};
                   return Concat({Header(h), {Camera(), Scene()}});
                 },
                 {},
                 true,
                 0,
                 true,
                 true}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

// Texts longer than 255 characters are cut to that length. The "2" and "ENDREFSECTION" chunks are
// written raw, without the terminator that Text would add, and must still be recognised for the
// file to load.
TEST_F(ShellTest, OverlongAndUnterminatedTextsAreCut) {
  std::string longText(300, 'R');
  ViewRecord v;
  v.name = std::string(400, 'N');
  v.description = "Desc";
  std::vector<ChunkWriter> file = {Text(longText),
                                   Raw(r3d::CHUNK_STNG, "2"),
                                   Text("c"),
                                   Text("24"),
                                   Text("x"),
                                   Text(longText),
                                   Raw(r3d::CHUNK_STNG, "ENDREFSECTION"),
                                   Camera(),
                                   Scene(),
                                   View(v)};
  ASSERT_TRUE(WriteFile(Path("long.vxs"), file));
  std::string reference, path, item;
  RunViewer("", {OpenThroughDialog(Path("long.vxs")), [&] {
                   reference = gViewer.sceneReference;
                   path = gViewer.currentScenePath;
                   char text[1024] = "";
                   // Position 0 of the View menu's first submenu holds the entry of the first
                   // saved view. The buffer is far larger than the 265 characters expected, so any
                   // cut seen is the viewer's own.
                   desk::GetMenuString(desk::GetSubMenu(ViewMenu(), 0), 0, text, sizeof text, MF_BYPOSITION);
                   item = text;
                 }});
  EXPECT_TRUE(desk::HeadlessMessageBoxes().empty());
  EXPECT_EQ(path, Path("long.vxs"));
  EXPECT_EQ(reference, std::string(255, 'R'));
  // Of the 400 letters 255 remain: the first keeps its capital and the other 254 are shown in
  // lower case.
  EXPECT_EQ(item, "&0 N" + std::string(254, 'n') + " (Desc)");
}

// The file with boxes is opened first, so the values checked for the empty scene cannot be
// mistaken for ones never set. The two boxes join to (-1, -2, -3) to (4, 4, 4), with sides 5, 6
// and 7: centre x is (-1 + 4) / 2 = 1.5 and the diagonal is the root of 110.
TEST_F(ShellTest, EmptySceneExtent) {
  SceneContents empty;
  empty.boxes.clear();
  ASSERT_TRUE(WriteFile(Path("empty.vxs"), GoodScene(empty)));
  ASSERT_TRUE(WriteFile(Path("box.vxs"),
                        GoodScene(SceneContents{{{{-1, -2, -3}, {1, 2, 3}}, {{0, 0, 0}, {4, 4, 4}}}, {}})));
  RunViewer("", {OpenThroughDialog(Path("box.vxs")),
                 [] {
                   EXPECT_FLOAT_EQ(gViewer.sceneBoxMin[0], -1);
                   EXPECT_FLOAT_EQ(gViewer.sceneBoxMin[2], -3);
                   EXPECT_FLOAT_EQ(gViewer.sceneBoxMax[0], 4);
                   EXPECT_FLOAT_EQ(gViewer.sceneBoxMax[1], 4);
                   EXPECT_FLOAT_EQ(gViewer.sceneCentre[0], 1.5f);
                   EXPECT_FLOAT_EQ(gViewer.sceneCentre[2], 0.5f);
                   EXPECT_FLOAT_EQ(gViewer.sceneDiagonal, float(std::sqrt(25.0 + 36.0 + 49.0)));
                 },
                 OpenThroughDialog(Path("empty.vxs")),
                 [] {
                   // With nothing to enclose, the box stays inverted, its minimum above its
                   // maximum. Code that uses it must not take the minimum to be the smaller value.
                   // The centre still comes out as 0, since the two cancel.
                   for (int i = 0; i < 3; ++i) {
                     EXPECT_FLOAT_EQ(gViewer.sceneBoxMin[i], 1e10f);
                     EXPECT_FLOAT_EQ(gViewer.sceneBoxMax[i], -1e10f);
                     EXPECT_FLOAT_EQ(gViewer.sceneCentre[i], 0.0f);
                   }
                   // Each side is -2e10, and squaring removes the sign: the root of 3 * 4e20 is
                   // about 3.4641e10. The wide tolerance covers the rounded constant and float
                   // precision at this size.
                   EXPECT_NEAR(gViewer.sceneDiagonal, 3.4641e10f, 1e7f);
                 }});
  EXPECT_TRUE(desk::HeadlessMessageBoxes().empty());
}

TEST_F(ShellTest, FileCameraGetsTheSettingBackgroundAndBecomesHome) {
  // Written before RunViewer so that the viewer starts with this colour; blue 255 becomes 1.0 in
  // the camera's colour range.
  WriteSettingsFile("[Options]\nBackgroundColor=0 0 255\n");
  CameraSetup cam;
  cam.position = {1, -40, 2};
  ASSERT_TRUE(WriteFile(Path("scene.vxs"), GoodScene({}, cam)));
  RunViewer("", {OpenThroughDialog(Path("scene.vxs")),
                 [] {
                   float r, g, b;
                   r3d::CameraGetBackground(gViewer.camera, &r, &g, &b);
                   EXPECT_FLOAT_EQ(b, 1.0f);
                   EXPECT_FLOAT_EQ(r, 0.0f);
                   // The home view must carry the colour from the settings as well, not just the
                   // live camera.
                   EXPECT_FLOAT_EQ(gViewer.homeView.background[2], 1.0f);
                   r3d::Vec3 p;
                   r3d::CameraGetPosition(gViewer.camera, &p);
                   EXPECT_FLOAT_EQ(p.y, -40.0f);
                   // Moves the camera away from the file's position first; otherwise the check
                   // after Reset would pass even if Reset did nothing.
                   Command(CMD_VIEW_TOP);
                 },
                 [] { Command(CMD_RESET); },
                 [] {
                   r3d::Vec3 p;
                   r3d::CameraGetPosition(gViewer.camera, &p);
                   // Reset must return to the position stored in the file, (1, -40, 2). The small
                   // tolerance allows for rounding on the way back.
                   EXPECT_NEAR(p.x, 1.0f, 1e-4);
                   EXPECT_NEAR(p.y, -40.0f, 1e-4);
                   EXPECT_NEAR(p.z, 2.0f, 1e-4);
                 }});
}

}  // namespace
}  // namespace shelltest
