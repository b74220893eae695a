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
