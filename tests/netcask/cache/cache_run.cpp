// One run of the library's cache as a host makes it, for tests that start
// many processes on one web files directory (KX_WEBFILES_DIR):
//   cache_run URL SIZE   load the index, take the URL's local name, write
//                        SIZE bytes there, record it, save the index
//   cache_run --hold     load the index, print "ready", wait for the end of
//                        standard input, save the index
// Exit status 0 on success, 2 when no local name was given.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "netcask/cache/cache.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--hold") == 0) {
    LoadCacheIndex();
    std::printf("ready\n");
    std::fflush(stdout);
    char buf[64];
    while (read(0, buf, sizeof buf) > 0) {
    }
    return SaveCacheIndex(1) == 0 ? 0 : 4;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: cache_run URL SIZE | --hold\n");
    return 1;
  }
  const char* url = argv[1];
  int32_t size = std::atoi(argv[2]);
  LoadCacheIndex();
  char path[256] = "";
  CacheGetLocalFileName(path, url);
  if (path[0] == '\0') return 2;
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return 3;
  std::string body((size_t)size, 'b');
  if (write(fd, body.data(), body.size()) != (ssize_t)body.size()) return 3;
  close(fd);
  CacheAddEntry(url, path, 0, 1, size, 0);
  if (SaveCacheIndex(1) != 0) return 4;
  return 0;
}
