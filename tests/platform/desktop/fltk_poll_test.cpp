// A program busy away from its message loop still sees the user's input
// on a real X display: desk::InputPending takes in the display's events
// itself. On a private Xvfb, desktop-fltk-poll works while the test clicks
// into its window with xdotool; a pointer move alone does not count.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "x_test_support.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(FltkPoll, ClickIntoABusyWindowIsSeenWithoutTheMessageLoop) {
  if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool missing";
  PrivateXvfb xserver;
  if (!xserver.Start()) GTEST_SKIP() << "Xvfb did not start";
  char tmpl[] = "/tmp/deskpoll-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string out = std::string(tmpl) + "/poll.out";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("DISPLAY", xserver.display.c_str(), 1);
    std::string supp = std::string("suppressions=") + VX_SOURCE_DIR + "/tests/platform/desktop/lsan.supp";
    setenv("LSAN_OPTIONS", supp.c_str(), 1);
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) dup2(fd, 1);
    execl(POLL_PATH, POLL_PATH, static_cast<char*>(nullptr));
    _exit(127);
  }
  auto waitFor = [&](const std::string& text, int ms) {
    for (int t = 0; t < ms; t += 50) {
      if (ReadAll(out).find(text) != std::string::npos) return true;
      SleepMs(50);
    }
    return false;
  };
  auto x = [&](const std::string& command) {
    return std::system(("DISPLAY=" + xserver.display + " " + command + " >/dev/null 2>&1").c_str()) == 0;
  };
  bool busy = waitFor("busy", 30000);
  EXPECT_TRUE(busy) << ReadAll(out);
  EXPECT_NE(ReadAll(out).find("quiet"), std::string::npos) << ReadAll(out);
  if (busy) {
    // Over the window first (a bare move asks for nothing), then a click.
    EXPECT_TRUE(x("xdotool search --onlyvisible --name '^Poll window$' mousemove --window %1 150 100"));
    SleepMs(300);
    EXPECT_EQ(ReadAll(out).find("saw"), std::string::npos) << "a pointer move counted as input";
    EXPECT_TRUE(x("xdotool click 1"));
    EXPECT_TRUE(waitFor("saw the click", 15000)) << ReadAll(out);
  }
  int code = WaitChild(child, 30000);
  if (code < 0) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  EXPECT_EQ(code, 0);
  xserver.Stop();
  std::remove(out.c_str());
  rmdir(tmpl);
}

}  // namespace
