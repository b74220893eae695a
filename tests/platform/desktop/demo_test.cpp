// The demo program through the fltk backend on a real X server: a private
// Xvfb (started here; the X server of DISPLAY is used only when Xvfb is not
// installed), screenshots of the root window with ImageMagick's import, and
// pixel checks that the window, its menu bar, its animated client area and
// its message box show. The box is opened with the demo's accelerator and
// answered with a click (xdotool), after which the demo closes itself. Leaks inside the X font libraries are
// suppressed (lsan.supp) for the demo; ours are still reported.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "x_test_support.h"

namespace {

class DemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/deskdemo-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void NeedDisplay() {
    if (OnPath("Xvfb")) {
      StartXvfb();
    } else if (const char* d = std::getenv("DISPLAY"); d && *d) {
      display = d;
    }
  }
  void TearDown() override {
    if (demo > 0) {
      kill(demo, SIGKILL);
      waitpid(demo, nullptr, 0);
    }
    xserver.Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  void StartXvfb() {
    if (xserver.Start()) display = xserver.display;
  }

  // A screenshot of the whole screen; a busy machine gets a few tries.
  bool Shot(const std::string& name, Image* img) {
    std::string path = dir + "/" + name;
    std::string cmd = "DISPLAY=" + display + " import -window root " + path + " 2>>" + dir + "/import.err";
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (std::system(cmd.c_str()) == 0 && ReadPng(path, img)) return true;
      SleepMs(200);
    }
    std::string err = ReadAll(dir + "/import.err");
    ADD_FAILURE() << "screenshot failed: " << err;
    return false;
  }
  static std::string ReadAll(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
      char buf[512];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
      std::fclose(f);
    }
    return out;
  }

  std::string dir;
  std::string display;
  PrivateXvfb xserver;
  pid_t demo = -1;
};

constexpr uint32_t kClient = 0x2040A0;  // the demo's client colour

bool IsGrey(uint32_t p) {
  int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  return std::abs(r - g) < 8 && std::abs(g - b) < 8 && r > 150 && r < 250;
}

TEST_F(DemoTest, WindowMenuBarAnimationAndMessageBoxShow) {
  NeedDisplay();
  if (display.empty()) GTEST_SKIP() << "no X server: Xvfb is not installed and DISPLAY is unset";
  if (!OnPath("import")) GTEST_SKIP() << "ImageMagick's import is not installed";
  std::string out = dir + "/demo.out";
  demo = fork();
  if (demo == 0) {
    setenv("DISPLAY", display.c_str(), 1);
    std::string supp = std::string("suppressions=") + VX_SOURCE_DIR + "/tests/platform/desktop/lsan.supp";
    setenv("LSAN_OPTIONS", supp.c_str(), 1);
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) dup2(fd, 1);
    int efd = open((out + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (efd >= 0) dup2(efd, 2);
    execl(DEMO_PATH, DEMO_PATH, "--exit-after", "6000", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(demo, 0);

  // Wait for the window to show (sanitized builds start slowly).
  Image a, b, c;
  Box client;
  for (int i = 0; i < 80; ++i) {
    SleepMs(150);
    ASSERT_TRUE(Shot("a.png", &a));
    client = FindColour(a, kClient);
    if (client.count > 50000) break;
  }
  ASSERT_GT(client.count, 50000) << "the demo's client area never showed; demo alive: "
                                 << (waitpid(demo, nullptr, WNOHANG) == 0)
                                 << "; its errors: " << ReadAll(out + ".err");
  // The client area is 392 x 375 (400 x 420 outer less the frame allowance); the square covers part of it.
  EXPECT_EQ(client.right - client.left, 392);
  EXPECT_EQ(client.bottom - client.top, 375);
  // The menu bar sits right above the client area.
  int greyRow = 0;
  for (int x = client.left; x < client.right; ++x)
    if (IsGrey(a.At(x, client.top - 12))) ++greyRow;
  EXPECT_GT(greyRow, 300);
  // Text of the menu (dark pixels) in the bar.
  int dark = 0;
  for (int y = client.top - 24; y < client.top; ++y)
    for (int x = client.left; x < client.left + 100; ++x)
      if ((a.At(x, y) & 0xFF) < 0x40) ++dark;
  EXPECT_GT(dark, 20);

  SleepMs(300);
  ASSERT_TRUE(Shot("b.png", &b));
  int changed = 0;
  for (int y = client.top; y < client.bottom; ++y)
    for (int x = client.left; x < client.right; ++x)
      if (a.At(x, y) != b.At(x, y)) ++changed;
  EXPECT_GT(changed, 200) << "the client area did not change between two screenshots 300 ms apart";

  if (!OnPath("xdotool")) {
    // Without xdotool nothing can press keys or buttons: the demo just ends on its own.
    EXPECT_EQ(WaitChild(demo, 10000), 0);
    demo = -1;
    GTEST_SKIP() << "xdotool is not installed: the message box part was not run";
  }
  // The menu bar is the menu model: View shows "Animate" checked; choosing
  // it stops the animation and unchecks it, which the bar shows next time.
  auto click = [&](int x, int y) {
    std::string cmd = "DISPLAY=" + display + " xdotool mousemove " + std::to_string(x) + " " +
                      std::to_string(y) + " click 1 >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
  };
  const int barY = client.top - 12, viewX = client.left + 67;
  const Box popupArea{client.left + 4, client.top, client.left + 96, client.top + 22, 0};
  auto popupGrey = [&](const Image& img) {
    int n = 0;
    for (int y = popupArea.top; y < popupArea.bottom; ++y)
      for (int x = popupArea.left; x < popupArea.right; ++x)
        if (IsGrey(img.At(x, y))) ++n;
    return n;
  };
  Image m1, m2, m3, m4;
  ASSERT_TRUE(click(viewX, barY));
  SleepMs(400);
  ASSERT_TRUE(Shot("m1.png", &m1));
  EXPECT_GT(popupGrey(m1), 800) << "the View menu did not open";
  ASSERT_TRUE(click(client.left + 60, client.top + 11));  // "Animate"
  SleepMs(400);
  ASSERT_TRUE(Shot("m2.png", &m2));
  SleepMs(300);
  ASSERT_TRUE(Shot("m3.png", &m3));
  int moved = 0;
  for (int y = client.top + 30; y < client.bottom; ++y)
    for (int x = client.left; x < client.right; ++x)
      if (m2.At(x, y) != m3.At(x, y)) ++moved;
  EXPECT_EQ(moved, 0) << "the animation did not stop";
  ASSERT_TRUE(click(viewX, barY));
  SleepMs(400);
  ASSERT_TRUE(Shot("m4.png", &m4));
  EXPECT_GT(popupGrey(m4), 800);
  int checkChanged = 0;
  for (int y = popupArea.top; y < popupArea.bottom; ++y)
    for (int x = popupArea.left; x < popupArea.right; ++x)
      if (m1.At(x, y) != m4.At(x, y)) ++checkChanged;
  EXPECT_GT(checkChanged, 20) << "the check mark did not go";
  ASSERT_TRUE(click(client.left + 60, client.top + 11));  // animate again, closing the menu
  SleepMs(300);

  // Ctrl+B, the demo's accelerator, opens the message box (a grey panel over
  // part of the screen); a click on its OK button answers it.
  std::string key = "DISPLAY=" + display + " xdotool key ctrl+b >/dev/null 2>&1";
  ASSERT_EQ(std::system(key.c_str()), 0);
  int greyBefore = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (IsGrey(a.At(x, y))) ++greyBefore;
  bool boxSeen = false;
  for (int i = 0; i < 60 && !boxSeen; ++i) {
    SleepMs(150);
    ASSERT_TRUE(Shot("c.png", &c));
    int grey = 0;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        if (IsGrey(c.At(x, y))) ++grey;
    boxSeen = grey > greyBefore + 8000;
  }
  EXPECT_TRUE(boxSeen) << "no message box showed";
  if (boxSeen) {
    // Without a window manager the keyboard goes to the window under the pointer: point into the box.
    Box panel;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        if (IsGrey(c.At(x, y)) && !IsGrey(a.At(x, y))) {
          panel.left = std::min(panel.left, x);
          panel.top = std::min(panel.top, y);
          panel.right = std::max(panel.right, x + 1);
          panel.bottom = std::max(panel.bottom, y + 1);
        }
    // The box's only button, OK, sits in its bottom right corner.
    std::string cmd = "DISPLAY=" + display + " xdotool mousemove " + std::to_string(panel.right - 30) + " " +
                      std::to_string(panel.bottom - 23) + " click 1 >/dev/null 2>&1";
    int rc = -1;
    for (int i = 0; i < 20 && rc < 0; ++i) {
      if (std::system(cmd.c_str()) != 0) break;
      rc = WaitChild(demo, 500);
    }
    if (rc < 0) rc = WaitChild(demo, 10000);
    EXPECT_EQ(rc, 0) << "the demo did not close itself after the box was answered";
    if (rc >= 0) demo = -1;
    FILE* f = std::fopen(out.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[128] = {};
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    std::fclose(f);
    int frames = 0;
    EXPECT_EQ(std::sscanf(line, "desktop-demo: %d frames", &frames), 1);
    EXPECT_GT(frames, 20);
  }
}

TEST_F(DemoTest, HeadlessDemoDrawsTheSameClientArea) {
  std::string png = dir + "/headless.png";
  std::string cmd = std::string(DEMO_PATH) + " --headless --exit-after 400 --save " + png + " >/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  Image img;
  ASSERT_TRUE(ReadPng(png, &img));
  EXPECT_EQ(img.width, 392);
  EXPECT_EQ(img.height, 375);
  Box client = FindColour(img, kClient);
  EXPECT_GT(client.count, 392 * 375 - 40 * 40 - 2000);
  Box square = FindColour(img, 0xFFFFFF);
  EXPECT_EQ(square.count, 40 * 40);
  EXPECT_EQ(square.left, 80);  // 20 frames of 4 pixels
}

}  // namespace
