// The fingerprints of the index as this run last read or wrote it
// (index_base.h), and the table by URL a merge makes of them: open
// addressing, each hash placed by multiplying it into the table's size.
#include <cassert>
#include <cstring>

#include "netcask/cache/cache_store.h"
#include "netcask/cache/index_base.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

size_t Home(const std::vector<IndexPrint>& slots, uint64_t hash) {
  return (size_t)(((unsigned __int128)hash * slots.size()) >> 64);
}

// The slot holding hash, else the free slot where it would go.
size_t Probe(const std::vector<IndexPrint>& slots, uint64_t hash) {
  size_t i = Home(slots, hash);
  while (slots[i].url != 0 && slots[i].url != hash) i = i + 1 == slots.size() ? 0 : i + 1;
  return i;
}

}  // namespace

uint64_t IndexUrlHash(std::string_view url) {
  uint64_t h = XXH3_64bits(url.data(), url.size());
  return h == 0 ? 1 : h;
}

uint64_t IndexPathHash(std::string_view path) { return XXH3_64bits_withSeed(path.data(), path.size(), 1); }

uint64_t IndexNumbersHash(uint32_t retention, uint32_t stamp, uint32_t size, uint32_t touched) {
  uint32_t numbers[4] = {retention, stamp, size, touched};
  uint64_t h = XXH3_64bits(numbers, sizeof numbers);
  return (h & ~1ull) | (touched == 0 ? 1u : 0u);
}

bool IndexLineCounts(const IndexLine& l) {
  return CacheFieldIsClean(l.url) && !l.path.empty() && (int32_t)l.size >= 0;
}

void IndexBaseStart(IndexBase* b, size_t lines) {
  *b = IndexBase{};
  b->lines.reserve(lines);
}

void IndexBaseAdd(IndexBase* b, const IndexLine& l) {
  if (!IndexLineCounts(l)) return;
  CacheGrowFor(b->lines, 1);
  b->lines.push_back({IndexUrlHash(l.url), IndexPathHash(l.path),
                      IndexNumbersHash(l.retention, l.stamp, l.size, l.touched)});
}

void IndexBaseFinish(IndexBase* b, std::string_view file) {
  // The load reserves a line per end of line; fewer may have counted.
  if (b->lines.capacity() - b->lines.size() > b->lines.size() / 8 + 64) b->lines.shrink_to_fit();
  b->fileSize = file.size();
  b->fileHash = XXH3_64bits(file.data(), file.size());
}

bool IndexBaseIsOf(const IndexBase& b, std::string_view file) {
  return b.fileSize == file.size() && b.fileHash == XXH3_64bits(file.data(), file.size());
}

IndexBaseByUrl IndexBaseTable(const IndexBase& b) {
  IndexBaseByUrl t;
  t.slots.assign(b.lines.size() + b.lines.size() / 4 + 16, IndexPrint{});  // at most 80 % full
  for (const IndexPrint& line : b.lines) {
    assert(line.url != 0);
    IndexPrint& s = t.slots[Probe(t.slots, line.url)];
    if (s.url == 0)
      s = line;
    else
      s.numbers = line.numbers;  // a later line for the URL: all but the path
  }
  return t;
}

size_t IndexBaseFind(const IndexBaseByUrl& t, uint64_t urlHash) {
  if (t.slots.empty()) return SIZE_MAX;
  size_t at = Probe(t.slots, urlHash);
  return t.slots[at].url == 0 ? SIZE_MAX : at;
}
