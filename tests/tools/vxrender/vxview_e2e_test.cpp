// End to end under X: the real vxview (desktop backend over FLTK) on the
// L-shaped part, a left-button drag with xdotool that changes the image,
// then a click on the toolbar's Fit button that frames the part. The test
// runs on a private Xvfb display when Xvfb is installed (so no other test
// moves the same pointer), else on $DISPLAY, and is skipped without either.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/tools/vxrender/png_image.h"
#include "tests/tools/vxrender/test_scene.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

bool OnPath(const char* program) {
  std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

std::string Output(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

using Shot = RgbImage;

class VxViewE2E : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vxview_e2e_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    if (viewer > 0) {
      kill(viewer, SIGTERM);
      waitpid(viewer, nullptr, 0);
    }
    if (xvfb > 0) {
      kill(xvfb, SIGTERM);
      waitpid(xvfb, nullptr, 0);
    }
    fs::remove_all(dir);
  }
  // A private Xvfb; its display name, or "" when it did not start.
  std::string StartXvfb() {
    int fds[2];
    if (pipe(fds) != 0) return "";
    std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd",  fd,          "-screen",
                                     "0",    "1024x768x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawnp(&xvfb, "Xvfb", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    std::string number;
    char c;
    while (rc == 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (rc != 0 || number.empty()) return "";
    return ":" + number;
  }
  // A screenshot of the viewer window; retried, as import can fail on a
  // busy machine.
  bool Screenshot(const std::string& name, Shot& shot) {
    std::string path = dir + "/" + name;
    std::string cmd = "import -display " + display + " -window " + windowId + " png:" + path + " 2>/dev/null";
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (std::system(cmd.c_str()) == 0 && ReadPng(path, shot)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }
  std::string Xdo(const std::string& args) {
    return Output("DISPLAY=" + display + " xdotool " + args + " 2>/dev/null");
  }
  // Pixels of the 3D band that differ between two shots.
  int Differences(const Shot& a, const Shot& b) {
    int n = 0;
    for (int y = viewTop; y < viewTop + viewHeight; ++y)
      for (int x = 0; x < a.width; ++x) n += a.At(x, y) != b.At(x, y);
    return n;
  }
  // Takes shots until one differs from before by more than minimum pixels.
  bool WaitForChange(const Shot& before, Shot& after, int minimum, const char* name) {
    for (int i = 0; i < 100; ++i) {
      if (Screenshot(name, after) && after.width == before.width && after.height == before.height &&
          Differences(before, after) > minimum)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  std::string dir, display, windowId;
  pid_t viewer = 0, xvfb = 0;
  int viewTop = 0, viewHeight = 0;
};

TEST_F(VxViewE2E, DragTurnsTheSceneAndFitFramesIt) {
  if (!OnPath("xdotool") || !OnPath("import"))
    GTEST_SKIP() << "xdotool or ImageMagick's import is not installed";
  if (OnPath("Xvfb")) display = StartXvfb();
  if (display.empty() && std::getenv("DISPLAY")) display = std::getenv("DISPLAY");
  if (display.empty()) GTEST_SKIP() << "no X display: Xvfb is not installed and DISPLAY is not set";

  std::string scene = dir + "/part.vxs";
  ASSERT_TRUE(WriteLPartScene(scene));
  // The viewer writes its settings and takes its one-instance lock in the
  // test's own folder.
  std::vector<std::string> env = {"DISPLAY=" + display, "XDG_CONFIG_HOME=" + dir,
                                  "VX_INSTANCE_LOCK_DIR=" + dir};
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    if (s.rfind("DISPLAY=", 0) && s.rfind("XDG_CONFIG_HOME=", 0) && s.rfind("VX_INSTANCE_LOCK_DIR=", 0))
      env.push_back(s);
  }
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string program = VXVIEW_PATH;
  std::vector<char*> argv = {program.data(), scene.data(), nullptr};
  std::string log = dir + "/viewer.log";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  int spawned = posix_spawn(&viewer, program.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ASSERT_EQ(spawned, 0);

  // The window appears after the 3-second splash.
  for (int i = 0; i < 300 && windowId.empty(); ++i) {
    std::string ids = Xdo("search --all --onlyvisible --pid " + std::to_string(viewer) +
                          " --name 'Korvex - Vistaro Viewer'");
    if (!ids.empty())
      windowId = ids.substr(0, ids.find('\n'));
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (windowId.empty()) {
    int status = 0;
    bool ended = waitpid(viewer, &status, WNOHANG) == viewer;
    if (ended) viewer = 0;
    std::string text = Output("cat " + log);
    FAIL() << "no viewer window on " << display << (ended ? " (the viewer ended)" : " (the viewer runs)")
           << "; its output:\n"
           << text << "\nwindows: " << Xdo("search --name ''");
  }
  Shot start;
  ASSERT_TRUE(Screenshot("start.png", start));
  // The client area (375 rows at the viewer's initial size) sits below the
  // menu bar; the 3D band starts 26 rows into it and leaves 20 at the bottom.
  int clientTop = start.height - 375;
  ASSERT_GE(clientTop, 0);
  viewTop = clientTop + 26;
  viewHeight = 375 - 46;
  // Wait for the first paint of the scene.
  int covered = 0;
  for (int i = 0; i < 100 && covered <= 200; ++i) {
    if (i > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ASSERT_TRUE(Screenshot("start.png", start));
    }
    covered = 0;
    for (int y = viewTop; y < viewTop + viewHeight; ++y)
      for (int x = 0; x < start.width; ++x) covered += start.At(x, y) != 0;
  }
  ASSERT_GT(covered, 200) << "the part does not show";

  // Drag with the left button from the centre of the view to the right.
  int cx = start.width / 2, cy = viewTop + viewHeight / 2;
  std::string drag =
      "mousemove --window " + windowId + " " + std::to_string(cx) + " " + std::to_string(cy) + " mousedown 1";
  for (int dx = 10; dx <= 80; dx += 10)
    drag += " sleep 0.05 mousemove --window " + windowId + " " + std::to_string(cx + dx) + " " +
            std::to_string(cy);
  drag += " sleep 0.05 mouseup 1";
  Xdo(drag);
  Shot dragged;
  ASSERT_TRUE(WaitForChange(start, dragged, 500, "dragged.png")) << "the drag did not change the image";

  // Press and release the Fit button (x 119..142, y 2..23 of the client area).
  Xdo("mousemove --window " + windowId + " 131 " + std::to_string(clientTop + 13) + " click 1");
  Shot fitted;
  ASSERT_TRUE(WaitForChange(dragged, fitted, 500, "fitted.png")) << "Fit did not change the image";
  int minX = fitted.width, maxX = -1, minY = fitted.height, maxY = -1;
  for (int y = viewTop; y < viewTop + viewHeight; ++y)
    for (int x = 0; x < fitted.width; ++x)
      if (fitted.At(x, y) != 0) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
      }
  ASSERT_GT(maxX, minX);
  // The part is framed: inside the view, about its middle, and large.
  EXPECT_GT(minX, 0);
  EXPECT_LT(maxX, fitted.width - 1);
  EXPECT_GT(minY, viewTop);
  EXPECT_LT(maxY, viewTop + viewHeight - 1);
  EXPECT_NEAR((minX + maxX) / 2.0, fitted.width / 2.0, fitted.width * 0.15);
  EXPECT_NEAR((minY + maxY) / 2.0, viewTop + viewHeight / 2.0, viewHeight * 0.15);
  EXPECT_GT(std::max(double(maxX - minX) / fitted.width, double(maxY - minY) / viewHeight), 0.4);
}

}  // namespace
