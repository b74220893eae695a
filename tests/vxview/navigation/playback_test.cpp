// Open Script and playback on the running viewer: the dialogs, frames
// applied to the camera and to tagged clumps, looping forward and in
// reverse, stop and resume, rewind, a one-frame script, poses that match
// nothing, and momentum pausing while an animation plays.
#include <fstream>

#include "platform/desktop/automation.h"
#include "tests/vxview/navigation/viewer_fixture.h"

namespace navtest {
namespace {

class Playback : public Viewer {
 protected:
  // A script whose frame i puts the camera at x = 10 * i + 1 (i from 0).
  std::string Script(int frames, const std::string& extra = "") {
    std::string text = "VX-ANI-V0\n";
    for (int i = 0; i < frames; ++i) {
      text += "Frame " + std::to_string(i + 1) + "\nPerspective on\nCamera " + std::to_string(10 * i + 1) +
              " -30 1\nLookAt 0 1 0\nLookUp 0 0 1\nViewPort 0.4 0.3\nClip 1 500\n";
      if (i == frames - 1) text += extra;
    }
    return text;
  }
  void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
  // Opens a script through File > Open Script with the dialog answered.
  void Open(const std::string& text, const char* name = "scene.vxa") {
    std::string path = dir + "/" + name;
    WriteFile(path, text);
    desk::HeadlessPushFileDialogAnswer(path.c_str());
    Command(CMD_OPEN_SCRIPT);
  }
  float X() { return Pos().x; }
  void Tick() { desk::HeadlessAdvanceMs(20); }
  bool AnimationButtonsOn() { return ButtonLookOf(toolbar.buttons, CMD_PLAY) == ButtonLook::Up; }
};

TEST_F(Playback, OpenScriptSuggestsTheSceneNameAndShowsTheFirstFrame) {
  Load(LPart());
  desk::HeadlessClearRecords();
  EXPECT_FALSE(AnimationButtonsOn());
  Open(Script(3));
  ASSERT_EQ(desk::HeadlessFileDialogs().size(), 1u);
  const desk::FileDialogRecord& d = desk::HeadlessFileDialogs()[0];
  EXPECT_EQ(d.title, "Open Vistaro Script");
  EXPECT_EQ(d.initialDir, dir);
  EXPECT_EQ(d.initialFile, "scene.vxa");
  ASSERT_EQ(d.filters.size(), 2u);
  EXPECT_EQ(d.filters[0], "Vistaro Animation Script (*.vxa)");
  EXPECT_EQ(d.filters[1], "*.vxa");
  EXPECT_EQ(d.flags, OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_SHOWHELP);
  ASSERT_NE(scriptHead, nullptr);
  EXPECT_EQ(currentFrame, scriptHead);
  EXPECT_FLOAT_EQ(X(), 1);
  EXPECT_TRUE(AnimationButtonsOn());
  EXPECT_EQ(playDirection, 0);
  EXPECT_TRUE(desk::HeadlessMessageBoxes().empty());
}

TEST_F(Playback, OpenScriptWithoutASceneAsksFirst) {
  desk::HeadlessPushMessageBoxAnswer(IDNO);
  Command(CMD_OPEN_SCRIPT);
  ASSERT_EQ(desk::HeadlessMessageBoxes().size(), 1u);
  const desk::MessageBoxRecord& m = desk::HeadlessMessageBoxes()[0];
  EXPECT_EQ(
      m.text,
      "It is necessary to open the Vistaro file before a script can be used.  Open a Vistaro File now?");
  EXPECT_EQ(m.title, "Korvex - Vistaro Viewer");
  EXPECT_EQ(m.flags, MB_ICONQUESTION | MB_YESNO);
  EXPECT_TRUE(desk::HeadlessFileDialogs().empty());
  // Yes: the scene dialog first (cancelled here), and then nothing more.
  desk::HeadlessPushMessageBoxAnswer(IDYES);
  desk::HeadlessPushFileDialogAnswer(nullptr);
  Command(CMD_OPEN_SCRIPT);
  ASSERT_EQ(desk::HeadlessFileDialogs().size(), 1u);
  EXPECT_EQ(desk::HeadlessFileDialogs()[0].title, "Open Vistaro File");
  EXPECT_EQ(scriptHead, nullptr);
}

TEST_F(Playback, ForwardLoopsReverseLoopsStopResumesRewindRestarts) {
  Load(LPart());
  Open(Script(3));
  Command(CMD_PLAY);
  EXPECT_FLOAT_EQ(X(), 1);  // takes effect at the next tick
  std::vector<float> seen;
  for (int i = 0; i < 5; ++i) {
    Tick();
    seen.push_back(X());
  }
  EXPECT_EQ(seen, (std::vector<float>{1, 11, 21, 1, 11}));
  // Reverse: first the frame that was due next, then backward, looping.
  Command(CMD_REVERSE);
  seen.clear();
  for (int i = 0; i < 5; ++i) {
    Tick();
    seen.push_back(X());
  }
  EXPECT_EQ(seen, (std::vector<float>{21, 11, 1, 21, 11}));
  // Stop holds; Play continues after the last frame shown.
  Command(CMD_STOP);
  Tick();
  Tick();
  EXPECT_FLOAT_EQ(X(), 11);
  Command(CMD_PLAY);
  Tick();
  EXPECT_FLOAT_EQ(X(), 1);
  // Rewind shows the first frame and stops; Play shows it again first.
  Tick();
  Command(CMD_REWIND);
  EXPECT_EQ(playDirection, 0);
  EXPECT_FLOAT_EQ(X(), 1);
  Command(CMD_PLAY);
  Tick();
  EXPECT_FLOAT_EQ(X(), 1);
  Tick();
  EXPECT_FLOAT_EQ(X(), 11);
}

TEST_F(Playback, OneFrameScriptIsAStillImage) {
  Load(LPart());
  Open(Script(1));
  Command(CMD_PLAY);
  for (int i = 0; i < 3; ++i) {
    r3d::CameraSetPosition(cam(), {99, 0, 0});  // any change is undone by the next tick
    Tick();
    EXPECT_FLOAT_EQ(X(), 1);
  }
  Command(CMD_REVERSE);
  Tick();
  EXPECT_FLOAT_EQ(X(), 1);
}

TEST_F(Playback, RewindWithoutAScriptChangesNothing) {
  Load(LPart());
  Command(CMD_PLAY);
  r3d::Vec3 p = Pos();
  Command(CMD_REWIND);
  EXPECT_EQ(playDirection, 1);  // the direction stays
  EXPECT_EQ(Pos().x, p.x);
  Tick();
  EXPECT_EQ(Pos().x, p.x);
}

TEST_F(Playback, FrameSetsTheWholeCameraAndMatchesTheViewShape) {
  Load(LPart());
  Open(
      "VX-ANI-V0\nFrame 1\nCamera 1 2 3\nLookAt 1 0 0\nLookUp 0 0 1\nViewPort 0 0\n"
      "Offset 0.25 -0.5\nClip 2 40\n");
  EXPECT_EQ(r3d::CameraGetProjection(cam()), r3d::PROJECTION_PARALLEL);  // no "Perspective On"
  r3d::Vec3 p = Pos(), a = At();
  EXPECT_FLOAT_EQ(p.y, 2);
  EXPECT_FLOAT_EQ(p.z, 3);
  EXPECT_NEAR(a.x, 1, 1e-6);
  float w, h, ox, oy;
  ViewWindow(w, h);
  int vx, vy, vw, vh;
  Viewport(vx, vy, vw, vh);
  // (0, 0) floored to 1e-10 in both, then widened to the view's shape.
  double aspect = double(vh) / vw;
  if (aspect < 1) {
    EXPECT_NEAR(w, 1e-10 / aspect, 1e-14);
    EXPECT_NEAR(h, 1e-10, 1e-14);
  } else {
    EXPECT_NEAR(w, 1e-10, 1e-14);
    EXPECT_NEAR(h, 1e-10 * aspect, 1e-14);
  }
  r3d::CameraGetViewOffset(cam(), &ox, &oy);
  EXPECT_FLOAT_EQ(ox, 0.25f);
  EXPECT_FLOAT_EQ(oy, -0.5f);
  EXPECT_FLOAT_EQ(r3d::CameraGetNearClip(cam()), 2);
  EXPECT_FLOAT_EQ(r3d::CameraGetFarClip(cam()), 40);
}

TEST_F(Playback, PosesMoveTaggedPartsAndIgnoreTagsThatMatchNothing) {
  // Clump tagged 1 with a part tagged 101; clump 2 with part 102.
  std::vector<Box> boxes = LPart();
  boxes.push_back({{5, 5, 0}, {6, 6, 1}, {0, 1, 0}, 2});
  Load(boxes);
  auto partX = [&](int sceneTag, int partTag) {
    struct Arg {
      int s, p;
      float x;
      bool found;
    } arg{sceneTag, partTag, 0, false};
    r3d::SceneForAllClumps(
        gViewer.scene,
        [](r3d::Clump* c, void* v) -> r3d::Clump* {
          Arg* a = static_cast<Arg*>(v);
          if (r3d::ClumpGetTag(c) == a->p && r3d::ClumpGetParent(c) &&
              r3d::ClumpGetTag(r3d::ClumpGetParent(c)) == a->s) {
            r3d::Matrix* m = r3d::MatrixCreate();
            r3d::ClumpGetTransform(c, m);
            a->x = r3d::MatrixGetElement(m, 3, 0);
            a->found = true;
            r3d::MatrixDestroy(m);
          }
          return c;
        },
        &arg);
    EXPECT_TRUE(arg.found);
    return arg.x;
  };
  Open(Script(1,
              "Clump 2 102\n1 0 0 5\n0 1 0 0\n0 0 1 0\n"
              "Clump 9 102\n1 0 0 7\n0 1 0 0\n0 0 1 0\n"
              "Clump 1 555\n1 0 0 7\n0 1 0 0\n0 0 1 0\n"));
  EXPECT_FLOAT_EQ(partX(2, 102), 5);  // translation in row 3 of the library's matrix
  EXPECT_FLOAT_EQ(partX(1, 101), 0);  // untouched
  // The pose replaces the transform, it does not add to it.
  Command(CMD_REWIND);
  EXPECT_FLOAT_EQ(partX(2, 102), 5);
  // The rotation part: row i of the pose is column i of the library matrix.
  Open(Script(1, "Clump 2 102\n0 -1 0 1\n1 0 0 2\n0 0 1 3\n"));
  r3d::Vec3 moved{0, 0, 0};
  r3d::SceneForAllClumps(
      gViewer.scene,
      [](r3d::Clump* c, void* v) -> r3d::Clump* {
        if (r3d::ClumpGetTag(c) == 102) {
          r3d::Matrix* m = r3d::MatrixCreate();
          r3d::ClumpGetTransform(c, m);
          *static_cast<r3d::Vec3*>(v) = r3d::MatrixTransformPoint(m, {1, 0, 0});
          r3d::MatrixDestroy(m);
        }
        return c;
      },
      &moved);
  // x' = (0*1 - 1*0 + 1, 1*1 + 0 + 2, 0 + 3) = (1, 3, 3)
  EXPECT_FLOAT_EQ(moved.x, 1);
  EXPECT_FLOAT_EQ(moved.y, 3);
  EXPECT_FLOAT_EQ(moved.z, 3);
}

TEST_F(Playback, MomentumPausesWhilePlayingAndResumesFromTheFrame) {
  Load(LPart());
  gSettings.objectMomentum = 1;
  Open(Script(1));
  Down(200, 200);
  Move(215, 200);
  Up(215, 200);
  ASSERT_TRUE(momentumActive);
  Command(CMD_PLAY);
  for (int i = 0; i < 3; ++i) {
    Tick();
    EXPECT_NEAR(At().y, 1, 1e-6);  // the frame's look-at every tick
  }
  Command(CMD_STOP);
  Tick();
  EXPECT_LT(At().y, 0.9999);  // the spin goes on from the frame's camera
}

TEST_F(Playback, AFailedOpenLeavesNoScriptAndTicksServeMomentumOnly) {
  Load(LPart());
  Open(Script(2));
  ASSERT_NE(scriptHead, nullptr);
  Command(CMD_PLAY);
  Open("VX-ANI-V0\nCamera 1 2 3\n", "empty.vxa");  // no Frame line
  EXPECT_EQ(scriptHead, nullptr);
  EXPECT_EQ(currentFrame, nullptr);
  EXPECT_TRUE(AnimationButtonsOn());  // buttons keep their state
  EXPECT_EQ(playDirection, 1);
  r3d::Vec3 p = Pos();
  Tick();
  EXPECT_EQ(Pos().x, p.x);
  // A scene load discards any script and stops playback.
  Open(Script(2));
  Load(LPart());
  EXPECT_EQ(scriptHead, nullptr);
  EXPECT_EQ(playDirection, 0);
  EXPECT_FALSE(AnimationButtonsOn());
}

}  // namespace
}  // namespace navtest
