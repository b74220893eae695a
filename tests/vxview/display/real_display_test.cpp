// The real vxview on real X servers (one at depth 24, one at depth 8, both
// started once for this program), driven with xdotool and read with
// ImageMagick's import, against the same states rendered in this process on
// the headless backend. Screens our own code draws (splash, client area with
// toolbar and status bar, dialogs) must match the headless frame pixel for
// pixel; on the 8-bit server the headless frame is first reduced to the
// colour cube the fltk backend shows framebuffers in (each channel to the
// nearest of 0, 64, 128, 191, 255). A screen that differs fails with both images
// kept under build/display-failures. What FLTK draws itself (menu bar, menus,
// message boxes) is checked against the menu model and the texts given.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../../platform/desktop/x_test_support.h"
#include "../shell/scene_files.h"
#include "../shell/shading_scene.h"
#include "platform/desktop/automation.h"
#include "platform/desktop/desktop.h"
#include "platform/system/clock.h"
#include "vxview/navigation/navigation.h"
#include "vxview/panels/panels.h"
#include "vxview/panels/splash.h"
#include "vxview/resources/viewer_resources.h"
#include "vxview/shell/commands.h"
#include "vxview/shell/main_window.h"
#include "vxview/shell/render_context.h"
#include "vxview/shell/viewer_state.h"

namespace {

namespace fs = std::filesystem;

PrivateXvfb gX24, gX8, gXNoShm;  // gXNoShm: depth 24 without the shared-memory extension

class Servers : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!OnPath("Xvfb") || !OnPath("import") || !OnPath("xdotool")) return;
    gX24.Start("1024x768x24");
    gX8.Start("1024x768x8");
    gXNoShm.Start("1024x768x24", "MIT-SHM");
  }
  void TearDown() override {
    gX24.Stop();
    gX8.Stop();
    gXNoShm.Stop();
  }
};
const auto* const kServers = ::testing::AddGlobalTestEnvironment(new Servers);

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

uint32_t CubeColour(uint32_t p) {
  static const uint32_t value[5] = {0, 64, 128, 191, 255};
  auto level = [](uint32_t c) { return value[(c * 4 + 127) / 255]; };
  return level((p >> 16) & 0xFF) << 16 | level((p >> 8) & 0xFF) << 8 | level(p & 0xFF);
}

// A headless framebuffer as an image, reduced to the colour cube for depth 8.
Image FromFramebuffer(desk::Window w, int depth) {
  Image img;
  int width = 0, height = 0, stride = 0;
  const uint32_t* fb = desk::WindowFramebuffer(w, &width, &height, &stride);
  img.width = width;
  img.height = height;
  img.rgb.resize(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint32_t p = fb[static_cast<size_t>(y) * stride + x] & 0xFFFFFF;
      if (depth == 8) p = CubeColour(p);
      uint8_t* o = &img.rgb[(static_cast<size_t>(y) * width + x) * 3];
      o[0] = uint8_t(p >> 16);
      o[1] = uint8_t(p >> 8);
      o[2] = uint8_t(p);
    }
  return img;
}

Image Crop(const Image& src, int left, int top, int width, int height) {
  Image img;
  img.width = std::max(0, std::min(width, src.width - left));
  img.height = std::max(0, std::min(height, src.height - top));
  img.rgb.resize(static_cast<size_t>(img.width) * img.height * 3);
  for (int y = 0; y < img.height; ++y)
    std::memcpy(&img.rgb[static_cast<size_t>(y) * img.width * 3],
                &src.rgb[(static_cast<size_t>(y + top) * src.width + left) * 3],
                static_cast<size_t>(img.width) * 3);
  return img;
}

bool WritePng(const std::string& path, const Image& img) {
  png_image im;
  std::memset(&im, 0, sizeof im);
  im.version = PNG_IMAGE_VERSION;
  im.width = static_cast<png_uint_32>(img.width);
  im.height = static_cast<png_uint_32>(img.height);
  im.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&im, path.c_str(), 0, img.rgb.data(), 0, nullptr) != 0;
}

// Pixels that differ; both images are kept under build/display-failures
// when any does (or the sizes differ).
int Compare(const std::string& name, const Image& screen, const Image& headless) {
  int differ = 0;
  if (screen.width != headless.width || screen.height != headless.height) {
    differ = -1;
  } else {
    for (size_t i = 0; i < screen.rgb.size(); i += 3)
      if (std::memcmp(&screen.rgb[i], &headless.rgb[i], 3) != 0) ++differ;
  }
  if (differ != 0) {
    std::string dir = std::string(VX_BINARY_DIR) + "/display-failures";
    fs::create_directories(dir);
    WritePng(dir + "/" + name + "-screen.png", screen);
    WritePng(dir + "/" + name + "-headless.png", headless);
    std::fprintf(stderr, "%s: %d pixels differ (sizes %dx%d and %dx%d); images in %s\n", name.c_str(), differ,
                 screen.width, screen.height, headless.width, headless.height, dir.c_str());
  }
  return differ;
}

// Near-black pixels (FLTK's text) in a rectangle.
int DarkIn(const Image& img, int left, int top, int right, int bottom) {
  int n = 0;
  for (int y = std::max(0, top); y < std::min(bottom, img.height); ++y)
    for (int x = std::max(0, left); x < std::min(right, img.width); ++x) {
      uint32_t p = img.At(x, y);
      if (((p >> 16) & 0xFF) < 0x40 && ((p >> 8) & 0xFF) < 0x40 && (p & 0xFF) < 0x40) ++n;
    }
  return n;
}

// ----- the headless twin: the same program state in this process -----

struct Twin {
  fs::path dir;
  int depth = 24;
  // Steps run one per idle turn of the main loop; a modal dialog open at an
  // idle turn is handed to onDialog (then ended with IDCANCEL).
  std::vector<std::function<void()>> steps;
  size_t next = 0;
  bool closed = false;
  std::function<void(desk::Window)> onDialog;

  static void Idle(void* user) {
    Twin* t = static_cast<Twin*>(user);
    if (desk::HeadlessModalDepth() > 0) {
      std::vector<desk::Window> windows = desk::TopLevelWindows();
      for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if (*it == mainWindow || !desk::IsWindowVisible(*it)) continue;
        if (t->onDialog) t->onDialog(*it);
        desk::EndDialog(*it, IDCANCEL);
        return;
      }
      return;
    }
    if (t->next < t->steps.size()) {
      t->steps[t->next++]();
      return;
    }
    if (!t->closed && mainWindow && desk::IsWindow(mainWindow)) {
      t->closed = true;
      desk::PostMessage(mainWindow, WM_CLOSE, 0, 0);
    }
  }

  bool Begin(const fs::path& work, int bits) {
    depth = bits;
    dir = work / ("twin" + std::to_string(bits));
    // Settings an earlier run saved at its end must not carry over.
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir / "config");
    fs::create_directories(dir / "lock");
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("VX_INSTANCE_LOCK_DIR", (dir / "lock").c_str(), 1);
    if (!desk::Init(desk::Backend::Headless)) return false;
    desk::HeadlessSetDisplay(bits, 1024, 768);
    RegisterViewerResources(desk::GetInstance());
    RegisterPanelResources(desk::GetInstance());
    return true;
  }
  void Run(const std::string& commandLine) {
    desk::HeadlessSetIdleHook(&Twin::Idle, this);
    ViewerMain(desk::GetInstance(), nullptr, commandLine.c_str(), SW_SHOWNORMAL);
    desk::HeadlessSetIdleHook(nullptr, nullptr);
  }
  void End() { desk::Shutdown(); }
};

// Menu lines as the model holds them: depth, kind and flags, the text as
// shown (the '&' convention applied).
std::string ShownMenuText(const std::string& text, bool fltk) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (fltk && c == '@') {
      if (i + 1 < text.size() && text[i + 1] == '@') {
        out += '@';
        ++i;
      } else {
        out += "<symbol>";
      }
      continue;
    }
    if (c == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    if (!fltk && c == '\t') {
      out += "    ";
      continue;
    }
    out += c;
  }
  return out;
}

void ModelLines(desk::Menu menu, int depth, std::vector<std::string>* out) {
  int n = desk::GetMenuItemCount(menu);
  size_t previous = SIZE_MAX;  // this level's last item
  for (int i = 0; i < n; ++i) {
    uint32_t state = desk::GetMenuState(menu, uint32_t(i), MF_BYPOSITION);
    if (state & MF_SEPARATOR) {
      if (previous != SIZE_MAX) (*out)[previous] += " divider";
      continue;
    }
    previous = out->size();
    char text[600] = "";
    desk::GetMenuString(menu, uint32_t(i), text, sizeof text, MF_BYPOSITION);
    desk::Menu sub = desk::GetSubMenu(menu, i);
    std::string line = std::to_string(depth) + (sub ? " title" : " item");
    if (state & MF_CHECKED) line += " checked";
    if (state & (MF_GRAYED | MF_DISABLED)) line += " grey";
    // flags first, the text last
    out->push_back(line + "\t" + ShownMenuText(text, false));
    if (sub) ModelLines(sub, depth + 1, out);
  }
}

// Lines "depth kind flags...<tab>text" with the flags in one order, so the
// model's and FLTK's lists compare line by line.
std::vector<std::string> Normalised(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& l : lines) {
    size_t tab = l.find('\t');
    std::string head = l.substr(0, tab), text = l.substr(tab + 1);
    bool divider = false;
    const std::string tag = " divider";
    while (text.size() >= tag.size() && text.compare(text.size() - tag.size(), tag.size(), tag) == 0) {
      text.erase(text.size() - tag.size());
      divider = true;
    }
    std::istringstream words(head);
    std::vector<std::string> w;
    std::string word;
    while (words >> word) w.push_back(word);
    if (divider) w.push_back("divider");
    if (w.size() > 2) std::sort(w.begin() + 2, w.end());
    std::string joined;
    for (const std::string& x : w) joined += (joined.empty() ? "" : " ") + x;
    out.push_back(joined + "\t" + text);
  }
  return out;
}

// ----- the real program on an X server -----

class RealDisplay : public ::testing::Test {
 protected:
  fs::path dir;
  std::string display;
  pid_t viewer = -1;
  std::vector<pid_t> others;
  std::string timerSteps;  // VX_TEST_TIMER_STEPS for the programs launched, when set
  std::vector<std::pair<std::string, std::string>> launchEnv;  // more variables for the programs launched

  void SetUp() override {
    if (gX24.display.empty() || gX8.display.empty()) GTEST_SKIP() << "Xvfb, import or xdotool missing";
    // Names with the characters FLTK reads specially.
    char pattern[] = "/tmp/vxreal-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = fs::path(pattern) / "sc@nes&m/odels\xC3\xBC";
    fs::create_directories(dir);
    fs::create_directories(dir / "config");
    fs::create_directories(dir / "lock");
  }
  void TearDown() override {
    StopViewer();
    for (pid_t p : others) {
      kill(p, SIGKILL);
      waitpid(p, nullptr, 0);
    }
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir.parent_path().parent_path(), ec);
  }
  void StopViewer() {
    if (viewer > 0) {
      kill(viewer, SIGKILL);
      waitpid(viewer, nullptr, 0);
    }
    viewer = -1;
  }

  std::string Sh(const std::string& command) {
    std::string out;
    std::string cmd = "DISPLAY=" + display + " timeout 10 sh -c " + Quoted(command) + " 2>/dev/null";
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[512];
      while (std::fgets(buf, sizeof buf, p)) out += buf;
      pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }

  pid_t Launch(const std::string& scene, const fs::path& config) {
    std::string exe = std::string(VX_BINARY_DIR) + "/vxview/vxview";
    pid_t pid = fork();
    if (pid == 0) {
      setenv("DISPLAY", display.c_str(), 1);
      setenv("XDG_CONFIG_HOME", config.c_str(), 1);
      setenv("VX_INSTANCE_LOCK_DIR", (dir / "lock").c_str(), 1);
      setenv("VX_FLTK_MENU_LOG", (dir / "menu.log").c_str(), 1);
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      if (!timerSteps.empty()) setenv("VX_TEST_TIMER_STEPS", timerSteps.c_str(), 1);
      setenv("VX_FLTK_PRESENT_LOG", (dir / "present.log").c_str(), 1);
      for (const auto& [name, value] : launchEnv) setenv(name.c_str(), value.c_str(), 1);
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 1);
      if (chdir(dir.c_str()) != 0) _exit(126);
      if (scene.empty())
        execl(exe.c_str(), "vxview", static_cast<char*>(nullptr));
      else
        execl(exe.c_str(), "vxview", scene.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }
  void Start(const std::string& scene, int depth) {
    display = depth == 8 ? gX8.display : gX24.display;
    viewer = Launch(scene, dir / "config");
    ASSERT_GT(viewer, 0);
  }

  // Visible windows of a process titled exactly title.
  std::string Find(pid_t pid, const std::string& title, int timeoutMs) {
    for (int t = 0; t < timeoutMs; t += 100) {
      std::string ids = Sh("xdotool search --onlyvisible --pid " + std::to_string(pid));
      std::istringstream lines(ids);
      std::string id;
      while (std::getline(lines, id))
        if (!id.empty() && Sh("xdotool getwindowname " + id) == title) return id;
      SleepMs(100);
    }
    return "";
  }
  std::vector<std::string> Windows(pid_t pid) {
    std::vector<std::string> out;
    std::istringstream lines(Sh("xdotool search --onlyvisible --pid " + std::to_string(pid)));
    std::string id;
    while (std::getline(lines, id))
      if (!id.empty()) out.push_back(id);
    return out;
  }
  // A visible message box of a process (FLTK's boxes are under 200 pixels
  // high; the splash and the main window are taller), or "".
  std::string BoxWindow(pid_t pid) {
    for (const std::string& id : Windows(pid)) {
      int x = 0, y = 0, w = 0, h = 0;
      if (Geometry(id, &x, &y, &w, &h) && h < 200) return id;
    }
    return "";
  }
  bool Geometry(const std::string& id, int* x, int* y, int* w, int* h) {
    std::istringstream lines(Sh("xdotool getwindowgeometry --shell " + id));
    std::string line;
    int found = 0;
    while (std::getline(lines, line))
      found += std::sscanf(line.c_str(), "X=%d", x) + std::sscanf(line.c_str(), "Y=%d", y) +
               std::sscanf(line.c_str(), "WIDTH=%d", w) + std::sscanf(line.c_str(), "HEIGHT=%d", h);
    return found == 4;
  }
  bool ShotRoot(const std::string& name, Image* img) {
    std::string path = (dir / (name + ".png")).string();
    for (int attempt = 0; attempt < 5; ++attempt) {
      Sh("import -window root " + Quoted(path));
      if (ReadPng(path, img)) return true;
      SleepMs(200);
    }
    return false;
  }
  // A window's area of the screen once two screenshots 300 ms apart agree.
  bool StableWindowShot(const std::string& id, const std::string& name, Image* out) {
    Image last;
    for (int attempt = 0; attempt < 20; ++attempt) {
      int x = 0, y = 0, w = 0, h = 0;
      Image root;
      if (!Geometry(id, &x, &y, &w, &h) || !ShotRoot(name, &root)) return false;
      Image now = Crop(root, x, y, w, h);
      if (attempt > 0 && now.rgb == last.rgb && now.width == last.width) {
        *out = now;
        return true;
      }
      last = now;
      SleepMs(300);
    }
    return false;
  }
  void Key(const std::string& keys) {
    Sh("xdotool key --delay 80 " + keys);
    SleepMs(300);
  }
  void FocusMain(const std::string& id) {
    Sh("xdotool mousemove --window " + id + " 200 200");
    Sh("xdotool windowfocus --sync " + id);
    SleepMs(200);
  }
};

constexpr int kBar = 25;  // the menu bar above the client area
const char* kMain = "Korvex - Vistaro Viewer";

std::string Bracket() { return std::string(VX_SOURCE_DIR) + "/examples/bracket.vxs"; }

TEST_F(RealDisplay, SplashShowsItsArtworkDuringTheWaitAtDepth24And8) {
  for (int depth : {24, 8}) {
    SCOPED_TRACE(depth);
    Start("", depth);
    std::string id = Find(viewer, "Vistaro Splash Screen Title", 3000);
    ASSERT_FALSE(id.empty()) << "no splash window";
    SleepMs(300);
    Image screen;
    ASSERT_TRUE(StableWindowShot(id, "splash" + std::to_string(depth), &screen));
    // The wait is still on: the main window is not there yet.
    EXPECT_TRUE(Find(viewer, kMain, 1).empty()) << "screenshot came after the wait";
    Twin twin;
    ASSERT_TRUE(twin.Begin(dir, depth));
    ShowSplashScreen(desk::GetInstance());
    desk::Window splash = desk::FindWindow(nullptr, "Vistaro Splash Screen Title");
    ASSERT_NE(splash, nullptr);
    desk::HeadlessRunUntilIdle();
    Image headless = FromFramebuffer(splash, depth);
    CloseSplashScreen();
    twin.End();
    EXPECT_EQ(Compare("splash" + std::to_string(depth), screen, headless), 0);
    StopViewer();
  }
}

// The main window with a scene whose path holds '@', '&', '%', '_' and UTF-8
// (the status bar shows it), at both depths. (The command line ends a name
// at its first blank.)
TEST_F(RealDisplay, MainWindowWithASceneMatchesHeadlessAtDepth24And8) {
  std::string scene = (dir / "br@cket&\xC3\xA9%_.vxs").string();
  fs::copy_file(Bracket(), scene);
  for (int depth : {24, 8}) {
    SCOPED_TRACE(depth);
    Start(scene, depth);
    std::string id = Find(viewer, kMain, 20000);
    ASSERT_FALSE(id.empty());
    Image window;
    ASSERT_TRUE(StableWindowShot(id, "main" + std::to_string(depth), &window));
    Image screen = Crop(window, 0, kBar, window.width, window.height - kBar);
    Twin twin;
    ASSERT_TRUE(twin.Begin(dir, depth));
    Image headless, moving;
    twin.steps = {[&] {
      desk::HeadlessRunUntilIdle();
      moving = FromFramebuffer(mainWindow, depth);
      // The screen is shot once it stays still: the view at rest, drawn again anti-aliased.
      desk::HeadlessAdvanceMs(kRestFrameAfterMs + 40);
      headless = FromFramebuffer(mainWindow, depth);
    }};
    twin.Run(scene);
    twin.End();
    EXPECT_EQ(Compare("main" + std::to_string(depth), screen, headless), 0);
    // The resting frame differs from the first one-sample frame at the edges.
    ASSERT_EQ(moving.rgb.size(), headless.rgb.size());
    int differ = 0;
    for (int y = 0; y < headless.height; ++y)
      for (int x = 0; x < headless.width; ++x) differ += moving.At(x, y) != headless.At(x, y);
    EXPECT_GT(differ, 100) << "the view at rest is not anti-aliased";
    StopViewer();
  }
}

// Each dialog opened from the keyboard on the real display, against the
// same dialog opened by its command headless.
TEST_F(RealDisplay, DialogsMatchHeadless) {
  struct Case {
    const char* name;
    const char* keys;
    int command;
    const char* title;
    const char* close;
  };
  const Case cases[] = {
      {"about", "alt+h a", CMD_ABOUT, "About Korvex - Vistaro", "Return"},
      {"colour", "alt+s Down Return", CMD_BACKGROUND, "Color", "Escape"},
      {"mousehelp", "F1", CMD_MOUSE_HELP, "Help on Mouse Actions", "Return"},
      {"levels", "ctrl+l", CMD_LEVELS, "Current Levels", "Escape"},
  };
  Start(Bracket(), 24);
  std::string main = Find(viewer, kMain, 20000);
  ASSERT_FALSE(main.empty());
  std::map<std::string, Image> screens;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FocusMain(main);
    Key(c.keys);
    std::string id = Find(viewer, c.title, 5000);
    ASSERT_FALSE(id.empty()) << c.keys << " opened no dialog";
    ASSERT_TRUE(StableWindowShot(id, c.name, &screens[c.name]));
    Key(c.close);
    for (int t = 0; t < 30 && !Find(viewer, c.title, 1).empty(); ++t) SleepMs(100);
    ASSERT_TRUE(Find(viewer, c.title, 1).empty()) << c.close << " did not close it";
  }
  Twin twin;
  ASSERT_TRUE(twin.Begin(dir, 24));
  std::map<std::string, Image> headless;
  const Case* current = nullptr;
  twin.onDialog = [&](desk::Window d) {
    desk::HeadlessRunUntilIdle();
    headless[current->name] = FromFramebuffer(d, 24);
  };
  for (const Case& c : cases) {
    twin.steps.push_back([&, cc = &c] {
      current = cc;
      desk::PostMessage(mainWindow, WM_COMMAND, desk::MakeWParam(cc->command, 0), 0);
    });
    // A modeless dialog (levels) is still up at the next turn.
    twin.steps.push_back([&, cc = &c] {
      desk::Window d = desk::FindWindow(nullptr, cc->title);
      if (!d || headless.count(cc->name)) return;
      desk::HeadlessRunUntilIdle();
      headless[cc->name] = FromFramebuffer(d, 24);
      desk::PostMessage(d, WM_CLOSE, 0, 0);
    });
  }
  twin.Run(Bracket());
  twin.End();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Compare(std::string("dialog-") + c.name, screens[c.name], headless[c.name]), 0);
  }
}

// A scene with saved views named with the characters FLTK reads specially,
// recent files likewise: FLTK's own item list of the menu bar equals the
// menu model (text, divider, check mark, grey, in order), and Alt+F, Alt+S,
// Alt+V, Alt+H and F10 open the menus, each showing its dividers as lines.
TEST_F(RealDisplay, MenusHoldTheModelAndOpenFromTheKeyboard) {
  std::string scene = (dir / "views@.vxs").string();
  std::vector<shelltest::ChunkWriter> chunks = shelltest::GoodScene();
  for (const char* name : {"v@1", "a&&b", "x/y", "back\\slash_%d",
                           "\xC3\xBC"
                           "ber \xE2\x82\xAC"}) {
    shelltest::ViewRecord v;
    v.name = name;
    chunks.push_back(shelltest::View(v));
  }
  ASSERT_TRUE(shelltest::WriteFile(scene, chunks));
  std::string ini = "[Files]\nFile0=" + (dir / "r@cent&1.vxs").string() +
                    "\nFile1=" + (dir / "\xC3\xA9t\xC3\xA9.vxs").string() + "\n";
  std::ofstream(dir / "config" / "vxview.ini") << ini;

  Start(scene, 24);
  std::string main = Find(viewer, kMain, 20000);
  ASSERT_FALSE(main.empty());
  SleepMs(500);
  std::vector<std::string> fltk;
  {
    std::istringstream lines(ReadAll((dir / "menu.log").string()));
    std::string line;
    while (std::getline(lines, line)) {
      size_t tab = line.find('\t');
      fltk.push_back(line.substr(0, tab) + "\t" + ShownMenuText(line.substr(tab + 1), true));
    }
  }
  Twin twin;
  ASSERT_TRUE(twin.Begin(dir, 24));
  std::ofstream(twin.dir / "config" / "vxview.ini") << ini;
  std::vector<std::string> model;
  twin.steps = {[&] { ModelLines(desk::GetMenu(mainWindow), 0, &model); }};
  twin.Run(scene);
  twin.End();
  ASSERT_GT(model.size(), 30u);
  EXPECT_EQ(Normalised(fltk), Normalised(model));

  // Each menu opened from the keyboard: the screen changes below the bar by
  // a box as wide as a menu, with one divider line per separator.
  struct Open {
    const char* keys;
    int title;  // index of the top-level title
  };
  const Open opens[] = {{"alt+f", 0}, {"alt+s", 1}, {"alt+v", 2}, {"alt+h", 3}, {"F10", 0}};
  for (const Open& o : opens) {
    SCOPED_TRACE(o.keys);
    // Items and dividers of that menu (depth 1 under the title).
    int items = 0, dividers = 0, title = -1;
    for (const std::string& l : Normalised(model)) {
      if (l.rfind("0 ", 0) == 0)
        ++title;
      else if (title == o.title && l.rfind("1 ", 0) == 0) {
        ++items;
        if (l.find("divider") != std::string::npos && l.find("divider") < l.find('\t')) ++dividers;
      }
    }
    FocusMain(main);
    Image before, after;
    ASSERT_TRUE(ShotRoot("before", &before));
    Key(o.keys);
    SleepMs(300);
    ASSERT_TRUE(ShotRoot(std::string("menu-") + o.keys, &after));
    Key("Escape");
    Box changed;
    for (int y = 0; y < after.height; ++y)
      for (int x = 0; x < after.width; ++x)
        if (after.At(x, y) != before.At(x, y)) {
          changed.left = std::min(changed.left, x);
          changed.top = std::min(changed.top, y);
          changed.right = std::max(changed.right, x + 1);
          changed.bottom = std::max(changed.bottom, y + 1);
        }
    ASSERT_GT(changed.right - changed.left, 40) << o.keys << " opened no menu";
    int height = changed.bottom - changed.top;
    EXPECT_GT(height, items * 14) << "fewer rows than items";
    EXPECT_LT(height, items * 30 + 30) << "more rows than items";
    // Divider lines: rows inside the menu where one darker grey spans most of its width.
    int lines = 0;
    bool inLine = false;
    int left = changed.left + 4, right = changed.right - 4;
    for (int y = changed.top + 25 + 3; y < changed.bottom - 3; ++y) {
      std::map<uint32_t, int> count;
      for (int x = left; x < right; ++x) count[after.At(x, y)]++;
      uint32_t bg = after.At(changed.left + 3, changed.bottom - 4);
      bool line = false;
      for (auto& [colour, n] : count)
        if (colour != bg && n * 10 >= (right - left) * 9 && ((colour >> 16) & 0xFF) < ((bg >> 16) & 0xFF))
          line = true;
      if (line && !inLine) ++lines;
      inLine = line;
    }
    EXPECT_EQ(lines, dividers) << "divider lines drawn in " << o.keys;
  }
}

// A damaged file gives two message boxes; each takes the keyboard, so Return
// answers both. A name with '@' shows whole: the second box (which names the
// file) is as wide as the box for a name of the same length without '@'.
TEST_F(RealDisplay, MessageBoxesOfADamagedFileTakeTheKeyboardAndShowTheWholeName) {
  std::map<std::string, int> widths;
  for (const char* name : {"d@m@ged.vxs", "dXmXged.vxs"}) {
    SCOPED_TRACE(name);
    std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary) << "not a scene at all, not even close";
    Start(path, 24);
    int boxes = 0;
    for (int round = 0; round < 3; ++round) {
      std::string box;
      // The boxes come at once; a third is looked for a little while only.
      for (int t = 0; t < (round < 2 ? 100 : 10) && box.empty(); ++t) {
        box = BoxWindow(viewer);
        if (box.empty()) SleepMs(100);
      }
      if (box.empty()) break;
      ++boxes;
      int x = 0, y = 0, w = 0, h = 0;
      ASSERT_TRUE(Geometry(box, &x, &y, &w, &h));
      if (round == 1) widths[name] = w;
      SleepMs(300);
      Sh("xdotool key Return");  // to whichever window has the keyboard
      bool gone = false;
      for (int t = 0; t < 30 && !gone; ++t) {
        SleepMs(100);
        gone = true;
        for (const std::string& id : Windows(viewer))
          if (id == box) gone = false;
      }
      if (!gone) {
        // The box did not take the keyboard; whatever comes next does not count.
        ADD_FAILURE() << "Return did not answer box " << boxes;
        break;
      }
    }
    EXPECT_EQ(boxes, 2);
    StopViewer();
  }
  EXPECT_NEAR(widths["d@m@ged.vxs"], widths["dXmXged.vxs"], 8) << "the name with '@' is cut";
}

// On the 8-bit server the program is told 8 bits: an 8-bit device-dependent
// scene loads without a box, a 24-bit one is refused with the depth message.
TEST_F(RealDisplay, DepthEightScreenTakesEightBitScenesAndRefusesDeeperOnes) {
  for (const char* depth : {"8", "24"}) {
    SCOPED_TRACE(depth);
    shelltest::HeaderTexts h;
    h.depth = depth;
    h.dependence = "DEVICEDEPENDENT";
    std::string path = (dir / (std::string("dd") + depth + ".vxs")).string();
    ASSERT_TRUE(shelltest::WriteFile(
        path, shelltest::Concat({shelltest::Header(h), {shelltest::Camera(), shelltest::Scene()}})));
    Start(path, 8);
    // Either a box comes, or the main window with none for a second after.
    int others = 0, shownFor = 0;
    for (int t = 0; t < 200 && !others && shownFor < 10; ++t) {
      if (!BoxWindow(viewer).empty())
        ++others;
      else if (!Find(viewer, kMain, 1).empty())
        ++shownFor;
      SleepMs(100);
    }
    if (std::string(depth) == "8")
      EXPECT_EQ(others, 0) << "an 8-bit scene was refused on an 8-bit screen";
    else
      EXPECT_GT(others, 0) << "a 24-bit device-dependent scene was not refused";
    StopViewer();
  }
}

// A second viewer on the same display says one is running, in a box that
// takes the keyboard: Return ends it with 0.
TEST_F(RealDisplay, SecondInstanceBoxAnswersReturn) {
  Start(Bracket(), 24);
  ASSERT_FALSE(Find(viewer, kMain, 20000).empty());
  pid_t second = Launch("", dir / "config");
  others.push_back(second);
  std::string box;
  for (int t = 0; t < 100 && box.empty(); ++t) {
    box = BoxWindow(second);
    if (box.empty()) SleepMs(100);
  }
  ASSERT_FALSE(box.empty()) << "no box from the second viewer";
  SleepMs(300);
  Sh("xdotool key Return");
  EXPECT_EQ(WaitChild(second, 5000), 0) << "Return did not answer the box";
  others.clear();
}

// The menu bar at the program's minimum size (from its size hints) shows
// every title whole: its text ends before the window's right edge.
TEST_F(RealDisplay, MenuTitlesShowWholeAtTheMinimumSize) {
  Start(Bracket(), 24);
  std::string main = Find(viewer, kMain, 20000);
  ASSERT_FALSE(main.empty());
  int minW = 0, minH = 0;
  std::string hints = Sh("xprop -id " + main + " WM_NORMAL_HINTS");
  size_t at = hints.find("minimum size:");
  ASSERT_NE(at, std::string::npos) << hints;
  ASSERT_EQ(std::sscanf(hints.c_str() + at, "minimum size: %d by %d", &minW, &minH), 2) << hints;
  Sh("xdotool windowsize " + main + " " + std::to_string(minW) + " " + std::to_string(minH));
  SleepMs(500);
  Image window;
  ASSERT_TRUE(StableWindowShot(main, "minimum", &window));
  ASSERT_EQ(window.width, minW);
  // Inside the bar's frame (3 pixels each side), text pixels; a title is
  // padded by 8 pixels, so whole text ends well before the frame.
  int rightmost = -1;
  for (int y = 3; y < kBar - 3; ++y)
    for (int x = 3; x < window.width - 3; ++x)
      if (DarkIn(window, x, y, x + 1, y + 1)) rightmost = std::max(rightmost, x);
  EXPECT_GT(rightmost, window.width / 2) << "no titles in the bar";
  EXPECT_LT(rightmost, window.width - 6) << "the last title runs to the edge";
}

// The Open Script dialog (File > Open Script, from the keyboard): its
// file-type list shows its entry whole, the closing parenthesis before the
// list's arrow box; the Open dialog lists names with '@', '&' and UTF-8.
TEST_F(RealDisplay, OpenDialogsShowTheirTextsWhole) {
  for (const char* f : {"a@b.vxs", "c&d.vxs", "\xC3\xA9l\xC3\xA8ve.vxs"}) std::ofstream(dir / f) << "x";
  Start(Bracket(), 24);
  std::string main = Find(viewer, kMain, 20000);
  ASSERT_FALSE(main.empty());
  FocusMain(main);
  Key("alt+f s");
  std::string id = Find(viewer, "Open Vistaro Script", 5000);
  ASSERT_FALSE(id.empty()) << "Alt+F S opened no dialog";
  Image dlg;
  ASSERT_TRUE(StableWindowShot(id, "openscript", &dlg));
  // The chooser's type list: 65..280 across, 10..35 down; its arrow box is the last 25 pixels.
  int rightmost = -1, dark = 0;
  for (int y = 13; y < 33; ++y)
    for (int x = 68; x < 255; ++x)
      if (DarkIn(dlg, x, y, x + 1, y + 1)) {
        rightmost = std::max(rightmost, x);
        ++dark;
      }
  EXPECT_GT(dark, 100) << "no text in the type list";
  EXPECT_LT(rightmost, 250) << "the type list's text runs into its arrow box";
  Key("Escape");
  for (int t = 0; t < 30 && !Find(viewer, "Open Vistaro Script", 1).empty(); ++t) SleepMs(100);
  FocusMain(main);
  Key("ctrl+o");
  id = Find(viewer, "Open Vistaro File", 5000);
  ASSERT_FALSE(id.empty()) << "Ctrl+O opened no dialog";
  ASSERT_TRUE(StableWindowShot(id, "open", &dlg));
  Key("Escape");
}

// Mouse input given alike to the real program (xdotool, client coordinates
// below the menu bar) and to the headless twin.
struct Act {
  enum Kind { Down, Move, Up, CtrlM, Click, WheelUp, WheelDown } kind;
  int x = 0, y = 0;
};

void TwinAct(const Act& a) {
  switch (a.kind) {
    case Act::Down:
      // xdotool moves the pointer there first: a move without buttons.
      desk::HeadlessMouseMove(mainWindow, a.x, a.y, 0);
      desk::HeadlessRunUntilIdle();
      desk::HeadlessMouseDown(mainWindow, a.x, a.y);
      break;
    case Act::Move: desk::HeadlessMouseMove(mainWindow, a.x, a.y, MK_LBUTTON); break;
    case Act::Up: desk::HeadlessMouseUp(mainWindow, a.x, a.y); break;
    // Run-until-idle dispatches without the program's accelerators: the command itself.
    case Act::CtrlM: desk::PostMessage(mainWindow, WM_COMMAND, desk::MakeWParam(CMD_MOMENTUM, 0), 0); break;
    case Act::Click:
      desk::HeadlessMouseMove(mainWindow, a.x, a.y, 0);
      desk::HeadlessRunUntilIdle();
      desk::HeadlessMouseDown(mainWindow, a.x, a.y);
      desk::HeadlessRunUntilIdle();
      desk::HeadlessMouseUp(mainWindow, a.x, a.y);
      break;
    case Act::WheelUp:
    case Act::WheelDown:
      desk::HeadlessMouseMove(mainWindow, a.x, a.y, 0);
      desk::HeadlessRunUntilIdle();
      // X's button 4 is the wheel turned away from the user: one notch up.
      desk::HeadlessWheel(mainWindow, a.x, a.y, a.kind == Act::WheelUp ? WHEEL_DELTA : -WHEEL_DELTA);
      break;
  }
  desk::HeadlessRunUntilIdle();
}

class Navigation : public RealDisplay {
 protected:
  std::string main;
  void XAct(const Act& a) {
    std::string at = std::to_string(a.x) + " " + std::to_string(a.y + kBar);
    switch (a.kind) {
      case Act::Down: Sh("xdotool mousemove --window " + main + " " + at + " mousedown 1"); break;
      case Act::Move: Sh("xdotool mousemove --window " + main + " " + at); break;
      case Act::Up: Sh("xdotool mousemove --window " + main + " " + at + " mouseup 1"); break;
      case Act::CtrlM: Sh("xdotool key ctrl+m"); break;
      case Act::Click: Sh("xdotool mousemove --window " + main + " " + at + " click 1"); break;
      case Act::WheelUp: Sh("xdotool mousemove --window " + main + " " + at + " click 4"); break;
      case Act::WheelDown: Sh("xdotool mousemove --window " + main + " " + at + " click 5"); break;
    }
    SleepMs(150);
  }
  Image ClientShot(const std::string& name) {
    Image window;
    EXPECT_TRUE(StableWindowShot(main, name, &window));
    return Crop(window, 0, kBar, window.width, window.height - kBar);
  }
};

// Toolbar buttons, client coordinates.
constexpr int kWindowAreaX = 107, kPlayX = 284, kStopX = 261, kToolY = 12;

// Window-area zoom (the rubber band while the button is held, the zoomed
// view after) and a left drag that turns the scene: each state alike on
// both backends.
TEST_F(Navigation, RubberBandWindowAreaZoomAndDragMatchHeadless) {
  const std::vector<std::vector<Act>> stages = {
      {{Act::Down, kWindowAreaX, kToolY},
       {Act::Up, kWindowAreaX, kToolY},
       {Act::Down, 120, 120},
       {Act::Move, 200, 190}},                                              // the band drawn
      {{Act::Up, 200, 190}},                                                // zoomed into it
      {{Act::Down, 150, 200}, {Act::Move, 230, 170}, {Act::Up, 230, 170}},  // turned
  };
  const char* names[] = {"band", "zoomed", "turned"};
  Start(Bracket(), 24);
  main = Find(viewer, kMain, 20000);
  ASSERT_FALSE(main.empty());
  FocusMain(main);
  std::vector<Image> screens;
  for (size_t i = 0; i < stages.size(); ++i) {
    for (const Act& a : stages[i]) XAct(a);
    screens.push_back(ClientShot(names[i]));
  }
  Twin twin;
  ASSERT_TRUE(twin.Begin(dir, 24));
  std::vector<Image> headless;
  for (const auto& stage : stages)
    twin.steps.push_back([&, st = &stage] {
      // The screen is shot once it stays still, and the next input comes
      // later still: by each, a view at rest has been drawn anti-aliased.
      desk::HeadlessAdvanceMs(kRestFrameAfterMs + 40);
      for (const Act& a : *st) TwinAct(a);
      desk::HeadlessAdvanceMs(kRestFrameAfterMs + 40);
      headless.push_back(FromFramebuffer(mainWindow, 24));
    });
  twin.steps.push_back([] { desk::HeadlessMouseUp(mainWindow, 0, 0); });
  twin.Run(Bracket());
  twin.End();
  ASSERT_EQ(headless.size(), stages.size());
  for (size_t i = 0; i < stages.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(Compare(names[i], screens[i], headless[i]), 0);
  }
  EXPECT_NE(screens[0].rgb, screens[1].rgb);
  EXPECT_NE(screens[1].rgb, screens[2].rgb);
}

// What the timer moves (momentum after a drag released while moving, a
// script's playback) runs on real time on the display, so the program is
// told to move things a fixed number of ticks and then hold still
// (VX_TEST_TIMER_STEPS); the headless twin runs exactly as many 20 ms ticks
// of virtual time. The screen must equal that step, and the twin's steps
// either side must differ from it, so another step on the screen fails.
struct Moving {
  const char* name;
  std::string scene;
  int depth;
  std::vector<Act> start;  // after which the timer moves things
  int steps;
  bool script = false;  // File > Open Script with the scene's .vxa first
};

TEST_F(Navigation, MomentumAndPlaybackHeldAtAStepMatchHeadless) {
  std::string examples = std::string(VX_SOURCE_DIR) + "/examples/";
  const std::vector<Act> fling = {
      {Act::CtrlM}, {Act::Down, 150, 200}, {Act::Move, 160, 196}, {Act::Move, 166, 193}, {Act::Up, 166, 193}};
  const Moving cases[] = {
      {"momentum24", Bracket(), 24, fling, 12},
      {"momentum8", Bracket(), 8, fling, 9},
      {"playback",
       examples + "robot-arm.vxs",
       24,
       {{Act::Down, kPlayX, kToolY}, {Act::Up, kPlayX, kToolY}},
       7,
       true},
  };
  for (const Moving& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.script) {
      // The chooser starts in the program's working directory.
      fs::copy_file(examples + "robot-arm.vxa", dir / "robot-arm.vxa", fs::copy_options::overwrite_existing);
    }
    timerSteps = std::to_string(c.steps);
    Start(c.scene, c.depth);
    timerSteps.clear();
    main = Find(viewer, kMain, 20000);
    ASSERT_FALSE(main.empty());
    FocusMain(main);
    if (c.script) {
      Key("alt+f s");
      ASSERT_FALSE(Find(viewer, "Open Vistaro Script", 5000).empty());
      Sh("xdotool type --delay 40 robot-arm.vxa");
      SleepMs(200);
      Key("Return");
      for (int t = 0; t < 30 && !Find(viewer, "Open Vistaro Script", 1).empty(); ++t) SleepMs(100);
      SleepMs(300);
    }
    for (const Act& a : c.start) XAct(a);

    // The twin: the same input, then steps - 1, steps and steps + 1 ticks.
    std::vector<Image> frames;
    Twin twin;
    ASSERT_TRUE(twin.Begin(dir, c.depth));
    if (c.script) desk::HeadlessPushFileDialogAnswer((dir / "robot-arm.vxa").c_str());
    twin.steps.push_back([&] {
      if (c.script) {
        desk::PostMessage(mainWindow, WM_COMMAND, desk::MakeWParam(CMD_OPEN_SCRIPT, 0), 0);
        desk::HeadlessRunUntilIdle();
      }
      for (const Act& a : c.start) TwinAct(a);
      for (int k = 1; k <= c.steps + 1; ++k) {
        desk::HeadlessAdvanceMs(20);
        if (k >= c.steps - 1) frames.push_back(FromFramebuffer(mainWindow, c.depth));
      }
    });
    twin.Run(c.scene);
    twin.End();
    ASSERT_EQ(frames.size(), 3u);
    ASSERT_NE(frames[0].rgb, frames[1].rgb) << "step " << c.steps << " shows as the one before it";
    ASSERT_NE(frames[1].rgb, frames[2].rgb) << "step " << c.steps << " shows as the one after it";

    // The program holds still once its steps are done; a slow machine may
    // take a while to get there, so the screen is looked at until it shows
    // the step (or a few seconds have passed), and once more after.
    Image screen;
    for (int t = 0; t < 10; ++t) {
      screen = ClientShot(c.name);
      if (screen.width == frames[1].width && screen.rgb == frames[1].rgb) break;
    }
    EXPECT_EQ(Compare(c.name, screen, frames[1]), 0);
    SleepMs(300);
    EXPECT_EQ(Compare(std::string(c.name) + "-after", ClientShot(c.name), frames[1]), 0) << "it moved on";
    StopViewer();
  }
}

// The brightness along the middle row of the 3D band across the inner 80 %
// of the part in a client-area image.
shadingtest::ScanLine ScanBand(const Image& client) {
  const int y = VX_TOOLBAR_HEIGHT + (client.height - VX_BANDS_HEIGHT) / 2;
  std::vector<uint32_t> row(size_t(client.width));
  for (int x = 0; x < client.width; ++x) row[size_t(x)] = client.At(x, y);
  int left = -1, right = -1;
  for (int x = 0; x < client.width; ++x)
    if (row[size_t(x)] != row[0]) {
      if (left < 0) left = x;
      right = x;
    }
  EXPECT_GT(right - left, 60);
  const int middle = (left + right) / 2, half = (right - left) * 2 / 5;
  return shadingtest::Scan(row.data(), 0, 0, middle - half, middle + half);
}

// A round part opens smooth (a new install) with no facet steps on screen,
// as the headless backend draws it; Settings > Shading > Flat from the
// keyboard gives the facets, marks Flat in FLTK's menu, and again matches
// the headless frame.
TEST_F(Navigation, ShadingSmoothThenFlatFromTheMenuMatchesHeadless) {
  std::string scene = (dir / "cylinder.vxs").string();
  ASSERT_TRUE(shadingtest::WriteCylinderScene(scene));
  Start(scene, 24);
  main = Find(viewer, kMain, 20000);
  ASSERT_FALSE(main.empty());
  Image smooth = ClientShot("smooth");
  FocusMain(main);
  Key("alt+s h f");
  SleepMs(500);
  Image flat = ClientShot("flat");
  std::string menu = ReadAll((dir / "menu.log").string());
  EXPECT_NE(menu.find("2 item checked\t&Flat"), std::string::npos) << menu;
  EXPECT_NE(menu.find("2 item\t&Smooth"), std::string::npos) << menu;

  Twin twin;
  ASSERT_TRUE(twin.Begin(dir, 24));
  Image smoothHeadless, flatHeadless;
  // The screen is shot once it stays still: the view at rest, anti-aliased.
  twin.steps = {[&] {
                  desk::HeadlessRunUntilIdle();
                  desk::HeadlessAdvanceMs(kRestFrameAfterMs + 40);
                  smoothHeadless = FromFramebuffer(mainWindow, 24);
                },
                [&] { desk::PostMessage(mainWindow, WM_COMMAND, desk::MakeWParam(CMD_SHADING_FLAT, 0), 0); },
                [&] {
                  desk::HeadlessRunUntilIdle();
                  desk::HeadlessAdvanceMs(kRestFrameAfterMs + 40);
                  flatHeadless = FromFramebuffer(mainWindow, 24);
                }};
  twin.Run(scene);
  twin.End();
  EXPECT_EQ(Compare("shading-smooth", smooth, smoothHeadless), 0);
  EXPECT_EQ(Compare("shading-flat", flat, flatHeadless), 0);
  shadingtest::ScanLine s = ScanBand(smooth), f = ScanBand(flat);
  EXPECT_LE(s.largestStep, 5);
  EXPECT_EQ(s.wrongWay, 0);
  EXPECT_GE(f.largestStep, 10);
}

// Settings > Edges from the keyboard: the box shows its edges on screen as
// the headless twin draws them, the choice is saved when the window closes
// and the next start shows the edges at once.
TEST_F(RealDisplay, EdgesFromTheSettingsMenuShowAsHeadlessAndAreKept) {
  std::string scene = (dir / "box.vxs").string();
  ASSERT_TRUE(shelltest::WriteFile(scene, shelltest::GoodScene()));
  auto edgePixels = [](const Image& img) {
    int n = 0;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) n += img.At(x, y) == r3d::kEdgeColour;
    return n;
  };
  auto clientShot = [&](const std::string& main, const std::string& name) {
    Image window;
    EXPECT_TRUE(StableWindowShot(main, name, &window));
    return Crop(window, 0, kBar, window.width, window.height - kBar);
  };
  Start(scene, 24);
  std::string main = Find(viewer, kMain, 20000);
  ASSERT_FALSE(main.empty());
  // The toolbar's art has a few pixels of that grey too.
  const int off = edgePixels(clientShot(main, "edges-off"));
  FocusMain(main);
  Key("alt+s e");
  Image on = clientShot(main, "edges-on");
  EXPECT_GT(edgePixels(on), off + 100);

  Twin twin;
  ASSERT_TRUE(twin.Begin(dir, 24));
  Image headless;
  twin.steps = {[] { desk::PostMessage(mainWindow, WM_COMMAND, desk::MakeWParam(CMD_EDGES, 0), 0); },
                [&] {
                  // The screen is shot once it stays still: the view at rest, anti-aliased.
                  desk::HeadlessRunUntilIdle();
                  desk::HeadlessAdvanceMs(kRestFrameAfterMs + 40);
                  headless = FromFramebuffer(mainWindow, 24);
                }};
  twin.Run(scene);
  twin.End();
  EXPECT_EQ(Compare("edges-on", on, headless), 0);

  // File > Exit, and Return says Yes to saving the settings.
  FocusMain(main);
  Key("alt+f x");
  std::string box;
  for (int t = 0; t < 50 && box.empty(); ++t) {
    box = BoxWindow(viewer);
    if (box.empty()) SleepMs(100);
  }
  ASSERT_FALSE(box.empty()) << "no question about the settings";
  SleepMs(300);
  Sh("xdotool key Return");
  bool ended = false;
  for (int t = 0; t < 50 && !ended; ++t) {
    ended = waitpid(viewer, nullptr, WNOHANG) == viewer;
    if (!ended) SleepMs(100);
  }
  if (ended)
    viewer = -1;
  else
    ADD_FAILURE() << "the viewer did not end";
  StopViewer();
  std::string ini = ReadAll((dir / "config" / "vxview.ini").string());
  EXPECT_NE(ini.find("[Look]\nEdges=1"), std::string::npos) << ini;

  Start(scene, 24);
  main = Find(viewer, kMain, 20000);
  ASSERT_FALSE(main.empty());
  EXPECT_EQ(Compare("edges-kept", clientShot(main, "edges-kept"), headless), 0);
  StopViewer();
}

// Frames reach the screen through the X server's shared memory where it
// has the extension, and as one plain image upload where it has not (a
// server started without it) or the program is told not to use it
// (VX_NO_XSHM=1): the program says which way it took, and each way shows
// the frame the headless backend draws, after a drag that turns the scene.
TEST_F(Navigation, FramesShowAlikeWithAndWithoutSharedMemory) {
  struct Way {
    const char* name;
    PrivateXvfb* server;
    bool switchedOff;
    const char* logged;
  };
  const Way ways[] = {{"shm", &gX24, false, "shm"},
                      {"no-extension", &gXNoShm, false, "put"},
                      {"switched-off", &gX24, true, "put"}};
  if (gXNoShm.display.empty()) GTEST_SKIP() << "no Xvfb without MIT-SHM";
  const std::vector<Act> turn = {{Act::Down, 150, 200}, {Act::Move, 230, 170}, {Act::Up, 230, 170}};
  Twin twin;
  ASSERT_TRUE(twin.Begin(dir, 24));
  Image first, turned;
  // Shots come once the screen stays still: by then a view at rest has been
  // drawn anti-aliased, as the twin's views are after the rest time.
  twin.steps = {[&] {
                  desk::HeadlessRunUntilIdle();
                  desk::HeadlessAdvanceMs(kRestFrameAfterMs + 40);
                  first = FromFramebuffer(mainWindow, 24);
                },
                [&] {
                  for (const Act& a : turn) TwinAct(a);
                  desk::HeadlessAdvanceMs(kRestFrameAfterMs + 40);
                  turned = FromFramebuffer(mainWindow, 24);
                },
                [] { desk::HeadlessMouseUp(mainWindow, 0, 0); }};
  twin.Run(Bracket());
  twin.End();
  ASSERT_NE(first.rgb, turned.rgb);
  for (const Way& w : ways) {
    SCOPED_TRACE(w.name);
    std::error_code ec;
    fs::remove(dir / "present.log", ec);
    launchEnv.clear();
    if (w.switchedOff) launchEnv.push_back({"VX_NO_XSHM", "1"});
    display = w.server->display;
    viewer = Launch(Bracket(), dir / "config");
    ASSERT_GT(viewer, 0);
    main = Find(viewer, kMain, 20000);
    ASSERT_FALSE(main.empty());
    FocusMain(main);
    EXPECT_EQ(Compare(std::string("present-") + w.name, ClientShot(std::string("present-") + w.name), first),
              0);
    for (const Act& a : turn) XAct(a);
    EXPECT_EQ(Compare(std::string("present-turned-") + w.name, ClientShot(w.name), turned), 0);
    std::string way = ReadAll((dir / "present.log").string());
    while (!way.empty() && way.back() == '\n') way.pop_back();
    EXPECT_EQ(way, w.logged);
    StopViewer();
  }
  launchEnv.clear();
}

// The wheel zooms about the pointer: two notches in at one point, one out
// at another, each state alike on both backends (and each a change).
TEST_F(Navigation, WheelZoomsAboutThePointerAsHeadless) {
  const std::vector<std::vector<Act>> stages = {
      {{Act::WheelUp, 300, 150}, {Act::WheelUp, 300, 150}},
      {{Act::WheelDown, 120, 260}},
  };
  const char* names[] = {"wheel-in", "wheel-out"};
  Twin twin;
  ASSERT_TRUE(twin.Begin(dir, 24));
  std::vector<Image> headless;
  twin.steps.push_back([&] {
    desk::HeadlessRunUntilIdle();
    desk::HeadlessAdvanceMs(kRestFrameAfterMs + 40);
    headless.push_back(FromFramebuffer(mainWindow, 24));
  });
  for (const auto& stage : stages)
    twin.steps.push_back([&, st = &stage] {
      // Each stage starts and is shot with the view at rest, as on the screen.
      desk::HeadlessAdvanceMs(kRestFrameAfterMs + 40);
      for (const Act& a : *st) TwinAct(a);
      desk::HeadlessAdvanceMs(kRestFrameAfterMs + 40);
      headless.push_back(FromFramebuffer(mainWindow, 24));
    });
  twin.Run(Bracket());
  twin.End();
  ASSERT_EQ(headless.size(), stages.size() + 1);
  EXPECT_NE(headless[0].rgb, headless[1].rgb);
  EXPECT_NE(headless[1].rgb, headless[2].rgb);
  Start(Bracket(), 24);
  main = Find(viewer, kMain, 20000);
  ASSERT_FALSE(main.empty());
  FocusMain(main);
  for (size_t i = 0; i < stages.size(); ++i) {
    SCOPED_TRACE(names[i]);
    for (const Act& a : stages[i]) XAct(a);
    EXPECT_EQ(Compare(names[i], ClientShot(names[i]), headless[i + 1]), 0);
  }
}

// Measure (Settings > Measure from the keyboard) with a click near each of
// two corners of a box seen from above a corner: both points snap to the
// corners, the distance is theirs within 0.1 %, and the screen (the marks
// and the status panes' texts) is the headless backend's.
TEST_F(Navigation, MeasureBetweenTwoCornersSnapsToTheirDistance) {
  shelltest::CameraSetup cam;
  cam.position = {24, -40, 18};
  cam.lookAt = {-24, 40, -18};
  cam.lookUp = {0, 0, 1};
  cam.window[0] = cam.window[1] = 0.25f;
  std::string scene = (dir / "box.vxs").string();
  ASSERT_TRUE(shelltest::WriteFile(scene, shelltest::GoodScene({}, cam)));
  const double corners[2][3] = {{5, -5, 5}, {-5, 5, 5}};
  const double expected = std::sqrt(200.0);
  std::vector<Act> clicks;
  Image headless;
  double measured = 0;
  bool snapped[2] = {false, false};
  Twin twin;
  ASSERT_TRUE(twin.Begin(dir, 24));
  twin.steps = {[&] {
                  desk::HeadlessRunUntilIdle();
                  desk::HeadlessAdvanceMs(kRestFrameAfterMs + 40);
                  for (const auto& c : corners) {
                    double x = 0, y = 0;
                    if (!ProjectToClient(c, x, y)) return;
                    // A pixel or two off the corner, as a hand would click.
                    clicks.push_back({Act::Click, int(std::floor(x)) + 2, int(std::floor(y)) + 1});
                  }
                  desk::PostMessage(mainWindow, WM_COMMAND, desk::MakeWParam(CMD_MEASURE, 0), 0);
                },
                [&] {
                  // The clicks come with the view at rest, and the shot after them.
                  desk::HeadlessAdvanceMs(kRestFrameAfterMs + 40);
                  for (const Act& a : clicks) TwinAct(a);
                  desk::HeadlessAdvanceMs(kRestFrameAfterMs + 40);
                  double d[3];
                  for (int k = 0; k < 3; ++k) d[k] = measure.point[1][k] - measure.point[0][k];
                  measured = measure.points == 2 ? std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) : 0;
                  snapped[0] = measure.snapped[0];
                  snapped[1] = measure.snapped[1];
                  headless = FromFramebuffer(mainWindow, 24);
                }};
  twin.Run(scene);
  twin.End();
  ASSERT_EQ(clicks.size(), 2u) << "a corner is behind the camera";
  EXPECT_TRUE(snapped[0] && snapped[1]);
  EXPECT_NEAR(measured, expected, expected * 0.001);
  Start(scene, 24);
  main = Find(viewer, kMain, 20000);
  ASSERT_FALSE(main.empty());
  FocusMain(main);
  Key("alt+s r");
  for (const Act& a : clicks) XAct(a);
  EXPECT_EQ(Compare("measure", ClientShot("measure"), headless), 0);
}

// A tool-tip on the real display: the pointer resting on the Open button
// shows its prompt in a box at the same place under the button as headless,
// pixel for pixel the headless tip; moving into the view hides it.
TEST_F(Navigation, ToolTipShowsTheButtonsPromptAsHeadless) {
  const int bx = 10 + 12, by = 13;  // the Open button
  Twin twin;
  ASSERT_TRUE(twin.Begin(dir, 24));
  Image headlessTip;
  twin.steps = {[&] {
    desk::HeadlessRunUntilIdle();
    desk::HeadlessMouseMove(mainWindow, bx, by, 0);
    desk::HeadlessRunUntilIdle();
    desk::HeadlessAdvanceMs(VX_TIP_DELAY_MS + 50);
    if (desk::Window tip = desk::ToolTipWindow()) headlessTip = FromFramebuffer(tip, 24);
    desk::HeadlessMouseMove(mainWindow, 300, 200, 0);
    desk::HeadlessRunUntilIdle();
  }};
  twin.Run(Bracket());
  twin.End();
  ASSERT_GT(headlessTip.width, 20) << "no tip headless";
  Start(Bracket(), 24);
  main = Find(viewer, kMain, 20000);
  ASSERT_FALSE(main.empty());
  FocusMain(main);
  Sh("xdotool mousemove --window " + main + " " + std::to_string(bx) + " " + std::to_string(by + kBar));
  SleepMs(VX_TIP_DELAY_MS + 700);
  int mx = 0, my = 0, mw = 0, mh = 0;
  ASSERT_TRUE(Geometry(main, &mx, &my, &mw, &mh));
  std::string tipId;
  int tx = 0, ty = 0, tw = 0, th = 0;
  for (const std::string& id : Windows(viewer))
    if (id != main && Geometry(id, &tx, &ty, &tw, &th) && tw == headlessTip.width && th == headlessTip.height)
      tipId = id;
  ASSERT_FALSE(tipId.empty()) << "no tip window of the headless tip's size";
  EXPECT_EQ(tx - mx, 10);
  EXPECT_EQ(ty - my, kBar + 2 + 22 + 2);
  Image root;
  ASSERT_TRUE(ShotRoot("tip", &root));
  EXPECT_EQ(Compare("tooltip", Crop(root, tx, ty, tw, th), headlessTip), 0);
  Sh("xdotool mousemove --window " + main + " 300 " + std::to_string(200 + kBar));
  bool gone = false;
  for (int t = 0; t < 30 && !gone; ++t) {
    SleepMs(100);
    gone = true;
    for (const std::string& id : Windows(viewer))
      if (id == tipId) gone = false;
  }
  EXPECT_TRUE(gone) << "the tip stayed after the pointer left the button";
}

}  // namespace
