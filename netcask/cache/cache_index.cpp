// The index file "webfiles.idx": one line per entry, six tab-separated
// fields (URL, local path, retention in decimal, userStamp, size and
// touchedAt in lower-case hexadecimal). Loading adds each line at the head
// of the list (so the list is the file reversed); saving writes from the head
// into a temporary file of this process's own (made afresh, never through a
// symlink) that replaces the index only when complete, then deletes the
// files of the entries it dropped. A line never holds a field with a blank or
// control character, so every line reads back as its own entry and no other.
//
// Processes may share the directory: a save holds the directory's lock and
// first merges what other runs saved since this one read the index
// (index_merge.cpp); a start that finds itself alone in the directory
// clears what killed runs left (dir_guard.cpp).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "netcask/cache/cache.h"
#include "netcask/cache/cache_store.h"
#include "netcask/cache/index_lines.h"
#include "platform/system/clock.h"

bool CacheIndexPath(char* out, size_t size) {
  char dir[256];
  if (!WebFilesDirectory(dir, sizeof dir)) return false;
  int n = std::snprintf(out, size, "%swebfiles.idx", dir);
  return n > 0 && (size_t)n < size;
}

namespace {

// Creates this process's temporary index beside the index, never through a
// symlink and never reusing a file: a stale file or a symlink of that name is
// removed first (the link itself, not its target), then the name is made
// afresh. Returns the name, with *f open for writing, or *f nullptr.
std::string OpenTemporaryIndex(const char* index, FILE** f) {
  *f = nullptr;
  std::string tmp = std::string(index) + "." + std::to_string((long)getpid()) + ".tmp";
  unlink(tmp.c_str());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return tmp;
  *f = fdopen(fd, "w");
  if (*f == nullptr) {
    close(fd);
    unlink(tmp.c_str());
  }
  return tmp;
}

}  // namespace

FILE* OpenCacheIndex(const char* mode) {
  char path[512];
  if (!CacheIndexPath(path, sizeof path)) return nullptr;
  return std::fopen(path, mode);
}

namespace {

// Reads the whole index; false when there is none, when it is no regular
// file (a FIFO or device there could block the read for ever) or when it
// cannot be read to its end (out then holds what was read).
bool ReadIndex(std::string* out) {
  out->clear();
  char path[512];
  if (!CacheIndexPath(path, sizeof path)) return false;
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  // Read straight into the string, sized from the file (and grown if the
  // file grew meanwhile).
  size_t have = 0;
  out->resize((size_t)st.st_size + 1);
  bool whole = true;
  for (;;) {
    if (have == out->size()) out->resize(out->size() * 2);
    ssize_t n = read(fd, out->data() + have, out->size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) whole = false;
    if (n <= 0) break;
    have += (size_t)n;
  }
  out->resize(have);
  close(fd);
  return whole;
}

std::string_view CutAtNul(std::string_view field) {
  size_t nul = field.find('\0');
  return nul == std::string_view::npos ? field : field.substr(0, nul);
}

// "\t%d\t%x\t%x\t%x\n" of retention, stamp, size and time, without printf.
void AppendNumbers(std::string* out, const CacheRecord& r) {
  char buf[64];
  char* p = buf;
  *p++ = '\t';
  uint32_t mag = r.retention < 0 ? 0u - (uint32_t)r.retention : (uint32_t)r.retention;
  if (r.retention < 0) *p++ = '-';
  char digits[16];
  int n = 0;
  do {
    digits[n++] = (char)('0' + mag % 10);
    mag /= 10;
  } while (mag);
  while (n) *p++ = digits[--n];
  for (uint32_t v : {(uint32_t)r.userStamp, (uint32_t)r.size, r.touchedAt}) {
    *p++ = '\t';
    n = 0;
    do {
      digits[n++] = "0123456789abcdef"[v & 15];
      v >>= 4;
    } while (v);
    while (n) *p++ = digits[--n];
  }
  *p++ = '\n';
  out->append(buf, (size_t)(p - buf));
}

}  // namespace

int32_t LoadCacheIndex() {
  gCache.indexLoaded = true;
  char dir[256];
  bool alone = WebFilesDirectory(dir, sizeof dir) && LiveLockTake(dir);
  std::string data;
  ReadIndex(&data);
  // One entry per line at most: size the records and tables once instead of
  // growing them as they fill.
  // A line holds at least ten bytes beside its URL and path (five
  // separators, four digits, the end of line), the arena two NULs per entry.
  size_t lines = (size_t)std::count(data.begin(), data.end(), '\n') + 1;
  CacheReserve(lines, data.size() > lines * 8 ? data.size() - lines * 8 : data.size());
  uint32_t now = (uint32_t)sys::ClockNowSeconds();
  IndexBaseStart(&gCache.base, lines);
  ForEachIndexLine(data, [&](const IndexLine& l) {
    // Fields end at a NUL byte, as C strings would.
    CacheAddFields(CutAtNul(l.url), CutAtNul(l.path), (int32_t)l.retention, (int32_t)l.stamp, (int32_t)l.size,
                   l.touched == 0 ? now : l.touched);
    IndexBaseAdd(&gCache.base, l);
  });
  IndexBaseFinish(&gCache.base, data);
  if (alone) {
    CleanLeftovers(dir);
    LiveLockShare();
  }
  return 0;
}

int32_t SaveCacheIndex(int32_t release) {
  // Without a load there is nothing the file could be rebuilt from: a good
  // index from an earlier run is kept rather than wiped.
  if (!gCache.indexLoaded) {
    if (release == 1) CacheReset();
    return 0;
  }
  char dir[256], path[512];
  if (!WebFilesDirectory(dir, sizeof dir) || !CacheIndexPath(path, sizeof path)) return CACHE_RESULT_ERROR;
  int lock = DirectoryLock(dir);
  // What other runs saved since this one read the index joins this run's
  // list, trimmed to the limit again; the files of the entries the trim takes
  // are deleted only once the new index is in place.
  // Saves only ever replace the index, so one that is gone or cannot be read
  // tells nothing of other runs: this run's list is then written as it is.
  std::vector<std::string> trimmed;
  std::string current;
  if (ReadIndex(&current) && !IndexBaseIsOf(gCache.base, current)) {
    MergeOtherRuns(gCache.base, current);
    CacheTrim(&trimmed);
  }
  std::string().swap(current);
  FILE* f = nullptr;
  std::string tmp = OpenTemporaryIndex(path, &f);
  if (f == nullptr) {
    DirectoryUnlock(lock);
    return CACHE_RESULT_ERROR;
  }

  int64_t now = sys::ClockNowSeconds();
  std::vector<EntryRef> dropped;
  std::string written;
  written.reserve(gCache.arena.size() + gCache.count * 40);
  // The fingerprints of what this save writes, taken as it writes each line.
  IndexBase wrote;
  IndexBaseStart(&wrote, gCache.count);
  bool ok = true;
  for (EntryRef e = gCache.head; e != kNoEntry; e = CacheRec(e).next) {
    const CacheRecord& r = CacheRec(e);
    bool keep = r.retention == 0 || (r.retention == 1 && now - (int64_t)r.touchedAt < KEEP_SECONDS);
    if (!keep) {
      dropped.push_back(e);
      continue;
    }
    // A path (or URL) with a blank or control character would not read back
    // as its own entry, and could read back as another: it is left out.
    if (!CacheFieldIsClean(CacheUrlOf(e)) || !CacheFieldIsClean(CachePathOf(e))) continue;
    written += CacheUrlOf(e);
    written += '\t';
    written += CachePathOf(e);
    AppendNumbers(&written, r);
    IndexLine line{CacheUrlOf(e),         CachePathOf(e),   (uint32_t)r.retention,
                   (uint32_t)r.userStamp, (uint32_t)r.size, r.touchedAt};
    IndexBaseAdd(&wrote, line);
  }
  IndexBaseFinish(&wrote, written);
  if (std::fwrite(written.data(), 1, written.size(), f) != written.size()) ok = false;
  if (std::fflush(f) != 0) ok = false;
  if (std::fclose(f) != 0) ok = false;
  if (!ok || std::rename(tmp.c_str(), path) != 0) {
    unlink(tmp.c_str());
    DirectoryUnlock(lock);
    return CACHE_RESULT_ERROR;  // the old index stays and no file is deleted
  }
  std::string().swap(written);
  gCache.base = std::move(wrote);
  for (const std::string& file : trimmed) CacheDeleteEntryFile(file);
  if (release == 1) {
    for (EntryRef e : dropped) CacheEvict(e);
    CacheReset();  // also ends this process's use of the directory
  }
  DirectoryUnlock(lock);
  return 0;
}
