// Splash screen, About box and mouse help on the headless backend: the
// splash's place on a 1024 x 768 screen, its artwork by display colour
// count, its notices and how it closes; the two modal dialogs with their
// texts, which only OK or Enter ends.
#include <string>

#include "platform/desktop/automation.h"
#include "panels_fixture.h"
#include "vxview/panels/dialog_templates.h"
#include "vxview/panels/panel_images.h"
#include "vxview/panels/panel_resources.h"

namespace paneltest {
namespace {

constexpr const char* SPLASH_TITLE = "Vistaro Splash Screen Title";

// The artwork pixel at (x, y) as the resource holds it.
uint32_t ArtPixel(int bitsPerPixel, int x, int y) {
  const IndexedRaster art = MakeSplashArt(bitsPerPixel);
  return art.colourTable[art.indices[y * art.width + x]];
}

class SplashTest : public DesktopTest {
 protected:
  void TearDown() override {
    CloseSplashScreen();
    DesktopTest::TearDown();
  }
  // A spot of the sky where the two depths of the artwork differ.
  void FindDifferingPixel(int* x, int* y) {
    for (int yy = 10; yy < 140; ++yy)
      for (int xx = 300; xx < 500; ++xx)
        if (ArtPixel(8, xx, yy) != ArtPixel(4, xx, yy)) {
          *x = xx;
          *y = yy;
          return;
        }
    FAIL() << "the two artworks do not differ";
  }
};

TEST_F(SplashTest, SitsAtTheCentreOfA1024By768ScreenWith256ColourArt) {
  desk::HeadlessSetDisplay(24, 1024, 768);
  EXPECT_EQ(DisplayColourCount(), 256);
  ShowSplashScreen(inst);
  desk::Window splash = desk::FindWindow(nullptr, SPLASH_TITLE);
  ASSERT_NE(splash, nullptr);
  const desk::Rect r = desk::GetWindowRect(splash);
  EXPECT_EQ(r.left, 256);
  EXPECT_EQ(r.top, 218);
  EXPECT_EQ(r.right - r.left, 512);
  EXPECT_EQ(r.bottom - r.top, 332);
  EXPECT_TRUE(desk::IsWindowVisible(splash));
  int x = 0, y = 0;
  FindDifferingPixel(&x, &y);
  EXPECT_EQ(desk::WindowPixel(splash, x, y), ArtPixel(8, x, y));
  EXPECT_EQ(desk::WindowPixel(splash, 20, 200), ArtPixel(8, 20, 200));
  // The notices are written in black over the light band.
  int makerInk = 0, protectionInk = 0;
  for (int yy = 246; yy < 332 - 47; ++yy)
    for (int xx = 290; xx < 512 - 83; ++xx) makerInk += desk::WindowPixel(splash, xx, yy) == 0 ? 1 : 0;
  for (int yy = 292; yy < 332 - 8; ++yy)
    for (int xx = 13; xx < 512 - 13; ++xx) protectionInk += desk::WindowPixel(splash, xx, yy) == 0 ? 1 : 0;
  EXPECT_GT(makerInk, 30);
  EXPECT_GT(protectionInk, 30);
  // Painting the window again does not bring the artwork back or erase it:
  // it has no paint handling, and a repaint with nothing invalid is no-op.
  desk::HeadlessRunUntilIdle();
  EXPECT_EQ(desk::WindowPixel(splash, x, y), ArtPixel(8, x, y));
  CloseSplashScreen();
  EXPECT_EQ(desk::FindWindow(nullptr, SPLASH_TITLE), nullptr);
  CloseSplashScreen();  // none left: nothing happens
}

TEST_F(SplashTest, ArtworkFollowsTheDisplayColourCount) {
  struct Case {
    int bits;
    int colours;
    int artBits;
  };
  const Case cases[] = {{4, 16, 4}, {8, 256, 8}, {16, 256, 8}, {32, 256, 8}};
  for (const Case& c : cases) {
    desk::HeadlessSetDisplay(c.bits, 800, 600);
    EXPECT_EQ(DisplayColourCount(), c.colours) << c.bits;
    ShowSplashScreen(inst);
    desk::Window splash = desk::FindWindow(nullptr, SPLASH_TITLE);
    ASSERT_NE(splash, nullptr) << c.bits;
    const desk::Rect r = desk::GetWindowRect(splash);
    EXPECT_EQ(r.left, (800 - 512) / 2);
    EXPECT_EQ(r.top, (600 - 332) / 2);
    int x = 0, y = 0;
    FindDifferingPixel(&x, &y);
    EXPECT_EQ(desk::WindowPixel(splash, x, y), ArtPixel(c.artBits, x, y)) << c.bits;
    CloseSplashScreen();
  }
}

TEST_F(SplashTest, AClickClosesItAndMissingArtworkMeansNoSplash) {
  ShowSplashScreen(inst);
  desk::Window splash = desk::FindWindow(nullptr, SPLASH_TITLE);
  ASSERT_NE(splash, nullptr);
  desk::HeadlessClick(splash, 100, 100);
  desk::HeadlessRunUntilIdle();
  EXPECT_FALSE(desk::IsWindow(splash));
  EXPECT_EQ(desk::FindWindow(nullptr, SPLASH_TITLE), nullptr);

  desk::ResourceClearAll();
  ShowSplashScreen(inst);
  EXPECT_EQ(desk::FindWindow(nullptr, SPLASH_TITLE), nullptr);
  EXPECT_TRUE(desk::TopLevelWindows().empty());
}

class ModalTextTest : public ViewerTest {
 protected:
  static std::string Text(desk::Window dialog, int id) {
    char text[128] = {};
    desk::GetDlgItemText(dialog, id, text, sizeof text);
    return text;
  }
  static void PressOk(desk::Window dialog) {
    const desk::Rect r = desk::GetControlRect(desk::GetDlgItem(dialog, IDOK));
    desk::HeadlessClick(dialog, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  // Runs command id; Escape and the close box first, then finish(dialog).
  // Gives how many steps ran with the dialog still open.
  int EscapeCloseBoxThen(int command, const char* caption, std::string* version,
                         const std::function<void(desk::Window)>& finish) {
    int openSteps = 0;
    auto dialog = [caption] { return desk::FindWindow(nullptr, caption); };
    InModal({[&] {
               ASSERT_NE(dialog(), nullptr);
               ++openSteps;
               if (version) *version = Text(dialog(), IDC_VERSION);
               desk::HeadlessKey(dialog(), VK_ESCAPE);
             },
             [&] {
               ASSERT_NE(dialog(), nullptr);
               ++openSteps;
               desk::HeadlessCloseBox(dialog());
             },
             [&] {
               ASSERT_NE(dialog(), nullptr);
               ++openSteps;
               finish(dialog());
             }},
            [&] { desk::SendMessage(window, WM_COMMAND, uintptr_t(command), 0); });
    desk::HeadlessRunUntilIdle();
    EXPECT_EQ(dialog(), nullptr);
    return openSteps;
  }
};

TEST_F(ModalTextTest, AboutBoxShowsTheVersionAndOnlyOkEndsIt) {
  std::string version;
  EXPECT_EQ(EscapeCloseBoxThen(106, "About Korvex - Vistaro", &version, PressOk), 3);
  EXPECT_EQ(version, "05.05.00.02 Windows NT (Initial Release)");
}

TEST_F(ModalTextTest, EnterEndsTheAboutBoxAndTheMouseHelp) {
  auto enter = [](desk::Window d) { desk::HeadlessKey(d, VK_RETURN); };
  EXPECT_EQ(EscapeCloseBoxThen(106, "About Korvex - Vistaro", nullptr, enter), 3);
  EXPECT_EQ(EscapeCloseBoxThen(142, "Help on Mouse Actions", nullptr, enter), 3);
}

TEST_F(ModalTextTest, MouseHelpListsTheGesturesAndOnlyOkEndsIt) {
  std::string title;
  auto check = [&](desk::Window d) {
    title = Text(d, IDC_MOUSE_TITLE);
    PressOk(d);
  };
  EXPECT_EQ(EscapeCloseBoxThen(142, "Help on Mouse Actions", nullptr, check), 3);
  EXPECT_EQ(title, "MOUSE ACTIONS:");
}

}  // namespace
}  // namespace paneltest
