// The rendering context inside a running viewer: the home view of the empty
// start-up scene, the view window kept to the viewport's shape on resize,
// backdrop centring, the scene palette by display depth, and painting that
// re-shows the last image without rendering.
#include <cstring>

#include "platform/desktop/automation.h"
#include "shell_fixture.h"
#include "scene_files.h"
#include "vxview/shell/commands.h"
#include "vxview/shell/render_context.h"

namespace shelltest {
namespace {

// Each test starts the viewer through RunViewer with a list of steps, and the steps act on the
// live window and on gViewer.camera. Files and display settings are prepared before the run. A
// change and the reading of its result usually sit in separate steps, so the viewer can handle the
// change in between. The readings go into locals captured by reference, and most of them are
// compared once the run is over.
class RenderContextTest : public ShellTest {};

TEST_F(RenderContextTest, ResetAfterStartUpGivesTheLibraryBackground) {
  WriteSettingsFile("[Options]\nBackgroundColor=255 255 0\n");
  uint32_t before = 0, after = 0;
  RunViewer("", {[&] {
                   before = desk::WindowPixel(mainWindow, 100, 100);
                   Command(CMD_RESET);
                 },
                 [&] { after = desk::WindowPixel(mainWindow, 100, 100); }});
  // Window pixels read as 0xRRGGBB, so 255 255 0 becomes 0xFFFF00. This shows the setting was in
  // force, so the black below must come from the reset.
  EXPECT_EQ(before, 0xFFFF00u);
  EXPECT_EQ(after, 0x000000u);  // the library's default, saved before the setting was applied
}

TEST_F(RenderContextTest, ResizeKeepsTheLongerSideOfTheViewWindow) {
  struct Case {
    int width, height;  // client size
    bool keepsWidth;
  };
  // The viewport is the client area less 46 rows, so these give 600 x 200, 300 x 600 and a square
  // 300 x 300, which is checked by its height.
  const Case cases[] = {{600, 246, true}, {300, 646, false}, {300, 346, false}};
  for (const Case& c : cases) {
    float w0 = 0, h0 = 0, w1 = 0, h1 = 0;
    RunViewer("", {[&] {
                     // Read before the resize, which rewrites the camera's view window.
                     r3d::CameraGetViewWindow(gViewer.camera, &w0, &h0);
                     desk::HeadlessResizeClient(mainWindow, c.width, c.height);
                   },
                   [&] { r3d::CameraGetViewWindow(gViewer.camera, &w1, &h1); }});
    int vh = c.height - 46;
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    if (c.keepsWidth) {
      EXPECT_FLOAT_EQ(w1, w0);
    } else {
      EXPECT_FLOAT_EQ(h1, h0);
    }
    // Whichever side is kept, the other must follow the viewport: 600 x 246 leaves 200 rows, so h1
    // / w1 is 200 / 600.
    EXPECT_NEAR(h1 / w1, float(vh) / float(c.width), 1e-5);
  }
}

TEST_F(RenderContextTest, ResetFitsTheCurrentWindow) {
  ASSERT_TRUE(WriteFile(Path("s.vxs"), GoodScene()));
  float w = 0, h = 0;
  RunViewer("", {[&] { ASSERT_TRUE(desk::HeadlessDropFiles(mainWindow, {Path("s.vxs")})); },
                 [] { desk::HeadlessResizeClient(mainWindow, 700, 346); }, [] { Command(CMD_RESET); },
                 [&] { r3d::CameraGetViewWindow(gViewer.camera, &w, &h); }});
  // The scene's camera is stored with a square 0.4 x 0.4 window, so a reset that only restored it
  // would give 1. The 700 x 346 client leaves 300 rows, hence 300 / 700.
  EXPECT_NEAR(h / w, 300.0f / 700.0f, 1e-5);
}

TEST_F(RenderContextTest, BackdropIsCentredAndCropped) {
  struct Case {
    int imageW, imageH;
    // The offset is the part of the image cropped at left and top, and the rest is the rectangle
    // covered in the viewport. A 600 x 300 image loses (600 - 400) / 2 = 100 columns and starts
    // (374 - 300) / 2 = 37 rows down.
    int offX, offY, x, y, w, h;
  };
  // Viewport 400 x 374.
  const Case cases[] = {{600, 300, 100, 0, 0, 37, 400, 300},
                        {100, 50, 0, 0, 150, 162, 100, 50},
                        {500, 500, 50, 63, 0, 0, 400, 374}};
  for (const Case& c : cases) {
    int got[6] = {};
    // 420 less 46 gives the 374 rows the table assumes.
    RunViewer("", {[&] { desk::HeadlessResizeClient(mainWindow, 400, 420); },
                   [&] {
                     r3d::Image* image = r3d::ImageCreate(c.imageW, c.imageH);
                     r3d::CameraSetBackdrop(gViewer.camera, image);
                     ASSERT_TRUE(ResizeViewport(mainWindow));  // centres the backdrop
                     r3d::CameraGetBackdropOffset(gViewer.camera, &got[0], &got[1]);
                     int x, y, w, h;
                     r3d::CameraGetBackdropRect(gViewer.camera, &x, &y, &w, &h);
                     got[2] = x;
                     got[3] = y;
                     got[4] = w;
                     got[5] = h;
                   }});
    SCOPED_TRACE(std::to_string(c.imageW) + "x" + std::to_string(c.imageH));
    EXPECT_EQ(got[0], c.offX);
    EXPECT_EQ(got[1], c.offY);
    EXPECT_EQ(got[2], c.x);
    EXPECT_EQ(got[3], c.y);
    EXPECT_EQ(got[4], c.w);
    EXPECT_EQ(got[5], c.h);
  }
}

TEST_F(RenderContextTest, ScenePaletteOnlyOnPaletteDisplays) {
  ASSERT_TRUE(WriteFile(Path("p.vxs"), Concat({GoodScene(), {Palette()}})));
  struct Case {
    int depth;
    bool changes;
  };
  for (Case c : {Case{24, false}, Case{16, false}, Case{8, true}}) {
    desk::HeadlessSetDisplay(c.depth, 1024, 768);
    // 256 entries of four bytes each.
    uint8_t before[1024], after[1024];
    RunViewer("",
              {[&] {
                 // Copied before the drop, because a kept pointer could not tell old from new if
                 // the load changed the table in place.
                 memcpy(before, reinterpret_cast<const uint8_t*>(r3d::DeviceInfo(r3d::DEVICE_PALETTE)), 1024);
                 ASSERT_TRUE(desk::HeadlessDropFiles(mainWindow, {Path("p.vxs")}));
               },
               [&] {
                 memcpy(after, reinterpret_cast<const uint8_t*>(r3d::DeviceInfo(r3d::DEVICE_PALETTE)), 1024);
               }});
    SCOPED_TRACE(c.depth);
    // A palette that the display cannot use is passed over without a message to the user.
    EXPECT_TRUE(desk::HeadlessMessageBoxes().empty());
    if (c.changes) {
      EXPECT_EQ(after[4 * 10], 10);             // entry 10: red i
      EXPECT_EQ(after[4 * 10 + 1], 245);        // green 255 - i
      EXPECT_EQ(after[4 * 245 + 2], 122);       // entry 245: blue i / 2
      // 40 bytes are entries 0 to 9. The file has its own values for them too, so equality means
      // they were skipped.
      EXPECT_EQ(memcmp(after, before, 40), 0);  // entries below the first settable one stay
    } else {
      EXPECT_EQ(memcmp(after, before, 1024), 0);
    }
  }
}

TEST_F(RenderContextTest, PaintReshowsWithoutRendering) {
  ASSERT_TRUE(WriteFile(Path("s.vxs"), GoodScene()));
  uint32_t painted = 0, scribbled = 0;
  RunViewer("", {[&] { ASSERT_TRUE(desk::HeadlessDropFiles(mainWindow, {Path("s.vxs")})); },
                 [&] {
                   // Scribble on the camera image: a paint must show the image as it is.
                   int stride = 0;
                   uint32_t* pixels = const_cast<uint32_t*>(r3d::CameraPixels(gViewer.camera, &stride));
                   pixels[0] = 0x123456;
                   desk::InvalidateRect(mainWindow, nullptr, false);
                 },
                 [&] {
                   // The image's first pixel appears 26 rows down the client area. A paint that
                   // rendered afresh would have overwritten the scribbled value.
                   painted = desk::WindowPixel(mainWindow, 0, 26);
                   scribbled = 0x123456;
                 }});
  EXPECT_EQ(painted, scribbled);
}

}  // namespace
}  // namespace shelltest
