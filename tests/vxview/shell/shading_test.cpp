// Settings > Shading in the running viewer: Smooth for a new install and
// for a settings file without the key, Flat when saved so, the menu marks
// and the camera following the command, the choice written on close; a
// round part without facet steps in Smooth and with them in Flat; the
// bracket's "Underside" view lit in Smooth and left as before in Flat.
#include <cstring>

#include "shading_scene.h"
#include "shell_fixture.h"
#include "vxview/shell/commands.h"

namespace shelltest {
namespace {

bool Checked(int id) {
  return desk::GetMenuState(desk::GetMenu(mainWindow), uint32_t(id), MF_BYCOMMAND) & MF_CHECKED;
}

struct Shown {
  int camera = 0;  // the camera's shading
  bool smoothMark = false, flatMark = false;
};
Shown Now() {
  return Shown{r3d::CameraGetShading(gViewer.camera), Checked(CMD_SHADING_SMOOTH), Checked(CMD_SHADING_FLAT)};
}
void ExpectShown(const Shown& s, bool smooth) {
  EXPECT_EQ(s.camera, smooth ? r3d::SHADING_SMOOTH : r3d::SHADING_FLAT);
  EXPECT_EQ(s.smoothMark, smooth);
  EXPECT_EQ(s.flatMark, !smooth);
}

TEST_F(ShellTest, ShadingReadsSmoothUnlessSavedFlat) {
  struct Case {
    const char* ini;  // nullptr: no settings file
    bool smooth;
  } cases[] = {{nullptr, true},
               {"[Options]\nObjectMomentum=1\n", true},
               {"[Look]\nShading=Flat\n", false},
               {"[Look]\nShading=flat\n", false},
               {"[Look]\nShading=Smooth\n", true},
               {"[Look]\nShading=Gouraud\n", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini ? c.ini : "no file");
    std::filesystem::remove(SettingsPath());
    if (c.ini) WriteSettingsFile(c.ini);
    Shown shown;
    RunViewer("", {[] { Command(CMD_RESET); }, [&] { shown = Now(); }});
    ExpectShown(shown, c.smooth);
  }
}

TEST_F(ShellTest, ShadingCommandsSwitchMarksAndAreSavedOnClose) {
  std::string scene = Path("cylinder.vxs");
  ASSERT_TRUE(shadingtest::WriteCylinderScene(scene));
  Shown first, flat, smooth;
  desk::HeadlessPushMessageBoxAnswer(IDYES);
  RunViewer(scene.c_str(), {[&] { first = Now(); }, [] { Command(CMD_SHADING_FLAT); },
                            [&] {
                              flat = Now();
                              Command(CMD_SHADING_SMOOTH);
                            },
                            [&] {
                              smooth = Now();
                              Command(CMD_SHADING_FLAT);
                            }});
  ExpectShown(first, true);
  ExpectShown(flat, false);
  ExpectShown(smooth, true);
  EXPECT_EQ(BoxesWith("Save the new Viewer settings?"), 1);
  std::string ini = ReadSettingsFile();
  EXPECT_NE(ini.find("[Look]"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Shading=Flat"), std::string::npos) << ini;
  Shown again;
  RunViewer(scene.c_str(), {[&] { again = Now(); }});
  ExpectShown(again, false);
}

// The middle row across the inner 80 % of the cylinder's width.
shadingtest::ScanLine ScanCylinder() {
  int vx, vy, w, h, stride = 0;
  r3d::CameraGetViewport(gViewer.camera, &vx, &vy, &w, &h);
  const uint32_t* px = r3d::CameraPixels(gViewer.camera, &stride);
  const int y = h / 2;
  int left = -1, right = -1;
  for (int x = 0; x < w; ++x)
    if (px[size_t(y) * size_t(stride) + size_t(x)] != px[size_t(y) * size_t(stride)]) {
      if (left < 0) left = x;
      right = x;
    }
  EXPECT_GT(right - left, 60);
  const int middle = (left + right) / 2, half = (right - left) * 2 / 5;
  return shadingtest::Scan(px, stride, y, middle - half, middle + half);
}

TEST_F(ShellTest, RoundPartShowsNoFacetStepsInSmoothAndStepsInFlat) {
  std::string scene = Path("cylinder.vxs");
  ASSERT_TRUE(shadingtest::WriteCylinderScene(scene));
  shadingtest::ScanLine smooth, flat;
  RunViewer(scene.c_str(), {[&] { smooth = ScanCylinder(); }, [] { Command(CMD_SHADING_FLAT); },
                            [&] { flat = ScanCylinder(); }});
  EXPECT_LE(smooth.largestStep, 5);
  EXPECT_EQ(smooth.wrongWay, 0);
  EXPECT_GE(flat.largestStep, 10);
}

// Mean of the brightest channel over the pixels that are not background.
double MeanModelBrightness() {
  int vx, vy, w, h, stride = 0;
  r3d::CameraGetViewport(gViewer.camera, &vx, &vy, &w, &h);
  const uint32_t* px = r3d::CameraPixels(gViewer.camera, &stride);
  float r, g, b;
  r3d::CameraGetBackground(gViewer.camera, &r, &g, &b);
  const uint32_t bg = uint32_t(std::lround(r * 255)) << 16 | uint32_t(std::lround(g * 255)) << 8 |
                      uint32_t(std::lround(b * 255));
  double sum = 0;
  long n = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t p = px[size_t(y) * size_t(stride) + size_t(x)];
      if (p == bg) continue;
      sum += std::max({p >> 16 & 255, p >> 8 & 255, p & 255});
      ++n;
    }
  EXPECT_GT(n, 1000);
  return n ? sum / double(n) : 0;
}

int SavedViewNamed(const char* name) {
  for (int i = 0; i < savedViewCount; ++i)
    if (std::strcmp(savedViews[i].name, name) == 0) return i;
  return -1;
}

void HeadlightTransform(float out[16]) {
  r3d::Matrix* m = r3d::MatrixCreate();
  r3d::LightGetTransform(gViewer.headlight, m);
  for (int i = 0; i < 16; ++i) out[i] = r3d::MatrixGetElement(m, i / 4, i % 4);
  r3d::MatrixDestroy(m);
}

// In Flat the saved view leaves the headlight where the opening view put
// it, so the underside is dark; in Smooth it is lit as well as the opening
// view is.
TEST_F(ShellTest, BracketUndersideIsLitInSmoothAndAsBeforeInFlat) {
  std::string bracket = std::string(VX_SOURCE_DIR) + "/examples/bracket.vxs";
  for (bool smooth : {true, false}) {
    SCOPED_TRACE(smooth ? "smooth" : "flat");
    std::filesystem::remove(SettingsPath());
    if (!smooth) WriteSettingsFile("[Look]\nShading=Flat\n");
    int underside = -1;
    double opening = 0, under = 0;
    float lightBefore[16], lightAfter[16];
    RunViewer(bracket.c_str(), {[&] {
                                  opening = MeanModelBrightness();
                                  HeadlightTransform(lightBefore);
                                  underside = SavedViewNamed("Underside");
                                  Command(CMD_SAVED_VIEW_FIRST + std::max(underside, 0));
                                },
                                [&] {
                                  under = MeanModelBrightness();
                                  HeadlightTransform(lightAfter);
                                }});
    ASSERT_GE(underside, 0);
    bool lightMoved = std::memcmp(lightBefore, lightAfter, sizeof lightBefore) != 0;
    EXPECT_EQ(lightMoved, smooth);
    if (smooth)
      EXPECT_GT(under, 0.75 * opening) << under << " against " << opening;
    else
      EXPECT_LT(under, 0.6 * opening) << under << " against " << opening;
  }
}

}  // namespace
}  // namespace shelltest
