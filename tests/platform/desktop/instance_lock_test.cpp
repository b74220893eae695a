// The one-viewer-per-session lock: a second process cannot take it while
// the first lives, and a holder that dies (even killed) leaves it free.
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
  EXPECT_TRUE(desk::SingleInstanceAcquire("vxview"));   // the holder asking again
  EXPECT_EQ(ChildTries("vxview"), 1);
  EXPECT_EQ(ChildTries("other"), 0);   // another name is another lock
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
    pause();   // holds the lock until killed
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

TEST_F(LockTest, NamesCannotLeaveTheLockDirectory) {
  ASSERT_TRUE(desk::SingleInstanceAcquire("../../etc/evil"));
  bool inside = false;
  for (auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().find("evil") != std::string::npos) inside = true;
  EXPECT_TRUE(inside);
  EXPECT_FALSE(desk::SingleInstanceAcquire(""));
}

}  // namespace
