// Anti-aliased resting frames: a view drawn with one sample is drawn once
// more with 16 once it has rested for 100 ms, whose edge pixels take colours
// between the two sides while every other pixel stays as it was, and it is
// not drawn again while nothing changes; while momentum turns the scene, a
// drag is held, the window-area zoom's band is drawn or a script plays, frames stay at
// one sample; input arriving while the resting frame draws abandons it; with
// the rest samples at 1 there are no resting frames.
#include <fstream>
#include <string>

#include "tests/vxview/navigation/viewer_fixture.h"

namespace navtest {
namespace {

class RestFrame : public Viewer {
 protected:
  // The 3D band of the main window as on screen.
  std::vector<uint32_t> Band() {
    int vx, vy, w, h;
    Viewport(vx, vy, w, h);
    std::vector<uint32_t> px;
    for (int y = vy; y < vy + h; ++y)
      for (int x = vx; x < vx + w; ++x) px.push_back(desk::WindowPixel(window, x, y));
    return px;
  }
  // The current view drawn into the camera with samples a pixel (not shown).
  std::vector<uint32_t> Drawn(int samples) {
    EXPECT_TRUE(r3d::CameraSetSamples(cam(), samples));
    r3d::CameraBeginUpdate(cam());
    r3d::CameraClear(cam());
    EXPECT_TRUE(r3d::SceneRender(gViewer.scene));
    r3d::CameraEndUpdate(cam());
    r3d::CameraSetSamples(cam(), 1);
    int vx, vy, w, h, stride = 0;
    Viewport(vx, vy, w, h);
    const uint32_t* p = r3d::CameraPixels(cam(), &stride);
    std::vector<uint32_t> px;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) px.push_back(p[size_t(y) * stride + x]);
    return px;
  }
  long Resting() { return ShownFrameCounts().resting; }
  // Pixels of aa that differ from one: each must lie at an edge of one (a
  // pixel whose eight neighbours are not all its colour) and take a colour
  // within the range of that neighbourhood. Gives how many differ.
  int EdgeDifferences(const std::vector<uint32_t>& one, const std::vector<uint32_t>& aa) {
    int vx, vy, w, h;
    Viewport(vx, vy, w, h);
    EXPECT_EQ(one.size(), aa.size());
    int differ = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint32_t p = aa[size_t(y) * w + x], q = one[size_t(y) * w + x];
        if (p == q) continue;
        ++differ;
        bool edge = false;
        int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
            uint32_t n = one[size_t(ny) * w + nx];
            edge = edge || n != q;
            for (int c = 0; c < 3; ++c) {
              lo[c] = std::min(lo[c], int(n >> (8 * c) & 255));
              hi[c] = std::max(hi[c], int(n >> (8 * c) & 255));
            }
          }
        EXPECT_TRUE(edge) << "pixel " << x << "," << y << " changed away from any edge";
        for (int c = 0; c < 3; ++c) {
          EXPECT_GE(int(p >> (8 * c) & 255), lo[c]) << x << "," << y;
          EXPECT_LE(int(p >> (8 * c) & 255), hi[c]) << x << "," << y;
        }
        if (!edge) return differ;  // one report is enough
      }
    return differ;
  }
};

TEST_F(RestFrame, ViewAtRestIsDrawnOnceMoreAntiAliasedAndNotAgain) {
  Load(LPart());
  Command(CMD_VIEW_ISO);
  const std::vector<uint32_t> moving = Band();
  EXPECT_TRUE(moving == Drawn(1));
  const long before = Resting();
  desk::HeadlessAdvanceMs(kRestFrameAfterMs - 20);
  EXPECT_EQ(Resting(), before);
  EXPECT_TRUE(Band() == moving) << "anti-aliased before the view rested";
  desk::HeadlessAdvanceMs(40);
  EXPECT_EQ(Resting(), before + 1);
  const std::vector<uint32_t> rest = Band();
  EXPECT_TRUE(rest == Drawn(16));
  EXPECT_GT(EdgeDifferences(moving, rest), 100);  // the part's outline and its face edges
  // Nothing changes: no frame is drawn again, and a paint shows the same.
  const long movingFrames = ShownFrameCounts().moving;
  desk::HeadlessAdvanceMs(2000);
  EXPECT_EQ(Resting(), before + 1);
  EXPECT_EQ(ShownFrameCounts().moving, movingFrames);
  desk::InvalidateRect(window, nullptr, false);
  desk::UpdateWindow(window);
  EXPECT_TRUE(Band() == rest);
  // A change draws one sample and rests again.
  Command(CMD_VIEW_FRONT);
  EXPECT_TRUE(Band() == Drawn(1));
  desk::HeadlessAdvanceMs(kRestFrameAfterMs + 20);
  EXPECT_EQ(Resting(), before + 2);
  EXPECT_TRUE(Band() == Drawn(16));
}

// Each case starts something that keeps the view from resting, holds it for
// 300 ms of timer ticks (every frame then one sample, no resting frame),
// ends it, and the view rests 100 ms later.
TEST_F(RestFrame, MovingViewsAreDrawnWithOneSample) {
  Load(LPart());
  Command(CMD_VIEW_ISO);
  int vx, vy, vw, vh;
  Viewport(vx, vy, vw, vh);
  const int cy = vy + vh / 2;
  std::string script = dir + "/scene.vxa";
  {
    std::ofstream out(script);
    out << "VX-ANI-V0\n";
    for (int i = 0; i < 30; ++i)
      out << "Frame " << i + 1 << "\nPerspective on\nCamera " << 0.2 * i + 1
          << " -30 1\nLookAt 0 1 0\nLookUp 0 0 1\nViewPort 0.4 0.3\nClip 1 500\n";
  }
  struct Case {
    const char* what;
    std::function<void()> start, end;
    bool movesView;
  };
  const std::vector<Case> cases = {
      {"momentum",
       [&] {
         gSettings.objectMomentum = 1;
         Down(200, cy);
         Move(210, cy);
         Move(220, cy);
         Up(220, cy);
         ASSERT_TRUE(momentumActive);
       },
       [&] {
         desk::HeadlessClick(window, 200, 200);  // stops the spin
         desk::HeadlessRunUntilIdle();
         gSettings.objectMomentum = 0;
       },
       true},
      {"drag held still",
       [&] {
         Down(200, cy);
         Move(215, cy + 5);
       },
       [&] { Up(215, cy + 5); }, false},
      {"window-area band drawn",
       [&] {
         Command(CMD_WINDOW_AREA);
         Down(120, 120);
         Move(200, 190);
       },
       [&] { Up(200, 190); }, false},
      {"playback",
       [&] {
         desk::HeadlessPushFileDialogAnswer(script.c_str());
         Command(CMD_OPEN_SCRIPT);
         Command(CMD_PLAY);
       },
       [&] { Command(CMD_STOP); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    desk::HeadlessAdvanceMs(kRestFrameAfterMs + 20);  // the view before has rested
    const long before = Resting();
    const std::vector<uint32_t> start = Band();
    c.start();
    for (int tick = 0; tick < 15; ++tick) {
      desk::HeadlessAdvanceMs(20);
      if (c.movesView) {
        ASSERT_TRUE(Band() == Drawn(1)) << "tick " << tick;
      }
    }
    EXPECT_EQ(Resting(), before) << "a resting frame while the view was not at rest";
    if (c.movesView) {
      EXPECT_FALSE(Band() == start);
    }
    c.end();
    desk::HeadlessAdvanceMs(kRestFrameAfterMs + 20);
    EXPECT_EQ(Resting(), before + 1);
    EXPECT_TRUE(Band() == Drawn(16));
  }
}

struct PressDuringFrame {
  int polls = 0;
  int vx = 0, vy = 0;
};

TEST_F(RestFrame, InputWhileTheRestingFrameDrawsAbandonsIt) {
  Load(LPart());
  Command(CMD_VIEW_ISO);
  const std::vector<uint32_t> moving = Band();
  const long before = Resting();
  // The first look at input inside the resting frame finds a right press.
  PressDuringFrame hook;
  desk::HeadlessSetPollHook(
      [](void* user) {
        auto* h = static_cast<PressDuringFrame*>(user);
        if (h->polls++ == 0) desk::HeadlessMouseDown(mainWindow, 150, 150, true);
      },
      &hook);
  desk::HeadlessAdvanceMs(kRestFrameAfterMs + 20);
  desk::HeadlessSetPollHook(nullptr, nullptr);
  EXPECT_GE(hook.polls, 1);
  EXPECT_EQ(Resting(), before) << "the abandoned frame was counted as shown";
  EXPECT_TRUE(CameraImageComplete());  // drawn again with one sample behind the press
  EXPECT_TRUE(Band() == moving);
  EXPECT_EQ(dragMode, Rotate);  // the press was handled: a right drag
  // Released, the view rests and the resting frame is whole.
  Up(150, 150, true);
  desk::HeadlessAdvanceMs(kRestFrameAfterMs + 20);
  EXPECT_EQ(Resting(), before + 1);
  EXPECT_TRUE(Band() == Drawn(16));
}

TEST_F(RestFrame, OneRestSampleMeansNoRestingFrames) {
  Load(LPart());
  ASSERT_FALSE(SetRestSamples(4));
  ASSERT_TRUE(SetRestSamples(1));
  Command(CMD_VIEW_ISO);
  const long before = Resting();
  const std::vector<uint32_t> moving = Band();
  desk::HeadlessAdvanceMs(500);
  EXPECT_EQ(Resting(), before);
  EXPECT_TRUE(Band() == moving);
  ASSERT_TRUE(SetRestSamples(16));
  EXPECT_EQ(RestSamples(), 16);
}

}  // namespace
}  // namespace navtest
