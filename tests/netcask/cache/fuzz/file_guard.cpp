// Keeps the cache's fuzz targets inside their scratch directory: an index
// line may name any local path, and trimming or dropping an entry deletes
// (and makes writable) that path. The targets are linked with
// -Wl,--wrap for remove, unlink, unlinkat and chmod, so those calls from
// the cache reach the real ones only for paths under the scratch directory
// without "..", and are refused (EACCES) for anything else.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/fuzz/fuzz_support.h"

extern "C" {
int __real_remove(const char* path);
int __real_unlink(const char* path);
int __real_unlinkat(int dirfd, const char* path, int flags);
int __real_chmod(const char* path, mode_t mode);
}

namespace {

bool Inside(const char* path) {
  const std::string& dir = fuzz::ScratchDir();
  return path && std::strncmp(path, dir.c_str(), dir.size()) == 0 && path[dir.size()] == '/' &&
         std::strstr(path, "/..") == nullptr;
}

int Refuse() {
  errno = EACCES;
  return -1;
}

}  // namespace

extern "C" {
int __wrap_remove(const char* path) { return Inside(path) ? __real_remove(path) : Refuse(); }
int __wrap_unlink(const char* path) { return Inside(path) ? __real_unlink(path) : Refuse(); }
// Only names given whole (absolute paths) can be checked; relative to a
// directory descriptor the cache may only name plain files of that directory.
int __wrap_unlinkat(int dirfd, const char* path, int flags) {
  if (path && path[0] == '/') return Inside(path) ? __real_unlinkat(dirfd, path, flags) : Refuse();
  if (!path || std::strchr(path, '/') || std::strcmp(path, ".") == 0 || std::strcmp(path, "..") == 0)
    return Refuse();
  return __real_unlinkat(dirfd, path, flags);
}
int __wrap_chmod(const char* path, mode_t mode) { return Inside(path) ? __real_chmod(path, mode) : Refuse(); }
}
