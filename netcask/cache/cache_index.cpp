// The index file "webfiles.idx": one line per entry, six tab-separated
// fields (URL, local path, retention in decimal, userStamp, size and
// touchedAt in lower-case hexadecimal). Loading adds each line at the head
// of the list (so the list is the file reversed); saving writes from the head
// into a temporary file of this process's own (made afresh, never through a
// symlink) that replaces the index only when complete, then
// deletes the files of the entries it dropped. A line never holds a field
// with a blank or control character, so every line reads back as its own
// entry and no other.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "netcask/cache/cache.h"
#include "netcask/cache/cache_store.h"
#include "platform/system/clock.h"
#include "platform/system/files.h"

bool CacheIndexPath(char* out, size_t size) {
  char dir[256];
  if (!WebFilesDirectory(dir, sizeof dir)) return false;
  int n = std::snprintf(out, size, "%swebfiles.idx", dir);
  return n > 0 && (size_t)n < size;
}

namespace {

// The reader's field separators, fixed rather than taken from the locale so
// that the writer's check (CacheFieldIsClean) and the reader always agree.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A reader over the file's bytes with scanf-like conversions: a text field
// is a run of non-blank characters; numbers take what digits there are and
// leave the rest for the next field.
struct Scanner {
  std::string data;
  size_t pos = 0;
  void SkipBlanks() {
    while (pos < data.size() && IsBlank(data[pos])) pos++;
  }
  bool AtEnd() {
    SkipBlanks();
    return pos >= data.size();
  }
  bool Text(std::string* out) {
    if (AtEnd()) return false;
    size_t start = pos;
    while (pos < data.size() && !IsBlank(data[pos])) pos++;
    *out = data.substr(start, pos - start);
    return true;
  }
  bool Number(int base, uint32_t* out) {
    if (AtEnd()) return false;
    const char* begin = data.c_str() + pos;
    char* end = nullptr;
    unsigned long long v = base == 10 ? (unsigned long long)std::strtoll(begin, &end, 10)
                                      : std::strtoull(begin, &end, 16);
    if (end == begin) return false;
    pos += (size_t)(end - begin);
    *out = (uint32_t)v;
    return true;
  }
};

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

int32_t LoadCacheIndex() {
  gCache.indexLoaded = true;
  FILE* f = OpenCacheIndex("r");
  if (f == nullptr) return 0;
  Scanner s;
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) s.data.append(chunk, n);
  std::fclose(f);
  // One entry per line at most: size the lookup tables once instead of
  // rehashing them as they grow.
  size_t lines = (size_t)std::count(s.data.begin(), s.data.end(), '\n') + 1;
  gCache.byUrl.reserve(gCache.byUrl.size() + lines);
  gCache.byUrlNoCase.reserve(gCache.byUrlNoCase.size() + lines);
  gCache.byPathNoCase.reserve(gCache.byPathNoCase.size() + lines);

  while (!s.AtEnd()) {
    std::string url, path;
    uint32_t retention, stamp, size, touched;
    if (!s.Text(&url)) break;
    if (!s.Text(&path) || !s.Number(10, &retention) || !s.Number(16, &stamp) || !s.Number(16, &size) ||
        !s.Number(16, &touched))
      continue;  // an incomplete line adds nothing; reading goes on where it stopped
    if (touched == 0) touched = (uint32_t)sys::ClockNowSeconds();
    CacheAddEntry(url.c_str(), path.c_str(), (int32_t)retention, (int32_t)stamp, (int32_t)size,
                  (int32_t)touched);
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
  char path[512];
  if (!CacheIndexPath(path, sizeof path)) return 0;
  FILE* f = nullptr;
  std::string tmp = OpenTemporaryIndex(path, &f);
  if (f == nullptr) return 0;

  int64_t now = sys::ClockNowSeconds();
  std::vector<EntryRef> dropped;
  bool ok = true;
  for (auto e = gCache.entries.begin(); e != gCache.entries.end(); ++e) {
    bool keep = e->retention == 0 || (e->retention == 1 && now - (int64_t)e->touchedAt < KEEP_SECONDS);
    if (!keep) {
      dropped.push_back(e);
      continue;
    }
    // A path (or URL) with a blank or control character would not read back
    // as its own entry, and could read back as another: it is left out.
    if (!CacheFieldIsClean(e->url) || !CacheFieldIsClean(e->localPath)) continue;
    if (std::fprintf(f, "%s\t%s\t%d\t%x\t%x\t%x\n", e->url.c_str(), e->localPath.c_str(), e->retention,
                     (uint32_t)e->userStamp, (uint32_t)e->size, e->touchedAt) < 0)
      ok = false;
  }
  if (std::fflush(f) != 0 || fsync(fileno(f)) != 0) ok = false;
  if (std::fclose(f) != 0) ok = false;
  if (!ok || std::rename(tmp.c_str(), path) != 0) {
    unlink(tmp.c_str());
    return 0;  // the old index stays and no file is deleted
  }
  if (release == 1) {
    for (EntryRef e : dropped) CacheEvict(e);
    CacheReset();
  }
  return 0;
}
