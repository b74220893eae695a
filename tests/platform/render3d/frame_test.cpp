// Frames on several threads and abandoned frames: the translucent pass
// banded across threads gives the image one thread gives, pixel for pixel;
// a render check that says stop abandons the frame on the calling thread,
// and the next frame without it is whole; picking depth comes from the last
// whole frame; a camera's image shrinks with its viewport; a large
// viewport's clear, which the frame's tiles make as they are drawn, leaves
// the image a clear made at once leaves, whatever follows it.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/render3d/test_scenes.h"

namespace {

// 6000 overlapping triangles at random depths, most half transparent (some
// at other opacities), some opaque, in a 200 x 150 view.
r3d::Scene* OverlayScene() {
  r3d::Scene* scene = r3d::SceneCreate();
  AddFullAmbient(scene);
  r3d::Light* l = r3d::LightCreate(r3d::LIGHT_DIRECTIONAL);
  r3d::SceneAddLight(scene, l);
  r3d::Clump* c = r3d::ClumpCreate();
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> x(-4, 4), y(-2, 2), z(-3, 3), u(0, 1);
  for (int t = 0; t < 6000; ++t) {
    float cx = x(rng), cy = y(rng), cz = z(rng);
    int v[3];
    for (int k = 0; k < 3; ++k)
      v[k] = r3d::ClumpAddVertex(c, {cx + x(rng) / 3, cy + y(rng) / 2, cz + z(rng) / 3});
    r3d::ClumpAddPolygon(c, v, 3, u(rng), u(rng), u(rng), 0);
  }
  long i = 0;
  r3d::ClumpForAllPolygons(
      c,
      [](r3d::Polygon* p, void* a) -> r3d::Polygon* {
        long k = (*static_cast<long*>(a))++;
        r3d::PolygonSetOpacity(p, k % 5 == 0 ? 1.0f : k % 5 == 1 ? 0.3f : 0.5f);
        return p;
      },
      &i);
  r3d::SceneAddClump(scene, c);
  return scene;
}

std::vector<uint32_t> Pixels(r3d::Camera* cam) {
  int x, y, w, h, stride;
  r3d::CameraGetViewport(cam, &x, &y, &w, &h);
  const uint32_t* p = r3d::CameraPixels(cam, &stride);
  std::vector<uint32_t> out;
  for (int j = 0; j < h; ++j) out.insert(out.end(), p + size_t(j) * stride, p + size_t(j) * stride + w);
  return out;
}

TEST(RenderThreads, TranslucentOverlayIsTheSameOnAnyNumberOfThreads) {
  LibraryScope lib;
  r3d::Scene* scene = OverlayScene();
  r3d::Camera* cam = FrontCamera(200, 150);
  r3d::SetRenderThreads(1);
  RenderFrame(cam, scene);
  std::vector<uint32_t> one = Pixels(cam);
  int blended = 0;
  for (uint32_t p : one) blended += p != 0;
  EXPECT_GT(blended, 200 * 150 / 2);
  for (int threads : {2, 3, 0}) {
    SCOPED_TRACE(threads);
    r3d::SetRenderThreads(threads);
    RenderFrame(cam, scene);
    std::vector<uint32_t> many = Pixels(cam);
    int differ = 0;
    for (size_t i = 0; i < one.size(); ++i) differ += many[i] != one[i];
    EXPECT_EQ(differ, 0);
  }
  r3d::SetRenderThreads(0);
  r3d::CameraDestroy(cam);
  r3d::SceneDestroy(scene);
}

struct CheckLog {
  int calls = 0;
  int stopAt = 1;  // the call that says stop (0: never)
  bool otherThread = false;
  std::thread::id caller = std::this_thread::get_id();
};

bool Check(void* arg) {
  CheckLog* log = static_cast<CheckLog*>(arg);
  ++log->calls;
  if (std::this_thread::get_id() != log->caller) log->otherThread = true;
  return log->stopAt != 0 && log->calls >= log->stopAt;
}

TEST(RenderAbandon, ACheckThatSaysStopAbandonsTheFrameAndTheNextIsWhole) {
  LibraryScope lib;
  r3d::Scene* scene = OverlayScene();
  r3d::Camera* cam = FrontCamera(200, 150);
  RenderFrame(cam, scene);
  std::vector<uint32_t> whole = Pixels(cam);
  for (int threads : {1, 0}) {
    SCOPED_TRACE(threads);
    r3d::SetRenderThreads(threads);
    // A check that never says stop changes nothing.
    CheckLog never;
    never.stopAt = 0;
    r3d::SetRenderCheck(Check, &never, 0);
    RenderFrame(cam, scene);
    EXPECT_EQ(r3d::LastError(), r3d::ERROR_NONE);
    EXPECT_GT(never.calls, 0);
    EXPECT_FALSE(never.otherThread);
    EXPECT_EQ(Pixels(cam), whole);
    // One that says stop at its first call: abandoned, the image not whole.
    CheckLog stop;
    r3d::SetRenderCheck(Check, &stop, 0);
    r3d::CameraBeginUpdate(cam);
    r3d::CameraClear(cam);
    EXPECT_FALSE(r3d::SceneRender(scene));
    EXPECT_EQ(r3d::LastError(), r3d::ERROR_ABANDONED);
    r3d::CameraEndUpdate(cam);
    EXPECT_EQ(stop.calls, 1);
    EXPECT_FALSE(stop.otherThread);
    EXPECT_NE(Pixels(cam), whole);
    // Not asked before its time: a check due after a minute never runs.
    CheckLog late;
    r3d::SetRenderCheck(Check, &late, 60000);
    RenderFrame(cam, scene);
    EXPECT_EQ(late.calls, 0);
    EXPECT_EQ(Pixels(cam), whole);
    // Without a check the next frame is whole.
    r3d::SetRenderCheck(nullptr, nullptr, 0);
    RenderFrame(cam, scene);
    EXPECT_EQ(r3d::LastError(), r3d::ERROR_NONE);
    EXPECT_EQ(Pixels(cam), whole);
  }
  r3d::SetRenderThreads(0);
  r3d::CameraDestroy(cam);
  r3d::SceneDestroy(scene);
}

// Depth at a grid of viewport pixels (NaN where nothing was drawn).
std::vector<float> Depths(r3d::Camera* cam) {
  std::vector<float> out;
  for (int y = 5; y < 150; y += 10)
    for (int x = 5; x < 200; x += 10) {
      float d = std::nanf("");
      r3d::CameraDepthAt(cam, x, y, &d);
      out.push_back(d);
    }
  return out;
}

bool SameDepths(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
  return true;
}

TEST(RenderAbandon, PickingDepthIsTheLastWholeFramesWhenAFrameIsAbandoned) {
  LibraryScope lib;
  r3d::Scene* scene = OverlayScene();
  r3d::Camera* cam = FrontCamera(200, 150);
  float d = 0;
  EXPECT_FALSE(r3d::CameraDepthAt(cam, 100, 75, &d)) << "depth before any frame";
  RenderFrame(cam, scene);
  std::vector<float> whole = Depths(cam);
  int drawn = 0;
  for (float v : whole) drawn += !std::isnan(v);
  ASSERT_GT(drawn, int(whole.size()) / 2);
  for (int threads : {1, 0}) {
    SCOPED_TRACE(threads);
    r3d::SetRenderThreads(threads);
    // The camera moves back; the frame that shows it is stopped at once.
    r3d::CameraMove(cam, 0, 0, -3);
    CheckLog stop;
    r3d::SetRenderCheck(Check, &stop, 0);
    r3d::CameraBeginUpdate(cam);
    r3d::CameraClear(cam);
    EXPECT_FALSE(r3d::SceneRender(scene));
    r3d::CameraEndUpdate(cam);
    r3d::SetRenderCheck(nullptr, nullptr, 0);
    EXPECT_TRUE(SameDepths(Depths(cam), whole)) << "picking reads the abandoned frame";
    // The next whole frame is the one read, farther away.
    RenderFrame(cam, scene);
    std::vector<float> moved = Depths(cam);
    int farther = 0, both = 0;
    for (size_t i = 0; i < moved.size(); ++i)
      if (!std::isnan(whole[i]) && !std::isnan(moved[i])) {
        ++both;
        farther += moved[i] > whole[i];
      }
    EXPECT_GT(both, 0);
    EXPECT_GT(farther * 10, both * 9);
    r3d::CameraMove(cam, 0, 0, 3);
    RenderFrame(cam, scene);
    EXPECT_TRUE(SameDepths(Depths(cam), whole));
  }
  r3d::SetRenderThreads(0);
  r3d::CameraDestroy(cam);
  r3d::SceneDestroy(scene);
}

// A clear during an update of a viewport of 256 x 256 pixels or more waits
// for the frame's tiles; one with a backdrop is made at once (here an empty
// rectangle of it, so that it adds no pixel). Every
// way an update can go after the clear gives the image the clear made at
// once gives: drawn (one sample or 16, on one thread or all), the pixels
// read before the render, nothing rendered, an empty scene, a frame
// abandoned at once. Each starts over the last whole frame, so a clear not
// made shows.
TEST(RenderClear, AClearLeftToTheTilesGivesTheImageOfAClearMadeAtOnce) {
  LibraryScope lib;
  r3d::Scene* scene = OverlayScene();
  r3d::Scene* empty = r3d::SceneCreate();
  r3d::Camera* cam = FrontCamera(320, 256);
  r3d::Image* backdrop = r3d::ImageCreate(4, 4);
  r3d::CameraSetBackground(cam, 0.2f, 0.4f, 0.6f);
  const uint32_t bg = (51u << 16) | (102u << 8) | 153u;
  enum Then { DRAW, READ_THEN_DRAW, NOTHING, EMPTY_SCENE, ABANDONED };
  struct Case {
    const char* name;
    Then then;
    int samples;
  };
  const Case cases[] = {
      {"drawn", DRAW, 1},
      {"drawn with 16 samples", DRAW, 16},
      {"read, then drawn", READ_THEN_DRAW, 1},
      {"not rendered", NOTHING, 1},
      {"an empty scene", EMPTY_SCENE, 1},
      {"abandoned", ABANDONED, 1},
  };
  for (int threads : {1, 0}) {
    r3d::SetRenderThreads(threads);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (threads == 1 ? ", one thread" : ", all threads"));
      r3d::CameraSetSamples(cam, c.samples);
      // What the update gives after a clear made at once.
      // What the update gives after a clear made at once, and the depth
      // picking reads then (none where nothing is drawn).
      std::vector<uint32_t> want;
      std::vector<float> wantDepth;
      if (c.then == DRAW || c.then == READ_THEN_DRAW) {
        r3d::CameraSetBackdrop(cam, backdrop);
        r3d::CameraSetBackdropRect(cam, 0, 0, 0, 0);
        RenderFrame(cam, scene);
        r3d::CameraSetBackdrop(cam, nullptr);
        want = Pixels(cam);
        wantDepth = Depths(cam);
      } else {
        want.assign(size_t(320) * 256, bg);
      }
      r3d::CameraSetSamples(cam, 1);
      RenderFrame(cam, scene);  // the last whole frame, which the clear must hide
      int drawn = 0;
      for (uint32_t p : Pixels(cam)) drawn += p != bg;
      ASSERT_GT(drawn, 320 * 256 / 4);
      if (c.then == ABANDONED) wantDepth = Depths(cam);  // picking keeps the last whole frame
      if (c.then == NOTHING || c.then == EMPTY_SCENE) wantDepth.assign(Depths(cam).size(), NAN);
      r3d::CameraSetSamples(cam, c.samples);
      CheckLog stop;
      if (c.then == ABANDONED) r3d::SetRenderCheck(Check, &stop, 0);
      r3d::CameraBeginUpdate(cam);
      r3d::CameraClear(cam);
      if (c.then == READ_THEN_DRAW) {
        EXPECT_EQ(Pixels(cam), std::vector<uint32_t>(size_t(320) * 256, bg));
      }
      if (c.then == DRAW || c.then == READ_THEN_DRAW) {
        EXPECT_TRUE(r3d::SceneRender(scene));
      }
      if (c.then == EMPTY_SCENE) {
        EXPECT_TRUE(r3d::SceneRender(empty));
      }
      if (c.then == ABANDONED) {
        EXPECT_FALSE(r3d::SceneRender(scene));
        EXPECT_EQ(r3d::LastError(), r3d::ERROR_ABANDONED);
      }
      r3d::CameraEndUpdate(cam);
      r3d::SetRenderCheck(nullptr, nullptr, 0);
      EXPECT_TRUE(SameDepths(Depths(cam), wantDepth));
      EXPECT_EQ(Pixels(cam), want);
    }
  }
  r3d::CameraSetSamples(cam, 1);
  r3d::SetRenderThreads(0);
  r3d::CameraDestroy(cam);
  r3d::ImageDestroy(backdrop);
  r3d::SceneDestroy(empty);
  r3d::SceneDestroy(scene);
}

TEST(CameraMemory, TheImageShrinksWithTheViewportAndKeepsDrawingRight) {
  LibraryScope lib;
  r3d::Scene* scene = OverlayScene();
  r3d::Camera* cam = FrontCamera(200, 150);
  RenderFrame(cam, scene);
  std::vector<uint32_t> small = Pixels(cam);
  ASSERT_TRUE(r3d::CameraSetViewport(cam, 0, 0, 2000, 1500));
  EXPECT_EQ(r3d::ImageWidth(r3d::CameraGetImage(cam)), 2000);
  RenderFrame(cam, scene);
  // A step smaller keeps the image; back to the first size gives it up.
  ASSERT_TRUE(r3d::CameraSetViewport(cam, 0, 0, 1900, 1400));
  EXPECT_EQ(r3d::ImageWidth(r3d::CameraGetImage(cam)), 2000);
  ASSERT_TRUE(r3d::CameraSetViewport(cam, 0, 0, 200, 150));
  EXPECT_EQ(r3d::ImageWidth(r3d::CameraGetImage(cam)), 200);
  EXPECT_EQ(r3d::ImageHeight(r3d::CameraGetImage(cam)), 150);
  RenderFrame(cam, scene);
  EXPECT_EQ(Pixels(cam), small);
  float d = 0;
  EXPECT_TRUE(r3d::CameraDepthAt(cam, 100, 75, &d) || r3d::CameraDepthAt(cam, 50, 40, &d));
  r3d::CameraDestroy(cam);
  r3d::SceneDestroy(scene);
}

// A scene drawn after a much bigger one: the vertex buffers kept from the
// bigger frame are given back before they are sized for the new clumps, and
// the small scene draws as it does in a fresh frame (the buffer was once
// given back after it had been sized, and the vertices written past its end).
TEST(CameraMemory, ASmallSceneAfterABigOneDrawsAsItsOwnFirstFrame) {
  LibraryScope lib;
  const float quad[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  r3d::Scene* small = r3d::SceneCreate();
  AddFullAmbient(small);
  r3d::SceneAddClump(small, FlatPolygon(quad, 4, 0, 1, 0, 0, 1));
  r3d::Camera* fresh = FrontCamera(200, 150);
  RenderFrame(fresh, small);
  const std::vector<uint32_t> expected = Pixels(fresh);
  ASSERT_GT(CountPixels(fresh, 0xff0000), 0);

  r3d::Scene* big = OverlayScene();  // 18,000 vertices in one clump
  r3d::Camera* cam = FrontCamera(200, 150);
  for (int threads : {1, 0}) {
    r3d::SetRenderThreads(threads);
    RenderFrame(cam, big);
    RenderFrame(cam, small);
    EXPECT_EQ(Pixels(cam), expected) << "threads " << threads;
  }
  r3d::SetRenderThreads(0);
  r3d::CameraDestroy(cam);
  r3d::CameraDestroy(fresh);
  r3d::SceneDestroy(big);
  r3d::SceneDestroy(small);
}

}  // namespace
