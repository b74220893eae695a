// Host library functions over the process environment and the file system.
#include "platform/kvhost/kvhost.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

extern "C" {

int kdlSystem_getenv(char* buffer, const char* name, int size) {
  if (buffer == nullptr || size <= 0) return 1;
  buffer[0] = '\0';
  const char* value = name ? std::getenv(name) : nullptr;
  if (value == nullptr) return 1;
  // A value that does not fit is not cut: a cut directory would name another
  // place (often its parent), so it reads as no value at all.
  if (std::strlen(value) >= (size_t)size) return 1;
  std::memcpy(buffer, value, std::strlen(value) + 1);
  return 0;
}

int kdlFile_mkdir(const char* directory) {
  if (directory == nullptr || directory[0] == '\0') return -1;
  std::string path = directory;
  for (size_t i = 1; i <= path.size(); i++) {
    if (i == path.size() || path[i] == '/') {
      std::string part = path.substr(0, i);
      if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return -1;
    }
  }
  return 0;
}

int kdlFile_find(char* found, const char* fileName, const char* variableName, const char* extension) {
  if (fileName == nullptr || variableName == nullptr) return -1;
  char dir[256];
  if (kdlSystem_getenv(dir, variableName, sizeof dir) != 0 || dir[0] == '\0') return -1;
  size_t len = std::strlen(dir);
  const char* sep = dir[len - 1] == '/' ? "" : "/";  // the directory's own separator may be missing
  char path[256];
  int n = extension ? std::snprintf(path, sizeof path, "%s%s%s.%s", dir, sep, fileName, extension)
                    : std::snprintf(path, sizeof path, "%s%s%s", dir, sep, fileName);
  if (n < 0 || (size_t)n >= sizeof path) return -1;
  if (found) std::memcpy(found, path, (size_t)n + 1);
  struct stat st;
  return stat(path, &st) == 0 ? 1 : 0;
}

void* kdlWin32_getKvxWindow(int) { return nullptr; }
}
