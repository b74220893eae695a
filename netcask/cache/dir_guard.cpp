// Locks that let several processes share one web files directory, and the
// clean-up of what runs that were killed left behind.
//
// Two advisory locks (flock, released by the system when a process dies):
// - the directory itself, held exclusively by each index save, so saves
//   (with their merge) run one at a time;
// - "webfiles.lck", held shared by every process from the index load to the
//   releasing save. A process that gets it exclusively at its start knows no
//   other is downloading or holding entries it has not saved yet: only then
//   is an empty file that no entry records surely a leftover (a download
//   killed before its first byte), and only then is it deleted.
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "netcask/cache/cache.h"
#include "netcask/cache/cache_store.h"

namespace {

constexpr const char* kLiveLockName = "webfiles.lck";
constexpr const char* kReservedPrefix = "webfiles.";

// "webfiles.idx.<digits>.tmp": a save's temporary index.
bool IsTemporaryIndex(const std::string& name) {
  const std::string head = "webfiles.idx.", tail = ".tmp";
  if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
      name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  for (size_t i = head.size(); i < name.size() - tail.size(); i++)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

// A name the library could have given a local file: a plain name without
// blanks, control characters or separators (as local names are made), not
// hidden and not one the library keeps for itself.
bool IsLocalFileName(const std::string& name) {
  if (name.empty() || name[0] == '.' || IsReservedName(name)) return false;
  for (char c : name)
    if (c == '/' || c == '\\') return false;
  return CacheFieldIsClean(name);
}

}  // namespace

bool IsReservedName(const std::string& name) {
  return name.compare(0, std::strlen(kReservedPrefix), kReservedPrefix) == 0;
}

int DirectoryLock(const char* dir) {
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      close(fd);
      return -1;
    }
  }
  return fd;
}

void DirectoryUnlock(int fd) {
  if (fd >= 0) close(fd);  // closing releases the lock
}

bool LiveLockTake(const char* dir) {
  LiveLockRelease();
  std::string path = std::string(dir) + kLiveLockName;
  int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  gCache.liveLock = fd;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  while (flock(fd, LOCK_SH) != 0 && errno == EINTR) {
  }
  return false;
}

void LiveLockJoin(const char* dir) {
  if (gCache.liveLock >= 0 || !gCache.indexLoaded) return;
  std::string path = std::string(dir) + kLiveLockName;
  int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return;
  gCache.liveLock = fd;
  while (flock(fd, LOCK_SH) != 0 && errno == EINTR) {
  }
}

void LiveLockShare() {
  if (gCache.liveLock >= 0) flock(gCache.liveLock, LOCK_SH);
}

void LiveLockRelease() {
  if (gCache.liveLock >= 0) close(gCache.liveLock);
  gCache.liveLock = -1;
}

void CleanLeftovers(const char* dir) {
  int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  DIR* d = fdopendir(dfd);
  if (d == nullptr) {
    close(dfd);
    return;
  }
  while (dirent* ent = readdir(d)) {
    std::string name = ent->d_name;
    bool temporaryIndex = IsTemporaryIndex(name);
    if (!temporaryIndex && !IsLocalFileName(name)) continue;
    std::string path = dir + name;
    if (!temporaryIndex && CacheFindInfoForLocalFile(nullptr, nullptr, nullptr, path.c_str()) == 0)
      continue;  // recorded
    struct stat st;
    if (fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Only a plain file of one name; a local file only when empty.
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || (!temporaryIndex && st.st_size != 0)) continue;
    unlinkat(dfd, name.c_str(), 0);  // removes the name itself, never a link's target
  }
  closedir(d);
}
