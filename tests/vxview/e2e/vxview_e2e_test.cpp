// End to end: the real vxview program on a real X display (the Xvfb that
// scripts/test.sh starts). It opens the sample bracket, shows it with its
// toolbar and status bar, opens the robot arm with Ctrl+O through the file
// dialog, and closes through File > Exit. It runs on a private Xvfb when it
// can start one, else on $DISPLAY; skipped when there is neither. The
// release build's viewer (the one packaged) gives a big mesh's memory back
// when a small scene replaces it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// command with each ' written as '\'' for a single-quoted shell word.
std::string Quoted(const std::string& command) {
  std::string out;
  for (char c : command) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out;
}

// Runs a shell command (bounded to 10 seconds, so a tool waiting for an event
// that never comes cannot hang the test) and gives its output.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(("timeout 10 sh -c '" + Quoted(command) + "'").c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Polls up to seconds for a visible window of process pid whose title is
// exactly title; gives its id.
std::string WaitForWindow(const std::string& pid, const std::string& title, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
  while (std::chrono::steady_clock::now() < end) {
    std::string ids = Shell("xdotool search --pid " + pid + " --onlyvisible --name '" + title + "'");
    size_t at = 0;
    while (at < ids.size()) {
      size_t next = ids.find('\n', at);
      std::string id = ids.substr(at, next == std::string::npos ? std::string::npos : next - at);
      if (!id.empty() && Shell("xdotool getwindowname " + id) == title) return id;
      if (next == std::string::npos) break;
      at = next + 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return "";
}

struct Image {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  unsigned Pixel(int x, int y) const {
    size_t i = (size_t(y) * width + x) * 3;
    return unsigned(rgb[i]) << 16 | unsigned(rgb[i + 1]) << 8 | rgb[i + 2];
  }
};

// A window's contents through imagemagick's import, as binary PPM.
bool Screenshot(const std::string& window, const std::string& path, Image* image) {
  if (system(("timeout 20 import -window " + window + " -depth 8 ppm:" + path + " 2>/dev/null").c_str()) != 0)
    return false;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxValue = 0;
  in >> magic >> image->width >> image->height >> maxValue;
  in.get();
  if (magic != "P6" || maxValue != 255 || image->width <= 0 || image->height <= 0) return false;
  image->rgb.resize(size_t(image->width) * image->height * 3);
  in.read(reinterpret_cast<char*>(image->rgb.data()), std::streamsize(image->rgb.size()));
  return bool(in);
}

class VxviewE2E : public ::testing::Test {
 protected:
  std::filesystem::path dir;
  pid_t child = -1;
  pid_t xvfb = -1;
  std::string savedDisplay;

  // A private Xvfb (local socket only), so the pointer and keys this test
  // drives are not shared with other tests running on the common display.
  bool StartPrivateDisplay() {
    if (system("command -v Xvfb >/dev/null 2>&1") != 0) return false;
    // Xvfb picks a free display number itself and writes it to the pipe, so
    // tests starting at the same time never share one.
    int fds[2];
    if (pipe(fds) != 0) return false;
    xvfb = fork();
    if (xvfb < 0) return false;
    if (xvfb == 0) {
      close(fds[0]);
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
      }
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 10000) > 0) {
      char c;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (number.empty()) {
      kill(xvfb, SIGTERM);
      waitpid(xvfb, nullptr, 0);
      xvfb = -1;
      return false;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
  }

  void SetUp() override {
    if (getenv("DISPLAY")) savedDisplay = getenv("DISPLAY");
    if (!StartPrivateDisplay()) {
      if (savedDisplay.empty()) GTEST_SKIP() << "no X display (DISPLAY is not set and Xvfb cannot start)";
      setenv("DISPLAY", savedDisplay.c_str(), 1);
    }
    if (system("xdpyinfo >/dev/null 2>&1") != 0) GTEST_SKIP() << "the X display does not answer";
    if (system("command -v xdotool >/dev/null && command -v import >/dev/null") != 0)
      GTEST_SKIP() << "xdotool or imagemagick missing";
    char pattern[] = "/tmp/vxview-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    std::filesystem::create_directories(dir / "config");
  }
  void TearDown() override {
    if (child > 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    if (xvfb > 0) {
      kill(xvfb, SIGTERM);
      waitpid(xvfb, nullptr, 0);
    }
    if (savedDisplay.empty()) {
      unsetenv("DISPLAY");
    } else {
      setenv("DISPLAY", savedDisplay.c_str(), 1);
    }
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }

  // Starts the viewer of this build, or the program exe, on scene.
  void Start(const std::string& scene, std::string exe = "") {
    if (exe.empty()) exe = std::string(VX_BINARY_DIR) + "/vxview/vxview";
    ASSERT_TRUE(std::filesystem::exists(exe)) << exe;
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
      setenv("VX_INSTANCE_LOCK_DIR", dir.c_str(), 1);
      // The X font stack keeps process-lifetime caches that the leak checker
      // reports at exit; leaks are checked by the headless tests.
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      // The file dialog starts in the working directory: the samples.
      if (chdir((std::string(VX_SOURCE_DIR) + "/examples").c_str()) != 0) _exit(126);
      execl(exe.c_str(), "vxview", scene.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }

  // Exit code of the viewer, or -1 if it did not end within seconds.
  int WaitExit(double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(child, &status, WNOHANG) == child) {
        child = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
  }
};

// Resident bytes of process pid (-1 when it has gone).
long ResidentOf(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  long pages = 0, resident = -1;
  if (!(statm >> pages >> resident)) return -1;
  return resident * sysconf(_SC_PAGESIZE);
}

// Polls pid's resident bytes until they hold still for a second (within
// 1 MB), at most seconds; gives the last reading.
long SettledResident(pid_t pid, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
  long last = ResidentOf(pid);
  int still = 0;
  while (std::chrono::steady_clock::now() < end && still < 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    long now = ResidentOf(pid);
    still = std::labs(now - last) < (1L << 20) ? still + 1 : 0;
    last = now;
  }
  return last;
}

// Ctrl+O in window of process pid, name typed into the file dialog (which
// starts in the samples folder) and Return; waits for the dialog to close.
// Failure: false when no dialog came.
bool OpenThroughDialog(const std::string& pid, const std::string& window, const std::string& name) {
  Shell("xdotool windowfocus --sync " + window);
  Shell("xdotool key --window " + window + " ctrl+o");
  const std::string dialog = WaitForWindow(pid, "Open Vistaro File", 15);
  if (dialog.empty()) return false;
  Shell("xdotool windowfocus --sync " + dialog);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Shell("xdotool type --window " + dialog + " --delay 60 " + name);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Shell("xdotool key --window " + dialog + " Return 2>/dev/null");
  for (int i = 0; i < 50; ++i) {
    if (Shell("xdotool search --pid " + pid + " --onlyvisible --name 'Open Vistaro File'").empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// Pixels of a band that differ from the light-grey strip colour.
int CountNotGrey(const Image& image, int top, int bottom, unsigned grey) {
  int n = 0;
  for (int y = std::max(0, top); y < std::min(bottom, image.height); ++y)
    for (int x = 0; x < image.width; ++x)
      if (image.Pixel(x, y) != grey) ++n;
  return n;
}

TEST_F(VxviewE2E, ShowsTheSampleOpensAnotherAndCloses) {
  std::string examples = std::string(VX_SOURCE_DIR) + "/examples/";
  ASSERT_TRUE(std::filesystem::exists(examples + "bracket.vxs"));
  Start(examples + "bracket.vxs");
  // The splash waits 3 seconds before the main window comes.
  std::string pid = std::to_string(child);
  std::string window = WaitForWindow(pid, "Korvex - Vistaro Viewer", 30);
  ASSERT_FALSE(window.empty()) << "no window titled Korvex - Vistaro Viewer";
  EXPECT_EQ(Shell("xdotool getwindowname " + window), "Korvex - Vistaro Viewer");
  std::this_thread::sleep_for(std::chrono::milliseconds(700));

  Image shot;
  ASSERT_TRUE(Screenshot(window, (dir / "first.ppm").string(), &shot));
  // From the bottom of the window: the status strip (20 rows), the viewport,
  // then the toolbar strip, whose two lowest rows are plain light grey.
  unsigned grey = shot.Pixel(shot.width - 1, shot.height - 1);
  int bottom = shot.height;
  int statusTop = bottom - 20;
  int statusMarks = CountNotGrey(shot, statusTop, bottom, grey);
  EXPECT_GT(statusMarks, 100) << "status panes not drawn";
  int toolbarBottom = statusTop - 1;
  while (toolbarBottom > 0 && CountNotGrey(shot, toolbarBottom - 1, toolbarBottom, grey) != 0)
    --toolbarBottom;
  ASSERT_GT(toolbarBottom, 26) << "no toolbar strip above the viewport";
  int scenePixels = 0;
  for (int y = toolbarBottom; y < statusTop; ++y)
    for (int x = 0; x < shot.width; ++x) {
      unsigned p = shot.Pixel(x, y);
      if (p != 0 && p != grey) ++scenePixels;
    }
  EXPECT_GT(scenePixels, 500) << "the scene does not show in the viewport";
  EXPECT_GT(statusTop - toolbarBottom, 100);
  int toolbarMarks = CountNotGrey(shot, toolbarBottom - 26, toolbarBottom, grey);
  EXPECT_GT(toolbarMarks, 200) << "toolbar buttons not drawn";

  // Ctrl+O: the open dialog, in the samples folder; type the robot arm's name.
  ASSERT_TRUE(OpenThroughDialog(pid, window, "robot-arm.vxs")) << "Ctrl+O did not open the file dialog";
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  Image second;
  ASSERT_TRUE(Screenshot(window, (dir / "second.ppm").string(), &second));
  ASSERT_EQ(second.width, shot.width);
  int changed = 0;
  for (int y = toolbarBottom; y < statusTop; ++y)
    for (int x = 0; x < shot.width; ++x)
      if (shot.Pixel(x, y) != second.Pixel(x, y)) ++changed;
  EXPECT_GT(changed, 500) << "the opened scene does not show";

  // File > Exit: a click on the menu bar's "File", then its Exit item's key.
  // The pointer moves in first so the menu bar sees it before the click.
  int code = -1;
  for (int attempt = 0; attempt < 3 && code == -1; ++attempt) {
    Shell("xdotool mousemove --window " + window + " 20 10");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Shell("xdotool click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Shell("xdotool key x");
    code = WaitExit(4);
  }
  EXPECT_EQ(code, 0);
  std::ifstream ini(dir / "config" / "vxview.ini");
  std::string text((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("File0=" + examples + "robot-arm.vxs"), std::string::npos) << text;
}

// A STEP file named on the command line opens directly on a real display:
// imported through the CAD worker, the part shown whole inside the
// viewport, the path in the status pane.
TEST_F(VxviewE2E, OpensAStepFileDirectly) {
  const std::string step = "/usr/share/opencascade/data/step/linkrods.step";
  if (!std::filesystem::exists(step)) GTEST_SKIP() << "Debian's occt-misc is not installed";
  Start(step);
  std::string pid = std::to_string(child);
  std::string window = WaitForWindow(pid, "Korvex - Vistaro Viewer", 30);
  ASSERT_FALSE(window.empty()) << "no main window";
  Image shot;
  int scenePixels = 0, top = 0, bottom = 0;
  bool onEdge = false;
  // the import runs after the window shows; wait for the part to appear
  for (int attempt = 0; attempt < 30 && scenePixels < 2000; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(Screenshot(window, (dir / "step.ppm").string(), &shot));
    unsigned grey = shot.Pixel(shot.width - 1, shot.height - 1);
    bottom = shot.height - 21;
    top = bottom;
    while (top > 0 && CountNotGrey(shot, top - 1, top, grey) != 0) --top;
    scenePixels = 0;
    onEdge = false;
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < shot.width; ++x) {
        unsigned p = shot.Pixel(x, y);
        if (p == 0 || p == grey) continue;
        ++scenePixels;
        if (x == 0 || x == shot.width - 1 || y == top || y == bottom - 1) onEdge = true;
      }
  }
  EXPECT_GT(scenePixels, 2000) << "the STEP part does not show";
  EXPECT_FALSE(onEdge) << "the part is cut by the viewport's edge";
  EXPECT_GT(bottom - top, 100);
}

// A big mesh opened in the release viewer, then a small scene over it
// through File > Open: the viewer's resident memory comes back to within a
// tenth of what the big mesh added over the small scene alone. The release build (scripts/test.sh builds
// it for the package and names the package in VX_PACKAGE_DEB) is what
// users run: its heap is glibc's, which the sanitizer builds replace.
TEST_F(VxviewE2E, TheReleaseViewerGivesABigMeshsMemoryBack) {
  const char* deb = getenv("VX_PACKAGE_DEB");
  if (!deb || !*deb) GTEST_SKIP() << "no release build (VX_PACKAGE_DEB is not set)";
  const std::string exe = std::filesystem::path(deb).parent_path().string() + "/vxview/vxview";
  if (!std::filesystem::exists(exe)) GTEST_SKIP() << "no release viewer at " << exe;
  const std::string examples = std::string(VX_SOURCE_DIR) + "/examples/";
  // A wavy grid of 700 x 700 quads: 980,000 triangles.
  const std::filesystem::path big = dir / "big.obj";
  {
    FILE* f = fopen(big.c_str(), "w");
    ASSERT_NE(f, nullptr);
    const int n = 700;
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i)
        fprintf(f, "v %g %g %g\n", double(i) / n * 10 - 5, double((i * 7 + j * 3) % 5) * 0.01,
                double(j) / n * 10 - 5);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        int a = j * (n + 1) + i + 1;
        fprintf(f, "f %d %d %d %d\n", a, a + 1, a + n + 2, a + n + 1);
      }
    ASSERT_EQ(fclose(f), 0);
  }
  const long mb = 1 << 20;
  // Both runs in a window of a 1280 x 1024 viewport, drawn on every core.
  auto enlarge = [](const std::string& window) {
    Shell("xdotool windowsize --sync " + window + " 1280 1100");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  };
  // What the small scene alone takes.
  Start(examples + "bracket.vxs", exe);
  const std::string first = WaitForWindow(std::to_string(child), "Korvex - Vistaro Viewer", 30);
  ASSERT_FALSE(first.empty());
  enlarge(first);
  const long alone = SettledResident(child, 10);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  child = -1;
  // The big mesh first, then the small scene over it.
  Start(big.string(), exe);
  const std::string pid = std::to_string(child);
  const std::string window = WaitForWindow(pid, "Korvex - Vistaro Viewer", 30);
  ASSERT_FALSE(window.empty()) << "no main window";
  enlarge(window);
  long bigResident = ResidentOf(child);
  for (int i = 0; i < 60 && bigResident - alone < 60 * mb; ++i) {  // the import runs after the window shows
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    bigResident = ResidentOf(child);
  }
  bigResident = SettledResident(child, 20);
  ASSERT_GT(bigResident - alone, 60 * mb)
      << "alone " << alone / mb << " MB, big " << bigResident / mb << " MB";
  ASSERT_TRUE(OpenThroughDialog(pid, window, "bracket.vxs")) << "Ctrl+O did not open the file dialog";
  long after = ResidentOf(child);
  for (int i = 0; i < 40 && after - alone >= (bigResident - alone) / 10; ++i) {  // the load, then the trim
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    after = ResidentOf(child);
  }
  after = SettledResident(child, 10);
  EXPECT_LT(after - alone, (bigResident - alone) / 10)
      << "alone " << alone / mb << " MB, big " << bigResident / mb << " MB, after " << after / mb << " MB";
}

}  // namespace
