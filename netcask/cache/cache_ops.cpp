// The cache operations behind the weblFile_ exports: adding and updating
// entries, trimming above the size limit, finding entries by URL and by local
// file, labels. The list and its indexes are kept in cache_list.cpp.
#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "netcask/cache/cache.h"
#include "netcask/cache/cache_store.h"
#include "platform/system/clock.h"
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The entry nearest the head whose URL equals url in its first 1024 characters.
EntryRef FindByUrl(const char* url) {
  if (url == nullptr) return kNoEntry;
  return CacheFirstWithKey(KEY_URL, url);
}

// The entry's label, "" when none.
const char* Label(EntryRef e) {
  auto it = gCache.labels.find(e);
  return it == gCache.labels.end() ? "" : it->second.c_str();
}

uint32_t Now() { return (uint32_t)sys::ClockNowSeconds(); }

// Copies at most 255 characters of text and a NUL into a caller's 256 bytes.
void CopyOut(char* out, std::string_view text) {
  size_t n = std::min(text.size(), CACHE_MAX_PATH);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

void CacheTrim(std::vector<std::string>* deferred) {
  // The victim: the first entry with userStamp 0 from the head, else the
  // oldest (among equal times the one nearest the head).
  while (gCache.totalBytes > CACHE_LIMIT_BYTES) {
    EntryRef victim = CachePickVictim();
    if (victim == kNoEntry) break;
    if (deferred) {
      deferred->emplace_back(CachePathOf(victim));
      CacheUnlink(victim);
    } else {
      CacheEvict(victim);
    }
  }
}

void CacheEvict(EntryRef e) {
  std::string path(CachePathOf(e));
  CacheUnlink(e);
  CacheDeleteEntryFile(path);
}

void CacheDeleteEntryFile(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return;
  char index[512];
  if (CacheIndexPath(index, sizeof index)) {
    struct stat ist;
    // The index under any name (another spelling of the path, a hard link).
    if (lstat(index, &ist) == 0 && ist.st_dev == st.st_dev && ist.st_ino == st.st_ino) return;
    if (stat(index, &ist) == 0 && ist.st_dev == st.st_dev && ist.st_ino == st.st_ino) return;
  }
  unlink(path.c_str());  // never follows a symlink: the link itself goes
}

bool CacheFieldIsClean(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    unsigned char u = (unsigned char)c;
    if (u <= 0x20 || u == 0x7F) return false;
  }
  return true;
}

bool CacheFieldIsClean(const char* text) {
  return text != nullptr && CacheFieldIsClean(std::string_view(text));
}

void CacheAddFields(std::string_view url, std::string_view localPath, int32_t retention, int32_t userStamp,
                    int32_t size, uint32_t touchedAt) {
  if (url.empty() || localPath.empty()) return;
  // A URL has no raw blanks or control characters (callers percent-encode
  // them); one that holds them could forge index lines, so it is refused.
  if (!CacheFieldIsClean(url)) return;
  // A size that does not fit the 32-bit field (2 GiB and more, seen as
  // negative) would lower the total and turn the limit off: such a document
  // is kept unrecorded, as one over the limit is.
  if (size < 0) return;
  uint32_t when = touchedAt == 0 ? Now() : touchedAt;
  CacheKeyHashes hashes = CacheHashKeys(url, localPath);
  EntryRef e = CacheFindWholeUrl(url, hashes.of[KEY_URL]);
  if (e != kNoEntry)
    CacheSetEviction(e, retention, userStamp, size, when);
  else
    CacheInsertHead(url, localPath, retention, userStamp, size, when, hashes);
  if (gCache.totalBytes > CACHE_LIMIT_BYTES) CacheTrim(nullptr);
}

int32_t CacheAddEntry(const char* url, const char* localPath, int32_t retention, int32_t userStamp,
                      int32_t size, int32_t touchedAt) {
  if (url == nullptr || localPath == nullptr) return 0;
  CacheAddFields(url, localPath, retention, userStamp, size, (uint32_t)touchedAt);
  return 0;
}

int32_t CacheFindLocalInfoForUrl(char* localPath, int32_t* retention, int32_t* userStamp, char* label,
                                 const char* url) {
  EntryRef e = FindByUrl(url);
  if (e == kNoEntry) return 0;
  const CacheRecord& r = CacheRec(e);
  if (localPath) CopyOut(localPath, CachePathOf(e));
  if (retention) *retention = r.retention;
  if (userStamp) *userStamp = r.userStamp;
  if (label) std::snprintf(label, 32, "%s", Label(e));
  return 0;
}

int32_t CacheFindInfoForLocalFile(char* url, int32_t* retention, int32_t* userStamp, const char* localPath) {
  if (localPath == nullptr) return 0;
  EntryRef e = CacheFirstWithKey(KEY_PATH_NOCASE, localPath);
  if (e == kNoEntry) {
    if (url) url[0] = '\0';
    return CACHE_RESULT_ERROR;
  }
  if (url) CopyOut(url, CacheUrlOf(e));
  if (retention) *retention = CacheRec(e).retention;
  if (userStamp) *userStamp = CacheRec(e).userStamp;
  return 0;
}

int32_t CacheSetInfoForLocalFile(const char* url, int32_t retention, int32_t userStamp, const char* localPath,
                                 int32_t create) {
  if (localPath == nullptr) return 0;
  if (url != nullptr && !CacheFieldIsClean(url)) return 0;  // as CacheAddEntry refuses it
  EntryRef e = CacheFirstWithKey(KEY_PATH_NOCASE, localPath);
  if (e != kNoEntry) {
    if (url) CacheSetUrl(e, url);
    const CacheRecord& r = CacheRec(e);
    CacheSetEviction(e, retention >= 0 ? retention : r.retention, userStamp > 0 ? userStamp : r.userStamp,
                     r.size, Now());
    return 0;
  }
  if (create == 1 && url != nullptr) {
    CacheAddEntry(url, localPath, 1, 0, 0, 0);
    EntryRef added = FindByUrl(url);
    if (added != kNoEntry && (retention >= 0 || userStamp > 0)) {
      const CacheRecord& r = CacheRec(added);
      CacheSetEviction(added, retention >= 0 ? retention : r.retention,
                       userStamp > 0 ? userStamp : r.userStamp, r.size, r.touchedAt);
    }
  }
  return 0;
}

int32_t CacheSetInfoForUrl(const char* url, const char* label) {
  if (url == nullptr) return 0;
  EntryRef e = CacheFirstWithKey(KEY_URL_NOCASE, url);
  if (e == kNoEntry) return 0;
  if (label)
    gCache.labels[e] = label;
  else
    gCache.labels.erase(e);
  return 0;
}

int32_t CacheGetLocalFileName(char* localPath, const char* url) {
  if (localPath == nullptr) return 0;
  EntryRef e = FindByUrl(url);
  if (e != kNoEntry) {
    // Cut, the path would name another file: a path too long for the
    // caller's buffer gives no name at all.
    if (CachePathOf(e).size() > CACHE_MAX_PATH)
      localPath[0] = '\0';
    else
      CopyOut(localPath, CachePathOf(e));
    PercentDecode(localPath);
    return 0;
  }
  MakeLocalFileName(localPath, url);
  return 0;
}

int32_t CacheHandleAbortedDownload() { return 0; }

int64_t CacheTotalBytes() { return gCache.totalBytes; }
size_t CacheEntryCount() { return gCache.count; }

void CacheForEach(bool (*visit)(const CacheEntryView& entry, void* arg), void* arg) {
  for (EntryRef e = gCache.head; e != kNoEntry;) {
    const CacheRecord& r = CacheRec(e);
    EntryRef next = r.next;
    CacheEntryView v{gCache.arena.c_str() + r.url,
                     gCache.arena.c_str() + r.path,
                     gCache.labels.count(e) ? gCache.labels[e].c_str() : nullptr,
                     r.retention,
                     r.userStamp,
                     r.touchedAt,
                     r.size};
    if (!visit(v, arg)) break;
    e = next;
  }
}
