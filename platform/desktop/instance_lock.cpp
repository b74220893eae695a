// The one-viewer-per-display lock: flock on a per-user file named for the
// program and the display, released by the kernel when the holding process
// ends (see instance_lock.h).
#include "platform/desktop/instance_lock.h"

#include "platform/desktop/desktop.h"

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
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '_' || c == '.';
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
  std::string file = SafeName(name) + "-" + SafeName(SingleInstanceSession().c_str()) + ".lock";
  if (dir && *dir) return std::string(dir) + "/" + file;
  dir = std::getenv("XDG_RUNTIME_DIR");
  if (dir && *dir) return std::string(dir) + "/" + file;
  return "/tmp/" + std::to_string(static_cast<long>(getuid())) + "-" + file;
}
}  // namespace

std::string DisplaySession(const char* display) {
  std::string d = display ? display : "";
  size_t colon = d.rfind(':');
  if (colon == std::string::npos) return "display-" + d;
  // The screen after the display number is the same display: ":1.0" is ":1".
  size_t dot = d.find('.', colon);
  if (dot != std::string::npos) d.resize(dot);
  // "unix:N" is the local display N, as ":N" is.
  if (d.compare(0, colon, "unix") == 0) d.erase(0, colon);
  return "display" + d;
}

std::string SingleInstanceSession() {
  if (CurrentBackend() == Backend::Fltk) return DisplaySession(std::getenv("DISPLAY"));
  const char* session = std::getenv("VX_HEADLESS_SESSION");
  if (session && *session) return std::string("headless-") + session;
  return "headless-" + std::to_string(static_cast<long>(getsid(0)));
}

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
