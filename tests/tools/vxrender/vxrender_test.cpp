// The vxrender program on real files: an image from the file's camera and
// from a standard view (the L-shaped part's silhouette), size, background,
// levels, a saved view, anti-aliasing, script frames, and the errors with
// their exit codes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "platform/render3d/render3d.h"
#include "tests/tools/vxrender/png_image.h"
#include "tests/tools/vxrender/test_scene.h"
#include "tests/vxview/shell/shading_scene.h"

namespace fs = std::filesystem;

namespace {

using Image = RgbImage;

struct RunResult {
  int code;
  std::string err;
};

class VxRender : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vxrender_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }

  RunResult Exec(const std::string& args) {
    std::string errPath = dir + "/stderr.txt";
    std::string cmd = std::string(VXRENDER_PATH) + " " + args + " >/dev/null 2>" + errPath;
    int status = std::system(cmd.c_str());
    std::ifstream in(errPath);
    std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, err};
  }

  std::string WritePart() {
    std::string path = dir + "/part.vxs";
    EXPECT_TRUE(WriteLPartScene(path));
    return path;
  }
  static int CountCovered(const Image& img, uint32_t background) {
    int n = 0;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) n += img.At(x, y) != background;
    return n;
  }
  std::string dir;
};

TEST_F(VxRender, FileCameraAndSize) {
  std::string part = WritePart();
  RunResult r = Exec(part + " -o " + dir + "/a.png --size 320x240");
  ASSERT_EQ(r.code, 0) << r.err;
  Image img;
  ASSERT_TRUE(ReadPng(dir + "/a.png", img));
  EXPECT_EQ(img.width, 320);
  EXPECT_EQ(img.height, 240);
  EXPECT_GT(CountCovered(img, 0), 500);  // the part shows on black
}

// Sizes below the viewer window's drag minimum (192 x 119 of 3D band), and
// far from its aspect, come out exactly as asked, with the part fitted in.
TEST_F(VxRender, EverySizeInTheRangeIsWrittenExactly) {
  std::string part = WritePart();
  const struct {
    int width, height;
  } sizes[] = {{16, 16}, {16, 300}, {300, 16}, {191, 118}, {128, 128}, {1000, 40}};
  for (const auto& size : sizes) {
    std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
    RunResult r = Exec(part + " --view iso --fit --size " + name + " -o " + dir + "/" + name + ".png");
    ASSERT_EQ(r.code, 0) << name << ": " << r.err;
    EXPECT_EQ(r.err, "") << name;
    Image img;
    ASSERT_TRUE(ReadPng(dir + "/" + name + ".png", img)) << name;
    EXPECT_EQ(img.width, size.width) << name;
    EXPECT_EQ(img.height, size.height) << name;
    int minX = img.width, maxX = -1, minY = img.height, maxY = -1;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x)
        if (img.At(x, y) != 0) {
          minX = std::min(minX, x);
          maxX = std::max(maxX, x);
          minY = std::min(minY, y);
          maxY = std::max(maxY, y);
        }
    ASSERT_GE(maxX, 0) << name << ": nothing drawn";
    // Fitted: the part spans most of the image along its limiting side.
    double span = std::max(double(maxX - minX + 1) / img.width, double(maxY - minY + 1) / img.height);
    EXPECT_GT(span, 0.6) << name;
  }
  // Outside the range: refused with the range named, and no image.
  for (const char* bad : {"15x100", "100x15", "8193x100"}) {
    RunResult r = Exec(part + " --size " + bad + " -o " + dir + "/bad.png");
    EXPECT_EQ(r.code, 2) << bad;
    EXPECT_NE(r.err.find("--size wants WxH with each 16..8192"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir + "/bad.png")) << bad;
  }
}

// The thumbnailer's command line: SIZE x SIZE with the part fitted in; a
// damaged file gives no image and a failing exit code.
TEST_F(VxRender, ThumbnailIsSquareAndFittedOrAbsent) {
  std::string part = WritePart();
  for (int size : {16, 128, 256}) {
    std::string out = dir + "/thumb" + std::to_string(size) + ".png";
    RunResult r = Exec("--thumbnail " + std::to_string(size) + " " + part + " -o " + out);
    ASSERT_EQ(r.code, 0) << r.err;
    Image img;
    ASSERT_TRUE(ReadPng(out, img));
    EXPECT_EQ(img.width, size);
    EXPECT_EQ(img.height, size);
    EXPECT_GT(CountCovered(img, 0), size * size / 8) << size;
  }
  fs::resize_file(part, fs::file_size(part) / 2);
  RunResult cut = Exec("--thumbnail 128 " + part + " -o " + dir + "/cut.png");
  EXPECT_NE(cut.code, 0);
  EXPECT_FALSE(fs::exists(dir + "/cut.png"));
  EXPECT_EQ(Exec("--thumbnail 8 " + part + " -o " + dir + "/small.png").code, 2);
}

TEST_F(VxRender, TopViewShowsTheLFromAbove) {
  std::string part = WritePart();
  RunResult r =
      Exec(part + " -o " + dir + "/top.png --view top --lens off --fit --size 300x300 --background 0,0,64");
  ASSERT_EQ(r.code, 0) << r.err;
  Image img;
  ASSERT_TRUE(ReadPng(dir + "/top.png", img));
  uint32_t bg = 0x000040;
  EXPECT_EQ(img.At(0, 0), bg);
  int minX = img.width, maxX = -1, minY = img.height, maxY = -1;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      if (img.At(x, y) != bg) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
      }
  ASSERT_GT(maxX - minX, 100);
  // From the top the part covers cells (x 0..2, y 0) and (0, 1): an L with
  // its long arm along the bottom to the right and the top right empty.
  auto cell = [&](int cx, int cy) {
    return img.At(minX + (maxX - minX) * (2 * cx + 1) / 6, minY + (maxY - minY) * (2 * cy + 1) / 4) != bg;
  };
  EXPECT_TRUE(cell(0, 0));
  EXPECT_FALSE(cell(2, 0));
  EXPECT_TRUE(cell(0, 1));
  EXPECT_TRUE(cell(2, 1));
  EXPECT_NEAR(double(maxX - minX + 1) / img.width, 1 / 1.025, 0.01);  // Fit
}

// A round part: smooth by default and with --shading smooth (the same
// image), no facet steps along the middle row; --shading flat steps.
TEST_F(VxRender, ShadingIsSmoothByDefaultOrFlatWhenAsked) {
  std::string scene = dir + "/cylinder.vxs";
  ASSERT_TRUE(shadingtest::WriteCylinderScene(scene));
  std::map<std::string, Image> images;
  for (const char* mode : {"", "--shading smooth", "--shading flat"}) {
    RunResult r = Exec(scene + " -o " + dir + "/c.png --size 480x480 " + mode);
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_TRUE(ReadPng(dir + "/c.png", images[mode]));
  }
  EXPECT_EQ(images[""].rgb, images["--shading smooth"].rgb);
  auto scan = [](const Image& img) {
    std::vector<uint32_t> row(size_t(img.width));
    for (int x = 0; x < img.width; ++x) row[size_t(x)] = img.At(x, img.height / 2);
    int left = -1, right = -1;
    for (int x = 0; x < img.width; ++x)
      if (row[size_t(x)] != 0) {
        if (left < 0) left = x;
        right = x;
      }
    EXPECT_GT(right - left, 60);
    int middle = (left + right) / 2, half = (right - left) * 2 / 5;
    return shadingtest::Scan(row.data(), 0, 0, middle - half, middle + half);
  };
  shadingtest::ScanLine smooth = scan(images[""]), flat = scan(images["--shading flat"]);
  EXPECT_LE(smooth.largestStep, 5);
  EXPECT_EQ(smooth.wrongWay, 0);
  EXPECT_GE(flat.largestStep, 10);
}

TEST_F(VxRender, LevelsHideOrDimTheOthers) {
  std::string part = WritePart();
  std::string common = part + " --view front --lens off --fit --size 200x200";
  ASSERT_EQ(Exec(common + " -o " + dir + "/all.png").code, 0);
  RunResult off = Exec(common + " --levels 1:off -o " + dir + "/off.png");
  ASSERT_EQ(off.code, 0) << off.err;
  ASSERT_EQ(Exec(common + " --levels 1 -o " + dir + "/dim.png").code, 0);
  Image all, hidden, dim;
  ASSERT_TRUE(ReadPng(dir + "/all.png", all));
  ASSERT_TRUE(ReadPng(dir + "/off.png", hidden));
  ASSERT_TRUE(ReadPng(dir + "/dim.png", dim));
  int nAll = CountCovered(all, 0), nHidden = CountCovered(hidden, 0), nDim = CountCovered(dim, 0);
  EXPECT_LT(nHidden, nAll * 3 / 4);  // the X arm (level 2) is gone
  EXPECT_EQ(nDim, nAll);             // half transparent: still covers its pixels
  EXPECT_NE(dim.rgb, all.rgb);       // but looks different
}

TEST_F(VxRender, EdgesOnlyWithTheOption) {
  std::string part = WritePart();
  // One sample a pixel: the lines in their own colour, nothing else touched.
  std::string common = part + " --view riso --fit --size 240x240 --background 0,0,64 --aa 1";
  ASSERT_EQ(Exec(common + " -o " + dir + "/plain.png").code, 0);
  RunResult r = Exec(common + " --edges -o " + dir + "/edges.png");
  ASSERT_EQ(r.code, 0) << r.err;
  Image plain, edges;
  ASSERT_TRUE(ReadPng(dir + "/plain.png", plain));
  ASSERT_TRUE(ReadPng(dir + "/edges.png", edges));
  auto count = [](const Image& img, uint32_t colour) {
    int n = 0;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) n += img.At(x, y) == colour;
    return n;
  };
  EXPECT_EQ(count(plain, r3d::kEdgeColour), 0);
  EXPECT_GT(count(edges, r3d::kEdgeColour), 300);
  // Lines over the model only (a silhouette's line may fall half a pixel
  // outside it), and every other pixel unchanged.
  auto coveredNear = [&](int x, int y) {
    for (int j = std::max(y - 1, 0); j <= std::min(y + 1, plain.height - 1); ++j)
      for (int i = std::max(x - 1, 0); i <= std::min(x + 1, plain.width - 1); ++i)
        if (plain.At(i, j) != 0x000040) return true;
    return false;
  };
  int moved = 0, astray = 0;
  for (int y = 0; y < plain.height; ++y)
    for (int x = 0; x < plain.width; ++x) {
      if (edges.At(x, y) == r3d::kEdgeColour)
        astray += !coveredNear(x, y);
      else if (edges.At(x, y) != plain.At(x, y))
        ++moved;
    }
  EXPECT_EQ(astray, 0);
  EXPECT_EQ(moved, 0);
  // Anti-aliased (the default), the lines are drawn in every pass too: they
  // show, mostly blended with the faces under them.
  std::string smooth = part + " --view riso --fit --size 240x240 --background 0,0,64";
  ASSERT_EQ(Exec(smooth + " -o " + dir + "/plain16.png").code, 0);
  ASSERT_EQ(Exec(smooth + " --edges -o " + dir + "/edges16.png").code, 0);
  Image plain16, edges16;
  ASSERT_TRUE(ReadPng(dir + "/plain16.png", plain16));
  ASSERT_TRUE(ReadPng(dir + "/edges16.png", edges16));
  int changed = 0;
  for (int y = 0; y < plain16.height; ++y)
    for (int x = 0; x < plain16.width; ++x) changed += plain16.At(x, y) != edges16.At(x, y);
  EXPECT_GT(changed, count(edges, r3d::kEdgeColour));
  EXPECT_LT(count(edges16, r3d::kEdgeColour), count(edges, r3d::kEdgeColour) / 2);
}

// Anti-aliased by default: the edges of the part take colours of neither
// side, while every pixel away from an edge is the one-sample image's;
// --aa 1 draws one sample, whose colours are the background's and the flat
// faces' only; any other count is a usage error.
TEST_F(VxRender, DefaultImageIsAntiAliasedAndAaOneIsNot) {
  std::string part = WritePart();
  std::string common = part + " --view iso --lens off --fit --size 240x200 --background 0,0,64";
  ASSERT_EQ(Exec(common + " -o " + dir + "/default.png").code, 0);
  ASSERT_EQ(Exec(common + " --aa 16 -o " + dir + "/aa16.png").code, 0);
  RunResult r = Exec(common + " --aa 1 -o " + dir + "/aa1.png");
  ASSERT_EQ(r.code, 0) << r.err;
  Image aa, aa16, one;
  ASSERT_TRUE(ReadPng(dir + "/default.png", aa));
  ASSERT_TRUE(ReadPng(dir + "/aa16.png", aa16));
  ASSERT_TRUE(ReadPng(dir + "/aa1.png", one));
  EXPECT_EQ(aa.rgb, aa16.rgb);
  ASSERT_EQ(aa.width, one.width);
  ASSERT_EQ(aa.height, one.height);
  std::set<uint32_t> oneColours, aaColours;
  for (int y = 0; y < one.height; ++y)
    for (int x = 0; x < one.width; ++x) {
      oneColours.insert(one.At(x, y));
      aaColours.insert(aa.At(x, y));
    }
  EXPECT_LE(oneColours.size(), 8u);                    // background and the faces turned to the view
  EXPECT_GT(aaColours.size(), oneColours.size() + 8);  // mixes of 1 to 15 of 16 samples
  int between = 0, interior = 0;
  for (int y = 1; y + 1 < one.height; ++y)
    for (int x = 1; x + 1 < one.width; ++x) {
      bool uniform = true;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) uniform = uniform && one.At(x + dx, y + dy) == one.At(x, y);
      if (uniform) {
        ++interior;
        ASSERT_EQ(aa.At(x, y), one.At(x, y)) << x << "," << y;
      } else if (!oneColours.count(aa.At(x, y))) {
        ++between;
      }
    }
  EXPECT_GT(interior, 240 * 200 / 2);
  EXPECT_GT(between, 100);
  for (const char* bad : {"4", "0", "2", "off", "16x"}) {
    RunResult b = Exec(common + " --aa " + bad + " -o " + dir + "/bad.png");
    EXPECT_EQ(b.code, 2) << bad;
    EXPECT_EQ(b.err,
              std::string("vxrender: --aa wants 16 or 1 samples a pixel, not '") + bad + "' (try --help)\n");
    EXPECT_FALSE(fs::exists(dir + "/bad.png")) << bad;
  }
}

TEST_F(VxRender, SavedViewAndItsRange) {
  std::string part = WritePart();
  RunResult r = Exec(part + " --saved 0 -o " + dir + "/saved.png --size 200x200");
  ASSERT_EQ(r.code, 0) << r.err;
  Image img;
  ASSERT_TRUE(ReadPng(dir + "/saved.png", img));
  EXPECT_GT(CountCovered(img, 0), 1000);
  RunResult missing = Exec(part + " --saved 3 -o " + dir + "/x.png");
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("has 1 saved view; there is no view 3"), std::string::npos) << missing.err;
  EXPECT_FALSE(fs::exists(dir + "/x.png"));
}

TEST_F(VxRender, ScriptFramesAreNumberedPngs) {
  std::string part = WritePart();
  std::ofstream(dir + "/walk.vxa") << "VX-ANI-V0\n"
                                      "Frame 1\nPerspective On\nCamera 1.5 -30 2\nLookAt 0 1 0\nLookUp 0 0 "
                                      "1\nViewPort 0.2 0.2\nClip 1 100\n"
                                      "Frame 2\nPerspective On\nCamera 30 -30 2\nLookAt 0 1 0\nLookUp 0 0 "
                                      "1\nViewPort 0.2 0.2\nClip 1 100\n"
                                      "Frame 3\nPerspective On\nCamera 1.5 -30 2\nLookAt 0 1 0\nLookUp 0 0 "
                                      "1\nViewPort 0.2 0.2\nClip 1 100\n";
  RunResult r = Exec(part + " --script " + dir + "/walk.vxa --frames " + dir + "/frames --size 160x120");
  ASSERT_EQ(r.code, 0) << r.err;
  Image f1, f2, f3;
  ASSERT_TRUE(ReadPng(dir + "/frames/frame0001.png", f1));
  ASSERT_TRUE(ReadPng(dir + "/frames/frame0002.png", f2));
  ASSERT_TRUE(ReadPng(dir + "/frames/frame0003.png", f3));
  EXPECT_FALSE(fs::exists(dir + "/frames/frame0004.png"));
  EXPECT_GT(CountCovered(f1, 0), 200);
  EXPECT_EQ(CountCovered(f2, 0), 0);  // looking past the part
  EXPECT_EQ(f1.rgb, f3.rgb);          // the same camera, the same image

  std::ofstream(dir + "/bad.vxa") << "VX-ANI-V1\nFrame 1\n";
  RunResult bad = Exec(part + " --script " + dir + "/bad.vxa --frames " + dir + "/f2");
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.err.find("gives no frames"), std::string::npos) << bad.err;
}

TEST_F(VxRender, ErrorsGoToStandardErrorWithAFailingExitCode) {
  RunResult missing = Exec(dir + "/absent.vxs -o " + dir + "/m.png");
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("An error occurred reading the Vistaro file: " + dir + "/absent.vxs."),
            std::string::npos)
      << missing.err;
  // A damaged file: a real scene cut in the middle of its scene chunk.
  std::string part = WritePart();
  auto size = fs::file_size(part);
  fs::resize_file(part, size / 2);  // inside the scene chunk, the largest
  RunResult cut = Exec(part + " -o " + dir + "/c.png");
  EXPECT_EQ(cut.code, 1);
  EXPECT_NE(cut.err.find("An error occurred reading the Vistaro file"), std::string::npos) << cut.err;
  EXPECT_FALSE(fs::exists(dir + "/c.png"));
  // A text file that is no scene at all.
  std::ofstream(dir + "/text.vxs") << "hello";
  RunResult text = Exec(dir + "/text.vxs -o " + dir + "/t.png");
  EXPECT_EQ(text.code, 1);
  EXPECT_NE(text.err.find("Error reading header"), std::string::npos) << text.err;
  // A file the viewer refuses for its pixel depth: message 8, and no image.
  std::string eightBit = dir + "/eight.vxs";
  ASSERT_TRUE(WriteLPartScene(eightBit, "8", "DEVICEDEPENDENT"));
  RunResult depth = Exec(eightBit + " -o " + dir + "/d.png");
  EXPECT_EQ(depth.code, 1);
  EXPECT_NE(
      depth.err.find(
          "Your configuration is incompatible with imported file pixel depth. Yours is 24, expected is 8."),
      std::string::npos)
      << depth.err;
  EXPECT_FALSE(fs::exists(dir + "/d.png"));
  // Usage errors.
  RunResult usage = Exec(dir + "/part.vxs --view sideways -o x.png");
  EXPECT_EQ(usage.code, 2);
  EXPECT_NE(usage.err.find("unknown view 'sideways'"), std::string::npos);
  // One line naming the problem, not the whole usage text.
  EXPECT_EQ(usage.err, "vxrender: unknown view 'sideways' (try --help)\n");
  // An output that cannot be written.
  part = WritePart();
  RunResult unwritable = Exec(part + " -o " + dir + "/no/such/dir/o.png");
  EXPECT_EQ(unwritable.code, 1);
  EXPECT_NE(unwritable.err.find("cannot write"), std::string::npos) << unwritable.err;
}

}  // namespace
