// Internal: the cache's entry list and its indexes, shared by the cache
// operations and the index file code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct CacheEntry {
  std::string url;
  std::string localPath;
  std::optional<std::string> label;
  int32_t retention = 0;
  int32_t userStamp = 0;
  uint32_t touchedAt = 0;
  int32_t size = 0;
  uint64_t seq = 0;  // larger = nearer the head of the list
};

using EntryRef = std::list<CacheEntry>::iterator;
// Entries that share a key, nearest the head first.
using EntryGroup = std::map<uint64_t, EntryRef, std::greater<uint64_t>>;

struct WebFileCache {
  std::list<CacheEntry> entries;  // front = head = newest
  int64_t totalBytes = 0;
  uint64_t nextSeq = 1;
  bool indexLoaded = false;  // LoadCacheIndex ran: a save may replace the file
  std::unordered_map<std::string, EntryGroup> byUrl;        // the URL's first 1024 characters
  std::unordered_map<std::string, EntryGroup> byUrlNoCase;  // lower-cased URL
  std::unordered_map<std::string, EntryGroup> byPathNoCase; // lower-cased local path
  EntryGroup zeroStamp;                                     // entries whose userStamp is 0
  std::map<std::pair<uint32_t, uint64_t>, EntryRef> byAge;  // (touchedAt, ~seq): oldest, then nearest head
  // The index as this run last read or wrote it: what other runs changed
  // since shows against it at the save.
  std::string baseIndex;
  int liveLock = -1;  // held from the load until the releasing save (LiveLockTake)
};

extern WebFileCache gCache;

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
bool CacheFieldIsClean(const std::string& text);
// Same for a C string; false for nullptr.
bool CacheFieldIsClean(const char* text);
// The index file's path ("webfiles.idx" in the web files directory); false
// when the directory cannot be read.
bool CacheIndexPath(char* out, size_t size);

// The entry nearest the head whose URL is exactly url, or end().
EntryRef CacheFindWholeUrl(const std::string& url);
// Adds an entry at the head without trimming; returns it.
EntryRef CacheInsertHead(const std::string& url, const std::string& localPath, int32_t retention,
                         int32_t userStamp, int32_t size, uint32_t touchedAt);
// Replaces every field of an entry but its URL and label, keeping the
// indexes and the total right.
void CacheSetFields(EntryRef e, const std::string& localPath, int32_t retention, int32_t userStamp,
                    int32_t size, uint32_t touchedAt);
// Evicts entries while the total is above the limit. With deferred, the
// victims' files are listed there instead of deleted.
void CacheTrim(std::vector<std::string>* deferred);

// Applies to the list what other runs changed in the index since this run
// read it (base: those bytes; current: the index now): their additions,
// updates and removals, the later touchedAt winning where both runs wrote
// one URL. No file is deleted.
void MergeOtherRuns(const std::string& base, const std::string& current);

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
