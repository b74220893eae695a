// The opening view shows the whole model: every sample scene, and real
// models both converted by vxs-convert and opened directly, rendered through
// vxrender (the viewer's own loader and rasterizer) at its default size,
// which is the viewer's first viewport. The model's pixels touch no edge of
// the image and span at least 60 % of its limiting side.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "png_image.h"

namespace {

// Each case renders one model file with vxrender, after a vxs-convert run if asked, and measures
// where the model landed in the image. ModelBox reduces the pixels to a Box, the inclusive bounds
// of everything that is not background plus a flag for reaching the border. The test then checks
// the image size, that something was drawn, that the border is clear and that the model is large
// enough. Cases whose model file is absent are skipped.
struct Box {
  // The bounds start inside out, so the first model pixel sets all four. With no such pixel maxX
  // stays -1, which the test reads as nothing drawn.
  int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
  bool touches = false;
};

Box ModelBox(const RgbImage& img) {
  Box b;
  uint32_t background = 0;  // vxrender's default background is black
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      // At packs a pixel as 0xRRGGBB, so just pure black equals 0. Even a nearly black pixel such
      // as 0x000001 counts as model.
      if (img.At(x, y) == background) continue;
      b.minX = std::min(b.minX, x), b.maxX = std::max(b.maxX, x);
      b.minY = std::min(b.minY, y), b.maxY = std::max(b.maxY, y);
      if (x == 0 || y == 0 || x == img.width - 1 || y == img.height - 1) b.touches = true;
    }
  return b;
}

bool Have(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

struct FramingCase {
  // Also becomes the suffix of the gtest test name, so it must be unique and hold only letters,
  // digits and underscores.
  const char* name;
  std::string file;
  bool convertFirst;  // through vxs-convert to a .vxs, else opened directly
};

class Framing : public ::testing::TestWithParam<FramingCase> {};

TEST_P(Framing, TheWholeModelFillsTheDefaultViewport) {
  const FramingCase& c = GetParam();
  // The skip comes before the scratch folder is made, so a skipped case leaves nothing behind.
  if (!Have(c.file))
    GTEST_SKIP() << c.file << " is not installed (scripts/install-deps.sh installs its package)";
  // mkdtemp writes the final name over the X characters, so this has to be a writable array rather
  // than a pointer to a literal.
  char tmpl[] = "/tmp/vxframing-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl, scene = c.file, png = dir + "/out.png";
  if (c.convertFirst) {
    scene = dir + "/model.vxs";
    // The single quotes keep the shell from splitting paths at spaces; a path that itself holds a
    // single quote would break the command.
    std::string cmd =
        std::string(VXS_CONVERT_PROGRAM) + " --no-progress '" + c.file + "' '" + scene + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  std::string cmd = std::string(VXRENDER_PATH) + " '" + scene + "' -o '" + png + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  RgbImage img;
  ASSERT_TRUE(ReadPng(png, img));
  // The pixels are in memory by now, so the folder can go before the checks that may end the test.
  std::filesystem::remove_all(dir);
  // No size is passed to vxrender, so these two numbers pin its default.
  EXPECT_EQ(img.width, 392);
  EXPECT_EQ(img.height, 329);
  Box b = ModelBox(img);
  ASSERT_GE(b.maxX, 0) << "nothing drawn";
  EXPECT_FALSE(b.touches) << c.name << ": the model reaches the edge (" << b.minX << "," << b.minY << ")-("
                          << b.maxX << "," << b.maxY << ")";
  // Both bounds are inclusive, hence the + 1. The larger share decides, as a long thin model can
  // fill only one side: at width 392, 236 columns give 0.602 and pass, while 235 give 0.599 and do
  // not.
  double spanX = double(b.maxX - b.minX + 1) / img.width, spanY = double(b.maxY - b.minY + 1) / img.height;
  EXPECT_GE(std::max(spanX, spanY), 0.6) << c.name << ": spans " << spanX << " x " << spanY;
}

// The samples come from the source tree, while the other two folders belong to installed packages,
// and a file absent from them skips its case.
const std::string kExamples = std::string(VX_SOURCE_DIR) + "/examples/";
const std::string kAssimp = "/usr/share/assimp/models/";
const std::string kOcct = "/usr/share/opencascade/data/";

INSTANTIATE_TEST_SUITE_P(
    SamplesAndRealModels, Framing,
    ::testing::Values(FramingCase{"bracket", kExamples + "bracket.vxs", false},
                      FramingCase{"robot_arm", kExamples + "robot-arm.vxs", false},
                      FramingCase{"wuson_ply_converted", kAssimp + "PLY/Wuson.ply", true},
                      FramingCase{"spider_stl_converted", kAssimp + "STL/Spider_binary.stl", true},
                      FramingCase{"collada_converted", kAssimp + "Collada/COLLADA.dae", true},
                      FramingCase{"linkrods_step_converted", kOcct + "step/linkrods.step", true},
                      FramingCase{"wuson_obj_direct", kAssimp + "OBJ/WusonOBJ.obj", false},
                      FramingCase{"chair_brep_direct", kOcct + "occ/MODERN_Chair_1.brep", false},
                      FramingCase{"bearing_iges_direct", kOcct + "iges/bearing.iges", false},
                      FramingCase{"box_gltf_direct", kAssimp + "glTF2/BoxTextured-glTF/BoxTextured.gltf",
                                  false}),
    [](const ::testing::TestParamInfo<FramingCase>& info) { return std::string(info.param.name); });

}  // namespace
