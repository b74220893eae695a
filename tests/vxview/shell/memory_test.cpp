// Memory given back: a big scene replaced by a small one, and a big window
// made small, leave the viewer's resident set near what it was before (the
// renderer's per-frame buffers, the camera's image and depth and the heap's
// free pages go back). Resident pages come from /proc/self/statm; under
// AddressSanitizer its quarantine of freed blocks is emptied first, as it
// holds freed memory the program itself has given up.
#include <unistd.h>

#include <cstdio>

#include "scene_files.h"
#include "shell_fixture.h"

extern "C" void __sanitizer_purge_allocator() __attribute__((weak));

namespace shelltest {
namespace {

// Resident bytes of this process.
long ResidentBytes() {
  if (__sanitizer_purge_allocator) __sanitizer_purge_allocator();
  long pages = 0, resident = -1;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = -1;
    std::fclose(f);
  }
  return resident < 0 ? -1 : resident * sysconf(_SC_PAGESIZE);
}

// One clump: a wavy grid of n x n quads (2 n^2 triangles) filling the view.
ChunkWriter GridScene(int n) {
  return [n](r3d::Stream* s) {
    if (!r3d::SceneResourcesOpen()) return false;
    r3d::Scene* scene = r3d::SceneCreate();
    r3d::Clump* clump = r3d::ClumpCreate();
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i)
        r3d::ClumpAddVertex(
            clump, {float(i) / n * 10 - 5, float((i * 7 + j * 3) % 5) * 0.01f, float(j) / n * 10 - 5});
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        int a = j * (n + 1) + i;
        int quad[4] = {a, a + 1, a + n + 2, a + n + 1};
        r3d::ClumpAddPolygon(clump, quad, 4, 0.2f + 0.6f * float(i % 2), 0.5f, 0.7f, 1 << 10);
      }
    r3d::SceneAddClump(scene, clump);
    r3d::Light* light = r3d::LightCreate(r3d::LIGHT_AMBIENT);
    r3d::SceneAddLight(scene, light);
    bool ok = r3d::StreamWriteScene(s, scene);
    r3d::SceneDestroy(scene);
    r3d::SceneResourcesClose();
    return ok;
  };
}

class MemoryTest : public ShellTest {};

TEST_F(MemoryTest, ABigSceneReplacedByASmallOneGivesItsMemoryBack) {
  CameraSetup front;
  ASSERT_TRUE(WriteFile(Path("big.vxs"), Concat({Header(), {Camera(front), GridScene(700)}})));
  ASSERT_TRUE(WriteFile(Path("small.vxs"), GoodScene()));
  desk::HeadlessSetDisplay(24, 1600, 1200);
  long before = -1, big = -1, after = -1;
  long triangles = 0;
  RunViewer("", {[] { desk::HeadlessResizeClient(mainWindow, 1280, 1024 + VX_BANDS_HEIGHT); },
                 [&] {
                   before = ResidentBytes();
                   ASSERT_TRUE(desk::HeadlessDropFiles(mainWindow, {Path("big.vxs")}));
                 },
                 [&] {
                   triangles = gViewer.scene ? r3d::SceneTriangleCount(gViewer.scene) : 0;
                   big = ResidentBytes();
                   ASSERT_TRUE(desk::HeadlessDropFiles(mainWindow, {Path("small.vxs")}));
                 },
                 [&] { after = ResidentBytes(); }});
  ASSERT_EQ(triangles, 2L * 700 * 700);
  ASSERT_GT(before, 0);
  const long mb = 1 << 20;
  // The measure sees the big scene (so it can fail) ...
  EXPECT_GT(big - before, 60 * mb) << "before " << before / mb << " MB, big " << big / mb << " MB";
  // ... and most of it is gone once the small scene replaced it.
  EXPECT_LT(after - before, (big - before) / 5)
      << "before " << before / mb << " MB, big " << big / mb << " MB, after " << after / mb << " MB";
}

TEST_F(MemoryTest, AWindowMadeSmallGivesItsFrameMemoryBack) {
  ASSERT_TRUE(WriteFile(Path("small.vxs"), GoodScene()));
  desk::HeadlessSetDisplay(24, 4000, 3000);
  long large = -1, small = -1, before = -1;
  RunViewer("", {[&] {
                   before = ResidentBytes();
                   desk::HeadlessResizeClient(mainWindow, 3000, 2000 + VX_BANDS_HEIGHT);
                 },
                 [&] {
                   large = ResidentBytes();
                   desk::HeadlessResizeClient(mainWindow, 400, 300 + VX_BANDS_HEIGHT);
                 },
                 [&] { small = ResidentBytes(); }});
  const long mb = 1 << 20;
  // 6M pixels: the window's framebuffer and the camera's image and two depth
  // buffers take 16 bytes each.
  EXPECT_GT(large - before, 60 * mb) << "before " << before / mb << " MB, large " << large / mb << " MB";
  EXPECT_LT(small - before, (large - before) / 5)
      << "before " << before / mb << " MB, large " << large / mb << " MB, small " << small / mb << " MB";
}

}  // namespace
}  // namespace shelltest
