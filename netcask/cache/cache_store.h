// Internal: the cache's entry list and its indexes, shared by the cache
// operations and the index file code.
//
// Entries are compact records in one vector, their URLs and paths in one
// character arena; the list (newest first) is doubly linked through record
// numbers. Entries only ever join at the head, so a record's sequence number
// orders it in the list for good. Three open-addressing hash tables map a key
// (the URL's first 1024 characters; the lower-cased URL; the lower-cased
// path) to the group of entries sharing it, linked nearest the head first, so
// the first match is the group's head. Two indexed binary heaps give the
// eviction victim: the zero-stamped entry nearest the head, else the oldest.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "netcask/cache/index_base.h"

using EntryRef = uint32_t;  // a record number
constexpr EntryRef kNoEntry = UINT32_MAX;

enum CacheKey { KEY_URL = 0, KEY_URL_NOCASE = 1, KEY_PATH_NOCASE = 2, KEY_COUNT = 3 };

struct CacheRecord {
  uint64_t seq = 0;                                     // larger = nearer the head; 0 = free record
  uint32_t url = 0, urlLen = 0, path = 0, pathLen = 0;  // offsets and lengths in the arena
  int32_t retention = 0, userStamp = 0, size = 0;
  uint32_t touchedAt = 0;
  EntryRef prev = kNoEntry, next = kNoEntry;                       // the list: prev is nearer the head
  EntryRef groupNext[KEY_COUNT] = {kNoEntry, kNoEntry, kNoEntry};  // same key, farther from the head
  EntryRef groupPrev[KEY_COUNT] = {kNoEntry, kNoEntry, kNoEntry};
  uint32_t heapAt[2] = {UINT32_MAX, UINT32_MAX};  // place in the zero-stamp and age heaps
};

// Makes room for extra more elements, growing by a quarter rather than
// doubling: still amortised constant time, with less memory standing idle.
template <typename Container>
void CacheGrowFor(Container& c, size_t extra) {
  size_t need = c.size() + extra;
  if (need <= c.capacity()) return;
  size_t grown = c.capacity() + c.capacity() / 4 + 64;
  c.reserve(need > grown ? need : grown);
}

// Linear probing; a slot holds a group's head record and the key's hash.
struct KeyTable {
  struct Slot {
    EntryRef head = kNoEntry;
    uint32_t hash = 0;
  };
  std::vector<Slot> slots;
  size_t used = 0;
};

struct WebFileCache {
  std::vector<CacheRecord> records;
  std::vector<EntryRef> freeRecords;
  std::string arena;        // every record's URL and path, back to back
  size_t arenaGarbage = 0;  // bytes no record uses any more
  EntryRef head = kNoEntry, tail = kNoEntry;
  size_t count = 0;
  int64_t totalBytes = 0;
  uint64_t nextSeq = 1;
  KeyTable keys[KEY_COUNT];
  std::vector<EntryRef> heaps[2];  // 0: zero stamps, nearest the head on top; 1: by (touchedAt, nearest head)
  std::unordered_map<EntryRef, std::string> labels;  // the few entries that have one
  bool indexLoaded = false;                          // LoadCacheIndex ran: a save may replace the file
  // The index as this run last read or wrote it, by fingerprints: what
  // other runs changed since shows against it at the save.
  IndexBase base;
  int liveLock = -1;  // held from the load until the releasing save (LiveLockTake)
};

extern WebFileCache gCache;

inline const CacheRecord& CacheRec(EntryRef e) { return gCache.records[e]; }
inline std::string_view CacheUrlOf(EntryRef e) {
  return std::string_view(gCache.arena).substr(gCache.records[e].url, gCache.records[e].urlLen);
}
inline std::string_view CachePathOf(EntryRef e) {
  return std::string_view(gCache.arena).substr(gCache.records[e].path, gCache.records[e].pathLen);
}
// Makes room for n more entries in the records and tables, so a load of n
// lines does not regrow them as it goes.
void CacheReserve(size_t n, size_t textBytes);

// The first entry (nearest the head) under key, or kNoEntry; a KEY_URL key
// counts by its first 1024 characters.
EntryRef CacheFirstWithKey(CacheKey k, std::string_view key);
// Sets an entry's retention, stamp, size and time, keeping the eviction
// order and the total right.
void CacheSetEviction(EntryRef e, int32_t retention, int32_t userStamp, int32_t size, uint32_t touchedAt);
// Gives an entry another URL, keeping its place in the list.
void CacheSetUrl(EntryRef e, std::string_view url);
// The entry a trim takes next, or kNoEntry when the list is empty.
EntryRef CachePickVictim();

// Removes an entry from the list and indexes without touching its file.
void CacheUnlink(EntryRef e);
// Unlinks an entry and deletes its file (CacheDeleteEntryFile).
void CacheEvict(EntryRef e);
// Deletes the file of a dropped entry without ever reaching through a
// symlink: a symlink is removed itself and its target never touched, a
// directory is left alone, and the index file is never deleted as an entry's
// file. No write permission is needed to delete a file here, so its mode is
// never changed (a mode change would reach through hard links too).
void CacheDeleteEntryFile(const std::string& path);
// True when text can stand as one field of an index line: not empty, and no
// whitespace or control character that the reader would take as a field or
// line boundary.
bool CacheFieldIsClean(std::string_view text);
// Same for a C string; false for nullptr.
bool CacheFieldIsClean(const char* text);
// The index file's path ("webfiles.idx" in the web files directory); false
// when the directory cannot be read.
bool CacheIndexPath(char* out, size_t size);

// The hashes of an entry's three keys; starts fetching their table slots.
struct CacheKeyHashes {
  uint32_t of[KEY_COUNT];
};
CacheKeyHashes CacheHashKeys(std::string_view url, std::string_view localPath);
// The entry nearest the head whose URL is exactly url, or kNoEntry.
EntryRef CacheFindWholeUrl(std::string_view url);
EntryRef CacheFindWholeUrl(std::string_view url, uint32_t urlHash);
// Adds an entry at the head without trimming; returns it.
EntryRef CacheInsertHead(std::string_view url, std::string_view localPath, int32_t retention,
                         int32_t userStamp, int32_t size, uint32_t touchedAt);
EntryRef CacheInsertHead(std::string_view url, std::string_view localPath, int32_t retention,
                         int32_t userStamp, int32_t size, uint32_t touchedAt, const CacheKeyHashes& hashes);
// Replaces every field of an entry but its URL and label, keeping the
// indexes and the total right.
void CacheSetFields(EntryRef e, std::string_view localPath, int32_t retention, int32_t userStamp,
                    int32_t size, uint32_t touchedAt);
// CacheAddEntry for fields that need not end in a NUL (the index load).
void CacheAddFields(std::string_view url, std::string_view localPath, int32_t retention, int32_t userStamp,
                    int32_t size, uint32_t touchedAt);
// Evicts entries while the total is above the limit. With deferred, the
// victims' files are listed there instead of deleted.
void CacheTrim(std::vector<std::string>* deferred);

// Applies to the list what other runs changed in the index since this run
// read it (base: its fingerprints; current: the index now): their additions,
// updates and removals, the later touchedAt winning where both runs wrote
// one URL. No file is deleted.
void MergeOtherRuns(const IndexBase& base, const std::string& current);

// --- sharing one web files directory between processes (dir_guard.cpp) ---
// Takes the exclusive advisory lock of the directory that every index save
// holds; returns its descriptor, or -1 when the directory cannot be opened
// (then the save goes on unlocked, as the index cannot be written there
// either). DirectoryUnlock(-1) does nothing.
int DirectoryLock(const char* dir);
void DirectoryUnlock(int fd);
// Marks this process as using the directory (a lock on "webfiles.lck" held
// until LiveLockRelease). True when no other process is using it: the lock is
// then exclusive until LiveLockShare, so leftovers can be cleaned meanwhile.
// False when another process uses the directory or the lock cannot be had.
bool LiveLockTake(const char* dir);
void LiveLockShare();
// Takes the shared lock late, for a process that loaded the index before the
// directory existed; does nothing when it holds the lock or has not loaded.
void LiveLockJoin(const char* dir);
void LiveLockRelease();
// Deletes, in the directory, the leftovers of runs that ended without
// finishing: empty regular files under names the library makes that no entry
// records, and stale temporary indexes. Only while LiveLockTake said the
// process is alone. Never follows a symlink.
void CleanLeftovers(const char* dir);
// True for names the library keeps for itself in the directory (the index,
// its temporaries, the lock): no local file is ever given one.
bool IsReservedName(const std::string& name);
