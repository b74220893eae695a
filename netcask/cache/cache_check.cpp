// The cache's invariants in one place (CacheCheck, cache.h), for the tests
// to check after each operation: the list, the three key tables and the two
// eviction heaps describe the same entries, and the total is their sizes'
// sum. A walk never takes more steps than there are records, so a list or
// group that loops reads as broken rather than hanging.
#include <cstddef>
#include <cstdint>

#include "netcask/cache/cache.h"
#include "netcask/cache/cache_store.h"

namespace {

bool InList(EntryRef e) { return e < gCache.records.size() && gCache.records[e].seq != 0; }

// The list from the head: links both ways, sequence numbers falling, the
// count, the tail and the total.
bool ListHolds() {
  const size_t limit = gCache.records.size();
  size_t n = 0;
  int64_t bytes = 0;
  EntryRef prev = kNoEntry;
  for (EntryRef e = gCache.head; e != kNoEntry; e = gCache.records[e].next) {
    if (!InList(e) || ++n > limit) return false;
    const CacheRecord& r = gCache.records[e];
    if (r.prev != prev) return false;
    if (prev != kNoEntry && gCache.records[prev].seq <= r.seq) return false;
    if (r.seq >= gCache.nextSeq) return false;
    bytes += r.size;
    prev = e;
  }
  return n == gCache.count && gCache.tail == prev && bytes == gCache.totalBytes;
}

// Key table k: every group starts at a slot holding its hash, runs from the
// head outward through entries of that hash, and the groups together hold
// every entry once.
bool KeyTableHolds(int k) {
  const KeyTable& t = gCache.keys[k];
  const size_t limit = gCache.records.size();
  size_t entries = 0, heads = 0;
  for (const KeyTable::Slot& s : t.slots) {
    if (s.head == kNoEntry) continue;
    heads++;
    EntryRef prev = kNoEntry;
    for (EntryRef e = s.head; e != kNoEntry; e = gCache.records[e].groupNext[k]) {
      if (!InList(e) || ++entries > limit) return false;
      const CacheRecord& r = gCache.records[e];
      if (r.groupPrev[k] != prev) return false;
      if (prev != kNoEntry && gCache.records[prev].seq <= r.seq) return false;
      if (CacheHashKeys(CacheUrlOf(e), CachePathOf(e)).of[k] != s.hash) return false;
      prev = e;
    }
  }
  return entries == gCache.count && heads == t.used;
}

// Heap h: each member knows its place and is not above its parent; heap 1
// holds every entry, heap 0 exactly the zero-stamped ones.
bool HeapHolds(int h, bool (*before)(int, EntryRef, EntryRef)) {
  const std::vector<EntryRef>& v = gCache.heaps[h];
  size_t expected = 0;
  for (EntryRef e = gCache.head; e != kNoEntry; e = gCache.records[e].next)
    if (h == 1 || gCache.records[e].userStamp == 0) {
      expected++;
      uint32_t at = gCache.records[e].heapAt[h];
      if (at >= v.size() || v[at] != e) return false;
    }
  if (v.size() != expected) return false;
  for (size_t i = 1; i < v.size(); i++)
    if (before(h, v[i], v[(i - 1) / 2])) return false;
  return true;
}

// The order each heap keeps (cache_list.cpp): heap 1 oldest first, both
// nearest the head among equals.
bool Before(int h, EntryRef a, EntryRef b) {
  const CacheRecord& x = gCache.records[a];
  const CacheRecord& y = gCache.records[b];
  if (h == 1 && x.touchedAt != y.touchedAt) return x.touchedAt < y.touchedAt;
  return x.seq > y.seq;
}

}  // namespace

bool CacheCheck() {
  if (!ListHolds()) return false;
  for (int k = 0; k < KEY_COUNT; k++)
    if (!KeyTableHolds(k)) return false;
  return HeapHolds(0, Before) && HeapHolds(1, Before);
}
