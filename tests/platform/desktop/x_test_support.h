// Helpers of the tests that run real windows on an X server: a private Xvfb
// on a free display number, waiting for child processes, and reading the
// PNG screenshots they take.
#pragma once
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  uint32_t At(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
  }
};

inline bool ReadPng(const std::string& path, Image* img) {
  png_image im;
  std::memset(&im, 0, sizeof im);
  im.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&im, path.c_str())) return false;
  im.format = PNG_FORMAT_RGB;
  img->width = static_cast<int>(im.width);
  img->height = static_cast<int>(im.height);
  img->rgb.resize(PNG_IMAGE_SIZE(im));
  return png_image_finish_read(&im, nullptr, img->rgb.data(), 0, nullptr) != 0;
}

// The bounding box and count of the pixels of one colour.
struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  int count = 0;
};

inline Box FindColour(const Image& img, uint32_t colour) {
  Box b;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      if (img.At(x, y) == colour) {
        b.left = std::min(b.left, x);
        b.top = std::min(b.top, y);
        b.right = std::max(b.right, x + 1);
        b.bottom = std::max(b.bottom, y + 1);
        b.count++;
      }
  return b;
}

inline bool OnPath(const char* tool) {
  std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

inline void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Exit code of a child within a time-out; -1 when it did not end, 128 + signal when killed.
inline int WaitChild(pid_t pid, int timeoutMs) {
  for (int t = 0; t < timeoutMs; t += 50) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    SleepMs(50);
  }
  return -1;
}

// A private X server on a free display number, listening on no network port.
struct PrivateXvfb {
  pid_t pid = -1;
  std::string display;  // ":N" once started

  // screen: Xvfb's WIDTHxHEIGHTxDEPTH; without: an extension the server
  // leaves out (Xvfb's -extension NAME), or null.
  bool Start(const char* screen = "1024x768x24", const char* without = nullptr) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      int devnull = open("/dev/null", O_WRONLY);
      if (devnull >= 0) {
        dup2(devnull, 1);
        dup2(devnull, 2);
      }
      if (without)
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
               "-noreset", "-extension", without, static_cast<char*>(nullptr));
      else
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string num;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') num += c;
    close(fds[0]);
    if (child > 0 && !num.empty()) {
      pid = child;
      display = ":" + num;
      return true;
    }
    if (child > 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    return false;
  }

  void Stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (WaitChild(pid, 3000) < 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    pid = -1;
  }
};
