// The cache's entry list and its indexes (cache_store.h): records in one
// vector, strings in one arena, key tables with groups linked nearest the
// head first, and the two eviction heaps. Every change of an entry's keys,
// stamp or time goes through here, so the indexes and totalBytes always agree
// with the list.
#include <cassert>
#include <cctype>
#include <cstring>
#include <functional>

#include "netcask/cache/cache.h"
#include "netcask/cache/cache_store.h"

// Gives every web file entry one home and keeps it findable by URL, by path and by eviction order.
// An insert takes a record slot, copies the text into the arena, links the record at the head,
// then joins three key groups and one or both heaps; unlinking undoes each of these. Lookups hash
// a key, probe its table and read the group's head. Leaving a group hashes the record's current
// text again, so text may change only between GroupLeave and GroupJoin. Views into the arena last
// only until it next grows or is compacted.
WebFileCache gCache;

namespace {

// --- keys ------------------------------------------------------------------

std::string_view KeyOf(CacheKey k, EntryRef e) {
  std::string_view s = k == KEY_PATH_NOCASE ? CachePathOf(e) : CacheUrlOf(e);
  return k == KEY_URL ? s.substr(0, CACHE_URL_COMPARE) : s;
}

// The C library's lower-casing table for the current locale: the same
// mapping std::tolower applies, read once per key instead of once per byte.
struct LowerTable {
#ifdef __GLIBC__
  // The cast to unsigned char keeps bytes above 0x7F from indexing below zero. Table slots store
  // hashes made with this mapping, so it must stay the same while entries exist.
  const int32_t* map = *__ctype_tolower_loc();
  unsigned char operator()(char c) const { return (unsigned char)map[(unsigned char)c]; }
#else
  unsigned char operator()(char c) const { return (unsigned char)std::tolower((unsigned char)c); }
#endif
};

// Table positions come from the low bits alone, so the shifts bring high bits down and the
// multiplications spread low bits up.
uint64_t Mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

// Case-folded keys hash their lower-cased bytes, eight at a time.
uint32_t Fold(const std::string_view s) {
  LowerTable lower;
  // Seeding with the length separates keys that the zero padding of the last word would make
  // alike, such as "a" and "a" followed by a NUL.
  uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w = 0;
    for (int b = 0; b < 8; b++) w |= (uint64_t)lower(s[i + b]) << (8 * b);
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    // A multiplication carries changes only upwards; the rotation brings them back to the low bits
    // before the next word.
    h = (h << 31) | (h >> 33);
  }
  // Takes the 0 to 7 bytes left over: an 11-byte key goes through the loop once and leaves 3 bytes
  // here.
  uint64_t w = 0;
  for (int b = 0; i < s.size(); i++, b++) w |= (uint64_t)lower(s[i]) << (8 * b);
  h = Mix(h ^ w);
  return (uint32_t)(h ^ (h >> 32));
}

// Keys that KeyEqual calls equal must hash alike, so the case-blind keys are folded and KEY_URL
// hashes exact bytes. A KEY_URL key must arrive already cut to CACHE_URL_COMPARE.
uint32_t KeyHash(CacheKey k, std::string_view key) {
  if (k == KEY_URL) {
    uint64_t h = Mix(std::hash<std::string_view>{}(key));
    return (uint32_t)(h ^ (h >> 32));
  }
  return Fold(key);
}

bool KeyEqual(CacheKey k, std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (k == KEY_URL) return a == b;
  LowerTable lower;
  for (size_t i = 0; i < a.size(); i++)
    if (a[i] != b[i] && lower(a[i]) != lower(b[i])) return false;
  return true;
}

// --- key tables ---------------------------------------------------------------

size_t Mask(const KeyTable& t) { return t.slots.size() - 1; }

// want counts groups, not entries. 12 groups fit in 16 slots (128 against 120), while 13 need 32
// (128 against 130). The free slots this leaves are what end every probe loop. A table never
// shrinks here.
void TableGrow(KeyTable& t, size_t want) {
  size_t cap = 16;
  while (cap * 8 < want * 10) cap *= 2;  // at most 80 % full
  if (cap <= t.slots.size()) return;
  std::vector<KeyTable::Slot> old = std::move(t.slots);
  t.slots.assign(cap, KeyTable::Slot{});
  for (const KeyTable::Slot& s : old) {
    if (s.head == kNoEntry) continue;
    // The stored hash is enough to place a slot again, and no keys need comparing because each
    // group already has a different one.
    size_t i = s.hash & Mask(t);
    while (t.slots[i].head != kNoEntry) i = (i + 1) & Mask(t);
    t.slots[i] = s;
  }
}

// The slot of key's group, or SIZE_MAX.
size_t TableFind(CacheKey k, std::string_view key, uint32_t hash) {
  KeyTable& t = gCache.keys[k];
  if (t.slots.empty()) return SIZE_MAX;
  for (size_t i = hash & Mask(t);; i = (i + 1) & Mask(t)) {
    const KeyTable::Slot& s = t.slots[i];
    // An empty slot proves the key absent, which holds only because TableErase leaves no gaps
    // inside a run.
    if (s.head == kNoEntry) return SIZE_MAX;
    // Comparing hashes first avoids reading the arena for nearly every slot that belongs to
    // another key.
    if (s.hash == hash && KeyEqual(k, KeyOf(k, s.head), key)) return i;
  }
}

// The slot whose group head is e (which must be one).
size_t TableSlotOfHead(CacheKey k, EntryRef e) {
  KeyTable& t = gCache.keys[k];
  // The record's text must still be what it was when it joined, or the probe starts at the wrong
  // place and may miss the slot.
  for (size_t i = KeyHash(k, KeyOf(k, e)) & Mask(t);; i = (i + 1) & Mask(t)) {
    assert(t.slots[i].head != kNoEntry);
    if (t.slots[i].head == e) return i;
  }
}

// Backward-shift deletion keeps every probe run unbroken.
void TableErase(KeyTable& t, size_t i) {
  // For example, with 16 slots, let 14, 15 and 0 hold groups whose homes are 14, 14 and 15.
  // Erasing 14 moves slot 15 to 14, then slot 0 to 15, and ends at the empty slot 1. Simply
  // emptying 14 would have hidden the second group from TableFind.
  size_t j = i;
  for (;;) {
    t.slots[i].head = kNoEntry;
    for (;;) {
      j = (j + 1) & Mask(t);
      if (t.slots[j].head == kNoEntry) {
        t.used--;
        return;
      }
      size_t home = t.slots[j].hash & Mask(t);
      // Slot j may move to i when its home is not within (i, j].
      bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
      if (!stays) break;
    }
    t.slots[i] = t.slots[j];
    i = j;
  }
}

// Keeps each group in falling seq order, the order of the main list. The record's text and seq
// must be set before the call.
void GroupJoin(CacheKey k, EntryRef e, uint32_t hash) {
  CacheRecord* r = gCache.records.data();
  std::string_view key = KeyOf(k, e);
  size_t at = TableFind(k, key, hash);
  r[e].groupPrev[k] = r[e].groupNext[k] = kNoEntry;
  if (at == SIZE_MAX) {
    KeyTable& t = gCache.keys[k];
    // Growth has to come before the slot is chosen, since it changes the mask. With 16 slots the
    // 13th group triggers it; a table without slots grows on its first group.
    if ((t.used + 1) * 10 > t.slots.size() * 8) TableGrow(t, t.used + 1);
    size_t i = hash & Mask(t);
    while (t.slots[i].head != kNoEntry) i = (i + 1) & Mask(t);
    t.slots[i] = {e, hash};
    t.used++;
    return;
  }
  EntryRef h = gCache.keys[k].slots[at].head;
  // A newly inserted entry has the largest seq and goes straight to the front. The slot's hash
  // stays, because the key is the same.
  if (r[e].seq > r[h].seq) {
    r[e].groupNext[k] = h;
    r[h].groupPrev[k] = e;
    gCache.keys[k].slots[at].head = e;
    return;
  }
  // Reached when an older entry gets a new key. Joining seq 4 to a group of 9, 6, 2 stops at 6 and
  // links it between 6 and 2.
  EntryRef p = h;
  while (r[p].groupNext[k] != kNoEntry && r[r[p].groupNext[k]].seq > r[e].seq) p = r[p].groupNext[k];
  EntryRef n = r[p].groupNext[k];
  r[e].groupPrev[k] = p;
  r[e].groupNext[k] = n;
  r[p].groupNext[k] = e;
  if (n != kNoEntry) r[n].groupPrev[k] = e;
}

void GroupJoin(CacheKey k, EntryRef e) { GroupJoin(k, e, KeyHash(k, KeyOf(k, e))); }

void GroupLeave(CacheKey k, EntryRef e) {
  CacheRecord* r = gCache.records.data();
  EntryRef p = r[e].groupPrev[k], n = r[e].groupNext[k];
  // Only a group's head is in the table, so any other member leaves by relinking its neighbours. A
  // head hands its slot to the next member, and the last member erases the slot.
  if (p != kNoEntry) {
    r[p].groupNext[k] = n;
    if (n != kNoEntry) r[n].groupPrev[k] = p;
  } else {
    size_t at = TableSlotOfHead(k, e);
    if (n != kNoEntry) {
      gCache.keys[k].slots[at].head = n;
      r[n].groupPrev[k] = kNoEntry;
    } else {
      TableErase(gCache.keys[k], at);
    }
  }
  r[e].groupPrev[k] = r[e].groupNext[k] = kNoEntry;
}

// --- eviction heaps ---------------------------------------------------------------
// Heap 0 holds the zero-stamped entries, nearest the head on top; heap 1
// every entry, the oldest on top and among equal times the nearest the head.

bool Before(int h, EntryRef a, EntryRef b) {
  const CacheRecord& x = gCache.records[a];
  const CacheRecord& y = gCache.records[b];
  if (h == 1 && x.touchedAt != y.touchedAt) return x.touchedAt < y.touchedAt;
  // No two linked entries share a seq, so the order has no ties and the victim is fully
  // determined.
  return x.seq > y.seq;
}

// Writes the heap slot and the record's heapAt together; HeapRemove and HeapFix rely on heapAt to
// find an entry without searching.
void HeapPlace(int h, size_t i, EntryRef e) {
  gCache.heaps[h][i] = e;
  gCache.records[e].heapAt[h] = (uint32_t)i;
}

void HeapUp(int h, size_t i) {
  std::vector<EntryRef>& v = gCache.heaps[h];
  EntryRef e = v[i];
  while (i > 0) {
    size_t parent = (i - 1) / 2;
    if (!Before(h, e, v[parent])) break;
    HeapPlace(h, i, v[parent]);
    i = parent;
  }
  // Needed even when nothing moved: for a fresh push this is what first records the entry's place.
  HeapPlace(h, i, e);
}

void HeapDown(int h, size_t i) {
  std::vector<EntryRef>& v = gCache.heaps[h];
  EntryRef e = v[i];
  for (;;) {
    size_t c = 2 * i + 1;
    if (c >= v.size()) break;
    if (c + 1 < v.size() && Before(h, v[c + 1], v[c])) c++;
    if (!Before(h, v[c], e)) break;
    HeapPlace(h, i, v[c]);
    i = c;
  }
  HeapPlace(h, i, e);
}

void HeapPush(int h, EntryRef e) {
  CacheGrowFor(gCache.heaps[h], 1);
  gCache.heaps[h].push_back(e);
  HeapUp(h, gCache.heaps[h].size() - 1);
}

void HeapRemove(int h, EntryRef e) {
  std::vector<EntryRef>& v = gCache.heaps[h];
  size_t i = gCache.records[e].heapAt[h];
  assert(i < v.size() && v[i] == e);
  gCache.records[e].heapAt[h] = UINT32_MAX;
  EntryRef last = v.back();
  v.pop_back();
  // When e was the last element its slot is already gone, so nothing may be placed there.
  if (last == e) return;
  HeapPlace(h, i, last);
  // The last element can come from another branch and belong above or below the hole, so both
  // directions are tried. HeapDown reads the place again because HeapUp may have changed it.
  HeapUp(h, i);
  HeapDown(h, gCache.records[last].heapAt[h]);
}

void HeapFix(int h, EntryRef e) {
  size_t i = gCache.records[e].heapAt[h];
  HeapUp(h, i);
  HeapDown(h, gCache.records[e].heapAt[h]);
}

// --- the arena ---------------------------------------------------------------------

// Appends text and a NUL (so views of it serve as C strings); returns its offset.
uint32_t ArenaAdd(std::string_view text) {
  // Offsets are 32-bit, so the arena must stay below UINT32_MAX. The growth that follows can move
  // the buffer, so text must not point into the arena.
  assert(gCache.arena.size() + text.size() + 1 < UINT32_MAX);
  uint32_t at = (uint32_t)gCache.arena.size();
  CacheGrowFor(gCache.arena, text.size() + 1);
  gCache.arena.append(text);
  gCache.arena.push_back('\0');
  return at;
}

// Rewrites the arena with only the strings records use, once most of it is
// garbage: amortised over the changes that made the garbage.
void ArenaCompactIfWasteful() {
  // Both limits must be met: 70000 garbage bytes in an arena of 150000 are left alone, in one of
  // 130000 they are dropped.
  if (gCache.arenaGarbage < 65536 || gCache.arenaGarbage * 2 < gCache.arena.size()) return;
  std::string fresh;
  fresh.reserve(gCache.arena.size() - gCache.arenaGarbage);
  for (EntryRef e = gCache.head; e != kNoEntry; e = gCache.records[e].next) {
    CacheRecord& r = gCache.records[e];
    uint32_t u = (uint32_t)fresh.size();
    // The extra byte carries the NUL along. Key tables need no update, as they hold record numbers
    // and hashes, not offsets.
    fresh.append(gCache.arena, r.url, r.urlLen + 1);
    uint32_t p = (uint32_t)fresh.size();
    fresh.append(gCache.arena, r.path, r.pathLen + 1);
    r.url = u;
    r.path = p;
  }
  gCache.arena = std::move(fresh);
  gCache.arenaGarbage = 0;
}

// Keeps heap 0 equal to the set of entries with userStamp 0; a change from one nonzero stamp to
// another leaves the heaps alone.
void SetStamp(EntryRef e, int32_t userStamp) {
  CacheRecord& r = gCache.records[e];
  bool was = r.userStamp == 0;
  r.userStamp = userStamp;
  if (was && userStamp != 0) HeapRemove(0, e);
  if (!was && userStamp == 0) HeapPush(0, e);
}

void SetTime(EntryRef e, uint32_t touchedAt) {
  if (gCache.records[e].touchedAt == touchedAt) return;
  gCache.records[e].touchedAt = touchedAt;
  // Only heap 1 orders by time, so heap 0 needs no repair.
  HeapFix(1, e);
}

}  // namespace

void CacheReserve(size_t n, size_t textBytes) {
  gCache.records.reserve(gCache.records.size() + n);
  gCache.arena.reserve(gCache.arena.size() + textBytes);
  // Each new entry adds at most one group per table, so n more is an upper bound.
  for (KeyTable& t : gCache.keys) TableGrow(t, t.used + n);
  gCache.heaps[1].reserve(gCache.heaps[1].size() + n);  // every entry; heap 0 only the zero-stamped
}

EntryRef CacheFirstWithKey(CacheKey k, std::string_view key) {
  // Must match the cut in KeyOf, or a longer URL would never equal its stored key.
  if (k == KEY_URL) key = key.substr(0, CACHE_URL_COMPARE);
  size_t at = TableFind(k, key, KeyHash(k, key));
  return at == SIZE_MAX ? kNoEntry : gCache.keys[k].slots[at].head;
}

CacheKeyHashes CacheHashKeys(std::string_view url, std::string_view localPath) {
  CacheKeyHashes h;
  h.of[KEY_URL] = KeyHash(KEY_URL, url.substr(0, CACHE_URL_COMPARE));
  h.of[KEY_URL_NOCASE] = KeyHash(KEY_URL_NOCASE, url);
  h.of[KEY_PATH_NOCASE] = KeyHash(KEY_PATH_NOCASE, localPath);
  // The three slots are far apart in memory: asking for them at once lets
  // their cache misses overlap.
  for (int k = 0; k < KEY_COUNT; k++) {
    const KeyTable& t = gCache.keys[k];
    // The hashes do not depend on table size, so they stay valid if a table grows before they are
    // used; only the prefetch is then wasted.
    if (!t.slots.empty()) __builtin_prefetch(&t.slots[h.of[k] & Mask(t)]);
  }
  return h;
}

EntryRef CacheFindWholeUrl(std::string_view url, uint32_t urlHash) {
  size_t at = TableFind(KEY_URL, url.substr(0, CACHE_URL_COMPARE), urlHash);
  if (at == SIZE_MAX) return kNoEntry;
  // Group members share only the first CACHE_URL_COMPARE characters, so longer URLs still need the
  // full comparison.
  for (EntryRef e = gCache.keys[KEY_URL].slots[at].head; e != kNoEntry;
       e = gCache.records[e].groupNext[KEY_URL])
    if (CacheUrlOf(e) == url) return e;
  return kNoEntry;
}

EntryRef CacheFindWholeUrl(std::string_view url) {
  return CacheFindWholeUrl(url, KeyHash(KEY_URL, url.substr(0, CACHE_URL_COMPARE)));
}

EntryRef CacheInsertHead(std::string_view url, std::string_view localPath, int32_t retention,
                         int32_t userStamp, int32_t size, uint32_t touchedAt) {
  return CacheInsertHead(url, localPath, retention, userStamp, size, touchedAt,
                         CacheHashKeys(url, localPath));
}

// Does not look for an existing entry with the same URL: a second one would simply go in front, so
// CacheAddFields searches first. hashes must belong to these same strings.
EntryRef CacheInsertHead(std::string_view url, std::string_view localPath, int32_t retention,
                         int32_t userStamp, int32_t size, uint32_t touchedAt, const CacheKeyHashes& hashes) {
  assert(size >= 0);
  EntryRef e;
  if (!gCache.freeRecords.empty()) {
    e = gCache.freeRecords.back();
    gCache.freeRecords.pop_back();
  } else {
    assert(gCache.records.size() < kNoEntry);
    e = (EntryRef)gCache.records.size();
    CacheGrowFor(gCache.records, 1);
    gCache.records.emplace_back();
  }
  CacheRecord r;
  r.seq = gCache.nextSeq++;
  r.url = ArenaAdd(url);
  r.urlLen = (uint32_t)url.size();
  r.path = ArenaAdd(localPath);
  r.pathLen = (uint32_t)localPath.size();
  r.retention = retention;
  r.userStamp = userStamp;
  r.size = size;
  r.touchedAt = touchedAt;
  r.next = gCache.head;
  gCache.records[e] = r;
  if (gCache.head != kNoEntry) gCache.records[gCache.head].prev = e;
  gCache.head = e;
  if (gCache.tail == kNoEntry) gCache.tail = e;
  gCache.count++;
  // Joining reads the text and seq through gCache.records, so the finished record has to be stored
  // by now, as for the heap pushes below.
  for (int k = 0; k < KEY_COUNT; k++) GroupJoin((CacheKey)k, e, hashes.of[k]);
  if (userStamp == 0) HeapPush(0, e);
  HeapPush(1, e);
  gCache.totalBytes += size;
  return e;
}

void CacheSetEviction(EntryRef e, int32_t retention, int32_t userStamp, int32_t size, uint32_t touchedAt) {
  assert(size >= 0);
  CacheRecord& r = gCache.records[e];
  r.retention = retention;
  // Adds only the difference: going from 300 to 100 lowers the total by 200. The old size must be
  // read before it is overwritten. Trimming is left to the caller.
  gCache.totalBytes += (int64_t)size - r.size;
  r.size = size;
  SetStamp(e, userStamp);
  SetTime(e, touchedAt);
}

void CacheSetUrl(EntryRef e, std::string_view url) {
  // Both groups are left while the old URL is still in place. The entry keeps its seq, so it
  // rejoins each new group at its list position.
  GroupLeave(KEY_URL, e);
  GroupLeave(KEY_URL_NOCASE, e);
  CacheRecord& r = gCache.records[e];
  gCache.arenaGarbage += r.urlLen + 1;
  uint32_t at = ArenaAdd(url);
  gCache.records[e].url = at;
  gCache.records[e].urlLen = (uint32_t)url.size();
  GroupJoin(KEY_URL, e);
  GroupJoin(KEY_URL_NOCASE, e);
  // Comes last, when the record points at the new text; compaction copies whatever the records
  // refer to.
  ArenaCompactIfWasteful();
}

void CacheSetFields(EntryRef e, std::string_view localPath, int32_t retention, int32_t userStamp,
                    int32_t size, uint32_t touchedAt) {
  if (CachePathOf(e) != localPath) {
    std::string path(localPath);  // localPath may point into the arena
    GroupLeave(KEY_PATH_NOCASE, e);
    gCache.arenaGarbage += gCache.records[e].pathLen + 1;
    uint32_t at = ArenaAdd(path);
    gCache.records[e].path = at;
    gCache.records[e].pathLen = (uint32_t)path.size();
    GroupJoin(KEY_PATH_NOCASE, e);
  }
  CacheSetEviction(e, retention, userStamp, size, touchedAt);
  ArenaCompactIfWasteful();
}

void CacheUnlink(EntryRef e) {
  // Has to precede the reset of the record below, which wipes the text offsets, group links and
  // heap places these removals use.
  for (int k = 0; k < KEY_COUNT; k++) GroupLeave((CacheKey)k, e);
  CacheRecord& r = gCache.records[e];
  if (r.userStamp == 0) HeapRemove(0, e);
  HeapRemove(1, e);
  if (r.prev != kNoEntry)
    gCache.records[r.prev].next = r.next;
  else
    gCache.head = r.next;
  if (r.next != kNoEntry)
    gCache.records[r.next].prev = r.prev;
  else
    gCache.tail = r.prev;
  gCache.totalBytes -= r.size;
  gCache.arenaGarbage += r.urlLen + r.pathLen + 2;
  // Record numbers are reused, so a label left behind would pass to the next entry given this
  // number.
  if (!gCache.labels.empty()) gCache.labels.erase(e);
  r = CacheRecord{};
  gCache.count--;
  gCache.freeRecords.push_back(e);
  if (gCache.count == 0) {
    std::string().swap(gCache.arena);
    gCache.arenaGarbage = 0;
  } else {
    ArenaCompactIfWasteful();
  }
}

// Only names the victim; the caller must unlink it or the next call returns the same one. Any
// zero-stamped entry goes before all others, however recent its time.
EntryRef CachePickVictim() {
  if (!gCache.heaps[0].empty()) return gCache.heaps[0][0];
  if (!gCache.heaps[1].empty()) return gCache.heaps[1][0];
  return kNoEntry;
}

void CacheReset() {
  // Swapped with fresh containers, so the memory goes back (clear() and
  // even assigning an empty string keep it).
  std::vector<CacheRecord>().swap(gCache.records);
  std::vector<EntryRef>().swap(gCache.freeRecords);
  std::string().swap(gCache.arena);
  gCache.arenaGarbage = 0;
  // nextSeq is left running, which does no harm because only the order of the numbers counts.
  gCache.head = gCache.tail = kNoEntry;
  gCache.count = 0;
  for (KeyTable& t : gCache.keys) t = KeyTable{};
  for (auto& h : gCache.heaps) std::vector<EntryRef>().swap(h);
  gCache.labels.clear();
  gCache.totalBytes = 0;
  gCache.indexLoaded = false;
  gCache.base = IndexBase{};
  LiveLockRelease();
}
