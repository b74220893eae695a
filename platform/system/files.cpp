// File attributes mapped onto permission bits, and unique temporary files.
#include "platform/system/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system/clock.h"

namespace sys {

bool FileSetAttributes(const char* path, uint32_t attributes) {
  if (path == nullptr) return false;
  struct stat st;
  if (stat(path, &st) != 0) return false;
  // The mask drops the file type but keeps set-id and sticky bits, which chmod would otherwise
  // clear. Setting READONLY turns 0664 into 0444; clearing it then gives 0644, as only the owner's
  // write bit returns.
  mode_t mode = st.st_mode & 07777;
  if (attributes & FILE_ATTRIBUTE_READONLY)
    mode &= ~(mode_t)0222;
  else
    mode |= S_IWUSR;
  return chmod(path, mode) == 0;
}

uint32_t FileGetAttributes(const char* path) {
  if (path == nullptr) return INVALID_FILE_ATTRIBUTES;
  struct stat st;
  if (stat(path, &st) != 0) return INVALID_FILE_ATTRIBUTES;
  // Only the owner's bit counts, so mode 0464 reads as READONLY.
  uint32_t a = (st.st_mode & S_IWUSR) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  if (S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
  return a;
}

bool TempFileCreate(const char* dir, const char* prefix, char* out, size_t size) {
  if (dir == nullptr || out == nullptr || size == 0) return false;
  char pre[4] = {0};
  // Copying at most three characters leaves the last zero as terminator.
  if (prefix) std::strncpy(pre, prefix, 3);
  size_t dirLen = std::strlen(dir);
  const char* sep = (dirLen > 0 && dir[dirLen - 1] == '/') ? "" : "/";
  // Start from a number that differs between calls and processes, then
  // probe upwards through the 16-bit space as the system's own names do.
  unsigned start = (unsigned)(ClockTickMs64() ^ ((unsigned)getpid() << 4)) & 0xFFFF;
  for (unsigned i = 0; i < 0x10000; i++) {
    // Wraps past the top: from 0xFFFE the tries are FFFE, FFFF, then 1, as 0 is skipped.
    unsigned n = (start + i) & 0xFFFF;
    if (n == 0) continue;
    char path[4096];
    int len = std::snprintf(path, sizeof path, "%s%s%s%X.tmp", dir, sep, pre, n);
    // Checked before open, so no file is left behind whose path cannot be returned; len excludes
    // the terminator, hence >=.
    if (len < 0 || (size_t)len >= sizeof path || (size_t)len >= size) return false;
    // O_EXCL makes test and creation one step, so two processes cannot both get one name.
    int fd = open(path, O_CREAT | O_EXCL | O_WRONLY, 0600);
    if (fd >= 0) {
      close(fd);
      std::memcpy(out, path, (size_t)len + 1);
      return true;
    }
    // Only a taken name justifies trying the next number.
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace sys
