// The one-viewer-per-session lock: flock on a per-user file, released by the
// kernel when the holding process ends (see instance_lock.h).
#include "platform/desktop/instance_lock.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace desk {
namespace {
int gLockFd = -1;
std::string gLockName;

// Keeps only characters safe in a file name, so a name cannot reach another directory.
std::string SafeName(const char* name) {
  std::string out;
  for (const char* p = name; *p; ++p) {
    char c = *p;
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '.';
    out += ok ? c : '_';
  }
  if (out.empty() || out[0] == '.') out.insert(out.begin(), '_');
  return out;
}

// A forked child is another process: it must not count as the holder. Its
// copy of the descriptor is closed; the parent's lock stays.
void ForgetInChild() {
  if (gLockFd >= 0) close(gLockFd);
  gLockFd = -1;
  gLockName.clear();
}

void InstallForkHandler() {
  static bool installed = false;
  if (!installed) installed = pthread_atfork(nullptr, nullptr, ForgetInChild) == 0;
}

std::string LockPath(const char* name) {
  const char* dir = std::getenv("VX_INSTANCE_LOCK_DIR");
  std::string file = SafeName(name) + ".lock";
  if (dir && *dir) return std::string(dir) + "/" + file;
  dir = std::getenv("XDG_RUNTIME_DIR");
  if (dir && *dir) return std::string(dir) + "/" + file;
  return "/tmp/" + SafeName(name) + "-" + std::to_string(static_cast<long>(getuid())) + ".lock";
}
}  // namespace

bool SingleInstanceAcquire(const char* name) {
  if (!name || !*name) return false;
  InstallForkHandler();
  if (gLockFd >= 0) return gLockName == name;
  std::string path = LockPath(name);
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  gLockFd = fd;
  gLockName = name;
  return true;
}

void SingleInstanceRelease() {
  if (gLockFd < 0) return;
  flock(gLockFd, LOCK_UN);
  close(gLockFd);
  gLockFd = -1;
  gLockName.clear();
}

}  // namespace desk
