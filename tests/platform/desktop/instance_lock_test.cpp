// The one-viewer-per-display lock: a second process cannot take it while
// the first lives, a holder that dies (even killed) leaves it free, and
// another display (or headless session) is another lock.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/desktop/instance_lock.h"

namespace {

class LockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/desklock-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    setenv("VX_INSTANCE_LOCK_DIR", dir.c_str(), 1);
  }
  void TearDown() override {
    desk::SingleInstanceRelease();
    unsetenv("VX_INSTANCE_LOCK_DIR");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // Forks a child that tries the lock and exits 0 if it got it, 1 if not.
  int ChildTries(const char* name) {
    pid_t pid = fork();
    if (pid == 0) _exit(desk::SingleInstanceAcquire(name) ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string dir;
};

TEST_F(LockTest, SecondProcessIsRefusedWhileTheFirstHoldsIt) {
  ASSERT_TRUE(desk::SingleInstanceAcquire("vxview"));
  EXPECT_TRUE(desk::SingleInstanceAcquire("vxview"));  // the holder asking again
  EXPECT_EQ(ChildTries("vxview"), 1);
  EXPECT_EQ(ChildTries("other"), 0);  // another name is another lock
  desk::SingleInstanceRelease();
  EXPECT_EQ(ChildTries("vxview"), 0);
}

TEST_F(LockTest, KilledHolderDoesNotLeaveItStuck) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    char c = desk::SingleInstanceAcquire("vxview") ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    pause();  // holds the lock until killed
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_FALSE(desk::SingleInstanceAcquire("vxview"));
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_TRUE(desk::SingleInstanceAcquire("vxview"));
  close(ready[0]);
  close(ready[1]);
}

TEST_F(LockTest, AnotherHeadlessSessionIsAnotherLock) {
  setenv("VX_HEADLESS_SESSION", "one", 1);
  ASSERT_TRUE(desk::SingleInstanceAcquire("vxview"));
  EXPECT_EQ(ChildTries("vxview"), 1);  // the same session
  setenv("VX_HEADLESS_SESSION", "two", 1);
  EXPECT_EQ(ChildTries("vxview"), 0);  // another session
  unsetenv("VX_HEADLESS_SESSION");
  // Without the variable the process's session decides: a forked child is
  // in the same session, a child that starts its own session is not.
  desk::SingleInstanceRelease();
  ASSERT_TRUE(desk::SingleInstanceAcquire("vxview"));
  EXPECT_EQ(ChildTries("vxview"), 1);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    _exit(desk::SingleInstanceAcquire("vxview") ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(DisplaySession, ScreenAndUnixHostDoNotCount) {
  const struct {
    const char* display;
    const char* key;
  } cases[] = {
      {":1", "display:1"},
      {":1.0", "display:1"},
      {"unix:1.2", "display:1"},
      {":12", "display:12"},
      {"localhost:10.0", "displaylocalhost:10"},
      {"host.example:3", "displayhost.example:3"},
      {"", "display-"},
  };
  for (const auto& c : cases) EXPECT_EQ(desk::DisplaySession(c.display), c.key) << c.display;
  EXPECT_NE(desk::DisplaySession(":1"), desk::DisplaySession(":2"));
  EXPECT_NE(desk::DisplaySession(":10"), desk::DisplaySession("localhost:10"));
}

TEST_F(LockTest, NamesCannotLeaveTheLockDirectory) {
  ASSERT_TRUE(desk::SingleInstanceAcquire("../../etc/evil"));
  bool inside = false;
  for (auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().find("evil") != std::string::npos) inside = true;
  EXPECT_TRUE(inside);
  EXPECT_FALSE(desk::SingleInstanceAcquire(""));
}

}  // namespace
