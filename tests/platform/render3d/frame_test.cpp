// Frames on several threads and abandoned frames: the translucent pass
// banded across threads gives the image one thread gives, pixel for pixel;
// a render check that says stop abandons the frame on the calling thread,
// and the next frame without it is whole.
#include <gtest/gtest.h>

#include <random>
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
    for (int k = 0; k < 3; ++k) v[k] = r3d::ClumpAddVertex(c, {cx + x(rng) / 3, cy + y(rng) / 2, cz + z(rng) / 3});
    r3d::ClumpAddPolygon(c, v, 3, u(rng), u(rng), u(rng), 0);
  }
  long i = 0;
  r3d::ClumpForAllPolygons(c, [](r3d::Polygon* p, void* a) -> r3d::Polygon* {
    long k = (*static_cast<long*>(a))++;
    r3d::PolygonSetOpacity(p, k % 5 == 0 ? 1.0f : k % 5 == 1 ? 0.3f : 0.5f);
    return p;
  }, &i);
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

}  // namespace
