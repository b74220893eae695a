// The fltk backend on a private Xvfb, through desktop-fltk-check: the layer
// shut down and started again twice in one process (FLTK's own menu text
// and the layer's text still show the second time, the process ends with
// 0), and the open-file dialog starting in its initial directory with the
// initial name there, typed names taken in that directory, the filter kept
// and an absolute path returned. Screens are read with ImageMagick's import,
// keys and clicks sent with xdotool.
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
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "x_test_support.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

constexpr uint32_t kClient = 0x30A050;  // the check program's client colour

class FltkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/deskfltk-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    if (!OnPath("Xvfb") || !OnPath("import") || !OnPath("xdotool"))
      GTEST_SKIP() << "Xvfb, import or xdotool missing";
    StartXvfb();
    if (display.empty()) GTEST_SKIP() << "Xvfb did not start";
  }
  void TearDown() override {
    if (child > 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    xserver.Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  void StartXvfb() {
    if (xserver.Start()) display = xserver.display;
  }

  // Starts the check program with args in workDir; its output goes to out / out.err.
  void Start(const std::vector<std::string>& args, const std::string& workDir) {
    out = dir + "/check.out";
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setenv("DISPLAY", display.c_str(), 1);
      std::string supp = std::string("suppressions=") + VX_SOURCE_DIR + "/tests/platform/desktop/lsan.supp";
      setenv("LSAN_OPTIONS", supp.c_str(), 1);
      int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) dup2(fd, 1);
      int efd = open((out + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (efd >= 0) dup2(efd, 2);
      if (chdir(workDir.c_str()) != 0) _exit(126);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(CHECK_PATH));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(CHECK_PATH, argv.data());
      _exit(127);
    }
  }
  // Waits until the program's output holds text; false after timeoutMs.
  bool WaitOutput(const std::string& text, int timeoutMs) {
    for (int t = 0; t < timeoutMs; t += 50) {
      if (ReadAll(out).find(text) != std::string::npos) return true;
      SleepMs(50);
    }
    return false;
  }
  // Runs an X tool against the private server; true when it succeeded.
  bool X(const std::string& command) {
    std::string cmd = "DISPLAY=" + display + " " + command + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
  }
  bool Shot(const std::string& name, Image* img) {
    std::string path = dir + "/" + name;
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (X("import -window root " + path) && ReadPng(path, img)) return true;
      SleepMs(200);
    }
    return false;
  }
  // The id of the visible window titled title, or "" after timeoutMs.
  std::string FindWindow(const std::string& title, int timeoutMs) {
    for (int t = 0; t < timeoutMs; t += 100) {
      std::string cmd =
          "DISPLAY=" + display + " xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null";
      std::string id;
      if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[64];
        if (std::fgets(buf, sizeof buf, p)) id = buf;
        pclose(p);
      }
      while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
      if (!id.empty()) return id;
      SleepMs(100);
    }
    return "";
  }

  // Position and size of a window on the screen.
  bool Geometry(const std::string& id, int* x, int* y, int* w, int* h) {
    std::string cmd = "DISPLAY=" + display + " xdotool getwindowgeometry --shell " + id + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return false;
    char line[128];
    int found = 0;
    while (std::fgets(line, sizeof line, p)) {
      found += std::sscanf(line, "X=%d", x) + std::sscanf(line, "Y=%d", y) +
               std::sscanf(line, "WIDTH=%d", w) + std::sscanf(line, "HEIGHT=%d", h);
    }
    pclose(p);
    return found == 4;
  }

  std::string dir;
  std::string display;
  std::string out;
  PrivateXvfb xserver;
  pid_t child = -1;
};

// Near-black pixels (text; not the dark blue of a selection) in a rectangle.
int DarkIn(const Image& img, int left, int top, int right, int bottom) {
  int n = 0;
  for (int y = std::max(0, top); y < std::min(bottom, img.height); ++y)
    for (int x = std::max(0, left); x < std::min(right, img.width); ++x) {
      uint32_t p = img.At(x, y);
      if (((p >> 16) & 0xFF) < 0x40 && ((p >> 8) & 0xFF) < 0x40 && (p & 0xFF) < 0x40) ++n;
    }
  return n;
}

TEST_F(FltkTest, ShutdownAndStartAgainKeepFltkAndLayerTextAndEndCleanly) {
  std::ofstream(dir + "/listed.txt") << "x";
  Start({"cycle"}, dir);
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(WaitOutput("round " + std::to_string(round) + " shown", 30000))
        << "the window never showed; errors: " << ReadAll(out + ".err");
    SleepMs(500);
    Image img;
    ASSERT_TRUE(Shot("round" + std::to_string(round) + ".png", &img));
    Box client = FindColour(img, kClient);
    ASSERT_GT(client.count, 20000) << "the client area does not show";
    // FLTK draws the menu bar's "File" and "View" right above the client area.
    EXPECT_GT(DarkIn(img, client.left, client.top - 24, client.left + 100, client.top), 20)
        << "no menu text in the bar";
    // The layer's own text in the client area's top-left corner.
    EXPECT_GT(DarkIn(img, client.left + 10, client.top + 10, client.left + 250, client.top + 40), 100)
        << "no text in the client area";
    // Then FLTK's file dialog: its labels and the listed file are FLTK text.
    std::string id = FindWindow("Round " + std::to_string(round) + " Files", 30000);
    ASSERT_FALSE(id.empty()) << "no file dialog; errors: " << ReadAll(out + ".err");
    SleepMs(500);
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(Geometry(id, &x, &y, &w, &h));
    Image dlg;
    ASSERT_TRUE(Shot("dialog" + std::to_string(round) + ".png", &dlg));
    // The file list (white, framed; 45 to 270 pixels down the dialog) shows "../" and "listed.txt".
    EXPECT_GT(DarkIn(dlg, x + 12, y + 48, x + w - 12, y + 268), 60) << "the file dialog lists nothing";
    ASSERT_TRUE(X("xdotool mousemove --window " + id + " 290 322"));
    SleepMs(200);
    ASSERT_TRUE(X("xdotool key Escape"));
    ASSERT_TRUE(WaitOutput("round " + std::to_string(round) + " dialog cancelled", 15000)) << ReadAll(out);
  }
  int rc = WaitChild(child, 30000);
  child = -1;
  std::string err = ReadAll(out + ".err");
  EXPECT_EQ(rc, 0) << err;
  EXPECT_EQ(err.find("Assertion"), std::string::npos) << err;
  EXPECT_NE(ReadAll(out).find("done"), std::string::npos);
}

TEST_F(FltkTest, OpenDialogStartsInItsInitialDirectory) {
  // The initial directory and a working directory that both hold a.txt:
  // a name taken against the working directory gives the wrong file.
  std::string scenes = dir + "/scenes", work = dir + "/work";
  std::filesystem::create_directories(scenes);
  std::filesystem::create_directories(work);
  for (const char* f : {"a.txt", "b.txt", "c.dat"}) std::ofstream(scenes + "/" + f) << "x";
  for (const char* f : {"a.txt", "b.txt"}) std::ofstream(work + "/" + f) << "x";
  struct Case {
    const char* name;
    const char* file;   // initial name
    int filter;         // preselected filter
    const char* typed;  // typed into the name field before Enter ("" for none)
    std::string expect;
  };
  const Case cases[] = {
      {"initial name accepted", "a.txt", 1, "", "chosen " + scenes + "/a.txt filter 1"},
      {"typed name", "a.txt", 2, "b.txt", "chosen " + scenes + "/b.txt filter 2"},
      {"typed name, no initial name", "", 2, "c.dat", "chosen " + scenes + "/c.dat filter 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start({"open", scenes, c.file, std::to_string(c.filter)}, work);
    std::string id = FindWindow("Open Check File", 30000);
    ASSERT_FALSE(id.empty()) << "no file dialog; errors: " << ReadAll(out + ".err");
    SleepMs(500);
    Image img;
    ASSERT_TRUE(Shot(std::string("open") + std::to_string(c.filter) + c.typed + ".png", &img));
    // Without a window manager the keyboard follows the pointer: into the name field.
    ASSERT_TRUE(X("xdotool mousemove --window " + id + " 290 322"));
    SleepMs(300);
    if (*c.typed) {
      // Replace whatever the field holds.
      ASSERT_TRUE(X("xdotool key ctrl+a"));
      ASSERT_TRUE(X(std::string("xdotool type --delay 40 ") + c.typed));
      SleepMs(300);
    }
    ASSERT_TRUE(X("xdotool key Return"));
    int rc = WaitChild(child, 15000);
    child = -1;
    EXPECT_EQ(rc, 0) << ReadAll(out + ".err");
    std::string text = ReadAll(out);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    EXPECT_EQ(text, c.expect);
  }
}

}  // namespace
