// The camera and saved views the converter writes really frame the model:
// each is applied as the viewer applies a saved view (view window widened
// to the viewport's shape) and rendered by the 3D library; the model must
// lie wholly inside the image and fill a good part of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/render3d/render3d.h"
#include "test_util.h"

namespace {

// The view window is fitted to this shape, 374 / 400 = 0.935, so the pixel checks and the fitting
// must use the same two numbers.
const int kWidth = 400, kHeight = 374;  // the viewer's 3D band in its default window

// The smallest rectangle around the drawn pixels, with both ends included. It starts inside out,
// so the first drawn pixel sets all four sides, and x1 stays at -1 if nothing was drawn.
struct Silhouette {
  int x0 = kWidth, y0 = kHeight, x1 = -1, y1 = -1;
  bool empty() const { return x1 < 0; }
};

Silhouette Render(r3d::Camera* camera, r3d::Scene* scene) {
  r3d::CameraSetBackground(camera, 1, 0, 1);  // magenta: no lit polygon here is that colour
  r3d::CameraBeginUpdate(camera);
  r3d::CameraClear(camera);
  EXPECT_TRUE(r3d::SceneRender(scene));
  r3d::CameraEndUpdate(camera);
  int stride = 0;
  // The stride is counted in pixels, not bytes, and may differ from the width, so rows are found
  // by it. The comparison masks off the top byte, which carries no colour.
  const uint32_t* px = r3d::CameraPixels(camera, &stride);
  Silhouette s;
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++)
      if ((px[y * stride + x] & 0xFFFFFF) != 0xFF00FF) {
        s.x0 = std::min(s.x0, x);
        s.x1 = std::max(s.x1, x);
        s.y0 = std::min(s.y0, y);
        s.y1 = std::max(s.y1, y);
      }
  return s;
}

// The view window widened, never narrowed, to the viewport's shape.
void FitWindow(r3d::Camera* camera, float w, float h) {
  float aspect = (float)kHeight / kWidth;
  // A floor for both sides keeps the division below from meeting a zero width.
  if (w < 0.00001f) w = 0.00001f;
  if (h < 0.00001f) h = 0.00001f;
  // A 1 x 1 window is taller than 0.935, so its width grows to about 1.07; a 2 x 1 window is
  // wider, so its height grows to 1.87. Growing the shorter side keeps everything the file's
  // window showed.
  if (h / w > aspect)
    w = h / aspect;
  else
    h = w * aspect;
  r3d::CameraSetViewWindow(camera, w, h);
}

void ExpectFramed(const Silhouette& s, const std::string& what, bool centred) {
  ASSERT_FALSE(s.empty()) << what << ": nothing drawn";
  // At least one row or column of background must remain on each side, because a model that
  // touches the border might be cut off there.
  EXPECT_GE(s.x0, 1) << what;
  EXPECT_GE(s.y0, 1) << what;
  EXPECT_LE(s.x1, kWidth - 2) << what;
  EXPECT_LE(s.y1, kHeight - 2) << what;
  // Both ends count, hence the + 1: columns 100 to 339 are 240 pixels, 0.6 of the width. The
  // fuller of the two directions decides, so a long thin silhouette passes.
  double fill = std::max((s.x1 - s.x0 + 1) / (double)kWidth, (s.y1 - s.y0 + 1) / (double)kHeight);
  EXPECT_GT(fill, 0.6) << what << ": the model is lost in the middle";
  if (centred) {
    // The tolerance is 12 pixels across and about 11 down.
    EXPECT_NEAR((s.x0 + s.x1) / 2.0, kWidth / 2.0, kWidth * 0.03) << what;
    EXPECT_NEAR((s.y0 + s.y1) / 2.0, kHeight / 2.0, kHeight * 0.03) << what;
  }
}

TEST(Framing, TheFileCameraAndEverySavedViewShowTheWholeModel) {
  ScratchDir dir;
  std::string file = dir.File("p.vxs");
  RunResult r = RunConvert({"--views", "standard", "--view", "Flat:front:parallel", "--view",
                            "Odd:1,2,-3:0,0,1", FixturePath("pyramid.dae"), file});
  ASSERT_EQ(r.exitCode, 0) << r.err;

  ASSERT_TRUE(r3d::LibraryOpen("MSWindows"));
  ASSERT_TRUE(r3d::SceneResourcesOpen());
  r3d::Stream* stream = r3d::StreamOpenRead(file.c_str());
  ASSERT_NE(stream, nullptr);
  r3d::Camera* camera = nullptr;
  r3d::Scene* scene = nullptr;
  struct View {
    std::string name;
    float reals[15];
    int32_t words[4];
  };
  std::vector<View> views;
  uint32_t type;
  // Each branch has to leave the stream at the end of its chunk, or the next header would be read
  // from the middle of data.
  while (r3d::StreamReadChunkHeader(stream, &type)) {
    if (type == r3d::CHUNK_CAME) {
      camera = r3d::StreamReadCamera(stream, 8);
    } else if (type == r3d::CHUNK_SCEN) {
      scene = r3d::StreamReadScene(stream, 0);
      // Moves past whatever the scene reader left of the chunk.
      r3d::StreamSkipChunk(stream);
    } else if (type == r3d::CHUNK_VIEW) {
      View v;
      uint32_t sub;
      // One byte more than the longest text expected, and zeroed, so the string stays terminated.
      // The second text is read into it only to get past it.
      char text[257] = {};
      ASSERT_TRUE(r3d::StreamReadChunkHeader(stream, &sub));
      ASSERT_TRUE(r3d::StreamReadBytes(stream, text, r3d::StreamChunkLength(stream)));
      v.name = text;
      ASSERT_TRUE(r3d::StreamReadChunkHeader(stream, &sub));
      ASSERT_TRUE(r3d::StreamReadBytes(stream, text, r3d::StreamChunkLength(stream)));
      ASSERT_TRUE(r3d::StreamReadReals(stream, v.reals, 15));
      ASSERT_TRUE(r3d::StreamReadInts(stream, v.words, 4));
      views.push_back(v);
    } else {
      r3d::StreamSkipChunk(stream);
    }
  }
  r3d::StreamClose(stream);
  ASSERT_NE(camera, nullptr);
  ASSERT_NE(scene, nullptr);
  // Eight standard views, then "Flat" and "Odd".
  ASSERT_EQ(views.size(), 10u);

  ASSERT_TRUE(r3d::CameraSetViewport(camera, 0, 0, kWidth, kHeight));
  float w, h;
  r3d::CameraGetViewWindow(camera, &w, &h);
  FitWindow(camera, w, h);
  // The file's camera is checked for size and margins only.
  ExpectFramed(Render(camera, scene), "the file's camera", false);

  for (const View& v : views) {
    // The reals are look-at 0 to 2, look-up 3 to 5, window 6 and 7, offset 8 and 9, near and far
    // clip 10 and 11, and position 12 to 14. The one camera serves all views, so every setting is
    // replaced each time and nothing of the previous view is left.
    const float* f = v.reals;
    r3d::CameraSetProjection(camera, v.words[1] ? r3d::PROJECTION_PERSPECTIVE : r3d::PROJECTION_PARALLEL);
    r3d::CameraSetLookAt(camera, r3d::Vec3{f[0], f[1], f[2]});
    r3d::CameraSetLookUp(camera, r3d::Vec3{f[3], f[4], f[5]});
    FitWindow(camera, f[6], f[7]);
    r3d::CameraSetViewOffset(camera, f[8], f[9]);
    r3d::CameraSetFarClip(camera, f[11]);
    r3d::CameraSetNearClip(camera, f[10]);
    r3d::CameraSetPosition(camera, r3d::Vec3{f[12], f[13], f[14]});
    ExpectFramed(Render(camera, scene), v.name, v.words[1] == 0);
  }
  // The camera and scene go first, then the resources and the library, the reverse of the order
  // they were opened in.
  r3d::CameraDestroy(camera);
  r3d::SceneDestroy(scene);
  r3d::SceneResourcesClose();
  r3d::LibraryClose();
}

}  // namespace
