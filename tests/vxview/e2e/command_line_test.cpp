// The vxview program's command line as a user meets it: --help, -h and
// --version answer without a display; an unknown option is a one-line error
// with exit code 2; on real X displays (private Xvfb servers) a path with a
// blank opens whole, a file that cannot be loaded shows its message and ends
// with exit code 1, and one viewer runs per display: a second start on the
// same display gets string 20, one on another display opens its window.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/platform/desktop/x_test_support.h"
#include "vx_version.h"

namespace {

namespace fs = std::filesystem;

const char kCaption[] = "Korvex - Vistaro Viewer";

std::string Exe() { return std::string(VX_BINARY_DIR) + "/vxview/vxview"; }

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A shell command's output (bounded to 10 seconds), trailing blanks cut.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(("timeout 10 " + command).c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream ss(text);
  for (std::string line; std::getline(ss, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

class VxviewCommandLine : public ::testing::Test {
 protected:
  fs::path dir;
  std::vector<pid_t> children;
  std::vector<PrivateXvfb> servers;

  void SetUp() override {
    ASSERT_TRUE(fs::exists(Exe())) << Exe();
    char pattern[] = "/tmp/vxview-cli-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    fs::create_directories(dir / "config");
    fs::create_directories(dir / "lock");
  }
  void TearDown() override {
    for (pid_t pid : children) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    for (PrivateXvfb& x : servers) x.Stop();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Starts vxview with args; display "" runs it with no DISPLAY at all.
  // Its standard output and error go to files named after tag.
  pid_t Start(const std::string& display, const std::vector<std::string>& args, const std::string& tag) {
    pid_t pid = fork();
    if (pid == 0) {
      if (display.empty())
        unsetenv("DISPLAY");
      else
        setenv("DISPLAY", display.c_str(), 1);
      setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
      // Every viewer of the test shares one lock directory: only the display
      // tells their locks apart.
      setenv("VX_INSTANCE_LOCK_DIR", (dir / "lock").c_str(), 1);
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);  // X font caches live to the exit
      FILE* out = freopen((dir / (tag + ".out")).c_str(), "w", stdout);
      FILE* err = freopen((dir / (tag + ".err")).c_str(), "w", stderr);
      if (!out || !err) _exit(126);
      std::vector<char*> argv{const_cast<char*>("vxview")};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(Exe().c_str(), argv.data());
      _exit(127);
    }
    children.push_back(pid);
    return pid;
  }
  int Wait(pid_t pid, int timeoutMs) {
    int code = WaitChild(pid, timeoutMs);
    if (code >= 0) std::erase(children, pid);
    return code;
  }
  std::string Out(const std::string& tag) { return ReadAll(dir / (tag + ".out")); }
  std::string Err(const std::string& tag) { return ReadAll(dir / (tag + ".err")); }

  // A private X server; its display name, or "" when none can start.
  std::string NewDisplay() {
    PrivateXvfb x;
    if (!OnPath("Xvfb") || !x.Start()) return "";
    servers.push_back(x);
    return x.display;
  }
  // Visible windows of pid on display whose title is exactly title.
  std::vector<std::string> Windows(const std::string& display, pid_t pid, const std::string& title) {
    std::vector<std::string> found;
    std::string env = "env DISPLAY=" + display + " ";
    for (const std::string& id : Lines(
             Shell(env + "xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name '.*'")))
      if (Shell(env + "xdotool getwindowname " + id) == title) found.push_back(id);
    return found;
  }
  // Polls up to timeoutMs for such a window other than not; its id or "".
  std::string WaitWindow(const std::string& display, pid_t pid, const std::string& title, int timeoutMs,
                         const std::string& not_ = "") {
    for (int t = 0; t < timeoutMs; t += 100) {
      for (const std::string& id : Windows(display, pid, title))
        if (id != not_) return id;
      SleepMs(100);
    }
    return "";
  }
  // Clicks a one-button message box's button (at its bottom right) until
  // the box goes away.
  bool Answer(const std::string& display, const std::string& box) {
    std::string env = "env DISPLAY=" + display + " ";
    for (int attempt = 0; attempt < 5; ++attempt) {
      std::string geometry = Shell(env + "xwininfo -id " + box + " 2>/dev/null");
      size_t w = geometry.find("Width: "), h = geometry.find("Height: ");
      if (geometry.find("IsViewable") == std::string::npos || w == std::string::npos ||
          h == std::string::npos)
        return true;
      int width = std::atoi(geometry.c_str() + w + 7), height = std::atoi(geometry.c_str() + h + 8);
      Shell(env + "xdotool mousemove --window " + box + " " + std::to_string(width - 30) + " " +
            std::to_string(height - 22));
      SleepMs(200);
      Shell(env + "xdotool click 1");
      SleepMs(500);
    }
    return false;
  }
  std::string CopyBracket(const std::string& name) {
    fs::path to = dir / name;
    fs::create_directories(to.parent_path());
    fs::copy_file(std::string(VX_SOURCE_DIR) + "/examples/bracket.vxs", to);
    return to.string();
  }
  // Pixels of the window that are neither black nor the strips' grey.
  int ScenePixels(const std::string& display, const std::string& window) {
    std::string png = (dir / "shot.png").string();
    Shell("env DISPLAY=" + display + " import -window " + window + " " + png);
    Image shot;
    if (!ReadPng(png, &shot)) return -1;
    uint32_t grey = shot.At(shot.width - 1, shot.height - 1);
    int n = 0;
    for (int y = 0; y < shot.height; ++y)
      for (int x = 0; x < shot.width; ++x) n += shot.At(x, y) != 0 && shot.At(x, y) != grey;
    return n;
  }
  bool XTools() { return OnPath("Xvfb") && OnPath("xdotool") && OnPath("import") && OnPath("xwininfo"); }
};

TEST_F(VxviewCommandLine, HelpVersionAndBadOptionsNeedNoDisplay) {
  for (const char* help : {"--help", "-h"}) {
    pid_t pid = Start("", {help}, "help");
    EXPECT_EQ(Wait(pid, 10000), 0) << help << ": " << Err("help");
    EXPECT_EQ(Out("help").rfind("usage: vxview [options] [FILE.vxs]\n", 0), 0u) << Out("help");
    EXPECT_NE(Out("help").find("--version"), std::string::npos);
    EXPECT_EQ(Err("help"), "");
  }
  pid_t pid = Start("", {"--version"}, "version");
  EXPECT_EQ(Wait(pid, 10000), 0);
  EXPECT_EQ(Out("version"), std::string("vxview ") + VX_VERSION + "\n");
  const struct {
    std::vector<std::string> args;
    int code;
    const char* err;
  } bad[] = {
      {{"--bogus"}, 2, "vxview: unknown option '--bogus' (try --help)\n"},
      {{"-x", "a.vxs"}, 2, "vxview: unknown option '-x' (try --help)\n"},
      {{"a.vxs", "--verbose"}, 2, "vxview: unknown option '--verbose' (try --help)\n"},
      // After "--" every word is a file name: it then needs a display.
      {{"--", "--help"}, 1, "vxview: cannot open the display (is DISPLAY set?)\n"},
  };
  for (const auto& c : bad) {
    pid = Start("", c.args, "bad");
    EXPECT_EQ(Wait(pid, 10000), c.code) << c.args[0];
    EXPECT_EQ(Err("bad"), c.err);
    EXPECT_EQ(Out("bad"), "");
  }
}

// A path with blanks opens whole on a real display; a file that cannot be
// loaded shows the loader's message box and then ends with exit code 1.
TEST_F(VxviewCommandLine, PathWithBlanksAndAFailedFileOnX) {
  if (!XTools()) GTEST_SKIP() << "Xvfb, xdotool, imagemagick or xwininfo missing";
  std::string x1 = NewDisplay();
  ASSERT_FALSE(x1.empty());
  std::string scene = CopyBracket("with blank/my bracket.vxs");
  pid_t viewer = Start(x1, {scene}, "blank");
  std::string window = WaitWindow(x1, viewer, kCaption, 30000);
  ASSERT_FALSE(window.empty()) << Err("blank");
  SleepMs(700);
  EXPECT_GT(ScenePixels(x1, window), 500) << "the bracket does not show";
  kill(viewer, SIGTERM);
  Wait(viewer, 5000);

  pid_t failed = Start(x1, {(dir / "no such file.vxs").string()}, "missing");
  std::string box = WaitWindow(x1, failed, kCaption, 30000);
  ASSERT_FALSE(box.empty()) << "no message box for the missing file";
  EXPECT_EQ(WaitChild(failed, 500), -1);  // it waits for the box to be answered
  ASSERT_TRUE(Answer(x1, box));
  EXPECT_EQ(Wait(failed, 10000), 1);
}

// One viewer per display: on the same display a second start gets string
// 20 (an untitled box) and ends with 0 without a window; on another display,
// with the same lock directory, a second viewer opens its window.
TEST_F(VxviewCommandLine, OneViewerPerDisplay) {
  if (!XTools()) GTEST_SKIP() << "Xvfb, xdotool, imagemagick or xwininfo missing";
  std::string x1 = NewDisplay(), x2 = NewDisplay();
  ASSERT_FALSE(x1.empty());
  ASSERT_FALSE(x2.empty());
  pid_t first = Start(x1, {}, "first");
  ASSERT_FALSE(WaitWindow(x1, first, kCaption, 30000).empty()) << Err("first");
  pid_t other = Start(x2, {}, "other");
  EXPECT_FALSE(WaitWindow(x2, other, kCaption, 30000).empty())
      << "no viewer on the second display: " << Err("other");
  EXPECT_EQ(WaitChild(other, 100), -1);

  pid_t second = Start(x1, {}, "second");
  std::string box = WaitWindow(x1, second, "", 15000);
  ASSERT_FALSE(box.empty()) << "no string 20 box for a second viewer on the same display";
  EXPECT_TRUE(Windows(x1, second, kCaption).empty());
  ASSERT_TRUE(Answer(x1, box));
  EXPECT_EQ(Wait(second, 10000), 0);
  EXPECT_EQ(WaitChild(first, 100), -1);  // the first viewer runs on
}

}  // namespace
