// The cache operations behind the weblFile_ exports: adding and updating
// entries, trimming above the size limit, finding entries by URL and by local
// file, labels. Every change of an entry goes through Unindex/Reindex so the
// indexes and totalBytes always agree with the list.
#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "netcask/cache/cache.h"
#include "netcask/cache/cache_store.h"
#include "platform/system/clock.h"
#include <sys/stat.h>
#include <unistd.h>

WebFileCache gCache;

namespace {

std::string Lower(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = (char)std::tolower((unsigned char)c);
  return r;
}

// URLs are looked up on their first 1024 characters.
std::string UrlKey(const std::string& url) { return url.substr(0, CACHE_URL_COMPARE); }

void GroupErase(std::unordered_map<std::string, EntryGroup>& index, const std::string& key, uint64_t seq) {
  auto it = index.find(key);
  if (it == index.end()) return;
  it->second.erase(seq);
  if (it->second.empty()) index.erase(it);
}

// The eviction indexes alone, for changes that keep the URL and the path:
// an update then costs no string hashing or copying.
void UnindexStampAndAge(EntryRef e) {
  gCache.zeroStamp.erase(e->seq);
  gCache.byAge.erase({e->touchedAt, ~e->seq});
}

void ReindexStampAndAge(EntryRef e) {
  if (e->userStamp == 0) gCache.zeroStamp.emplace(e->seq, e);
  gCache.byAge.emplace(std::make_pair(e->touchedAt, ~e->seq), e);
}

void Unindex(EntryRef e) {
  GroupErase(gCache.byUrl, UrlKey(e->url), e->seq);
  GroupErase(gCache.byUrlNoCase, Lower(e->url), e->seq);
  GroupErase(gCache.byPathNoCase, Lower(e->localPath), e->seq);
  UnindexStampAndAge(e);
}

void Reindex(EntryRef e) {
  gCache.byUrl[UrlKey(e->url)].emplace(e->seq, e);
  gCache.byUrlNoCase[Lower(e->url)].emplace(e->seq, e);
  gCache.byPathNoCase[Lower(e->localPath)].emplace(e->seq, e);
  ReindexStampAndAge(e);
}

// First entry (nearest the head) under key, or end().
EntryRef FirstIn(std::unordered_map<std::string, EntryGroup>& index, const std::string& key) {
  auto it = index.find(key);
  if (it == index.end() || it->second.empty()) return gCache.entries.end();
  return it->second.begin()->second;
}

// The entry nearest the head whose URL equals url in its first 1024 characters.
EntryRef FindByUrl(const char* url) {
  if (url == nullptr) return gCache.entries.end();
  return FirstIn(gCache.byUrl, UrlKey(url));
}

// The entry nearest the head whose URL is exactly url.
EntryRef FindByWholeUrl(const char* url) {
  auto it = gCache.byUrl.find(UrlKey(url));
  if (it == gCache.byUrl.end()) return gCache.entries.end();
  for (auto& [seq, e] : it->second)
    if (e->url == url) return e;
  return gCache.entries.end();
}

uint32_t Now() { return (uint32_t)sys::ClockNowSeconds(); }

// Copies at most 255 characters of text and a NUL into a caller's 256 bytes.
void CopyOut(char* out, const std::string& text) {
  size_t n = std::min(text.size(), CACHE_MAX_PATH);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// The victim of a trim: the first entry with userStamp 0 from the head, else
// the oldest (among equal times the one nearest the head).
EntryRef PickVictim() {
  if (!gCache.zeroStamp.empty()) return gCache.zeroStamp.begin()->second;
  if (!gCache.byAge.empty()) return gCache.byAge.begin()->second;
  return gCache.entries.end();
}

}  // namespace

void CacheTrim(std::vector<std::string>* deferred) {
  while (gCache.totalBytes > CACHE_LIMIT_BYTES) {
    EntryRef victim = PickVictim();
    if (victim == gCache.entries.end()) break;
    if (deferred) {
      deferred->push_back(victim->localPath);
      CacheUnlink(victim);
    } else {
      CacheEvict(victim);
    }
  }
}

EntryRef CacheFindWholeUrl(const std::string& url) { return FindByWholeUrl(url.c_str()); }

EntryRef CacheInsertHead(const std::string& url, const std::string& localPath, int32_t retention,
                         int32_t userStamp, int32_t size, uint32_t touchedAt) {
  assert(size >= 0);
  CacheEntry fresh;
  fresh.url = url;
  fresh.localPath = localPath;
  fresh.retention = retention;
  fresh.userStamp = userStamp;
  fresh.touchedAt = touchedAt;
  fresh.size = size;
  fresh.seq = gCache.nextSeq++;
  gCache.entries.push_front(std::move(fresh));
  Reindex(gCache.entries.begin());
  gCache.totalBytes += size;
  return gCache.entries.begin();
}

void CacheSetFields(EntryRef e, const std::string& localPath, int32_t retention, int32_t userStamp,
                    int32_t size, uint32_t touchedAt) {
  assert(size >= 0);
  Unindex(e);
  e->localPath = localPath;
  e->retention = retention;
  e->userStamp = userStamp;
  e->touchedAt = touchedAt;
  gCache.totalBytes += (int64_t)size - e->size;
  e->size = size;
  Reindex(e);
}

void CacheUnlink(EntryRef e) {
  Unindex(e);
  gCache.totalBytes -= e->size;
  gCache.entries.erase(e);
}

void CacheEvict(EntryRef e) {
  std::string path = e->localPath;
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

bool CacheFieldIsClean(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    unsigned char u = (unsigned char)c;
    if (u <= 0x20 || u == 0x7F) return false;
  }
  return true;
}

bool CacheFieldIsClean(const char* text) { return text != nullptr && CacheFieldIsClean(std::string(text)); }

int32_t CacheAddEntry(const char* url, const char* localPath, int32_t retention, int32_t userStamp,
                      int32_t size, int32_t touchedAt) {
  if (url == nullptr || localPath == nullptr || url[0] == '\0' || localPath[0] == '\0') return 0;
  // A URL has no raw blanks or control characters (callers percent-encode
  // them); one that holds them could forge index lines, so it is refused.
  if (!CacheFieldIsClean(url)) return 0;
  // A size that does not fit the 32-bit field (2 GiB and more, seen as
  // negative) would lower the total and turn the limit off: such a document
  // is kept unrecorded, as one over the limit is.
  if (size < 0) return 0;
  uint32_t when = touchedAt == 0 ? Now() : (uint32_t)touchedAt;

  EntryRef e = FindByWholeUrl(url);
  if (e != gCache.entries.end()) {
    UnindexStampAndAge(e);
    e->retention = retention;
    e->userStamp = userStamp;
    e->touchedAt = when;
    gCache.totalBytes += (int64_t)size - e->size;
    e->size = size;
    ReindexStampAndAge(e);
  } else {
    CacheInsertHead(url, localPath, retention, userStamp, size, when);
  }
  if (gCache.totalBytes > CACHE_LIMIT_BYTES) CacheTrim(nullptr);
  return 0;
}

int32_t CacheFindLocalInfoForUrl(char* localPath, int32_t* retention, int32_t* userStamp, char* label,
                                 const char* url) {
  EntryRef e = FindByUrl(url);
  if (e == gCache.entries.end()) return 0;
  if (localPath) CopyOut(localPath, e->localPath);
  if (retention) *retention = e->retention;
  if (userStamp) *userStamp = e->userStamp;
  if (label) std::snprintf(label, 32, "%s", e->label ? e->label->c_str() : "");
  return 0;
}

int32_t CacheFindInfoForLocalFile(char* url, int32_t* retention, int32_t* userStamp, const char* localPath) {
  if (localPath == nullptr) return 0;
  EntryRef e = FirstIn(gCache.byPathNoCase, Lower(localPath));
  if (e == gCache.entries.end()) {
    if (url) url[0] = '\0';
    return CACHE_RESULT_ERROR;
  }
  if (url) CopyOut(url, e->url);
  if (retention) *retention = e->retention;
  if (userStamp) *userStamp = e->userStamp;
  return 0;
}

int32_t CacheSetInfoForLocalFile(const char* url, int32_t retention, int32_t userStamp, const char* localPath,
                                 int32_t create) {
  if (localPath == nullptr) return 0;
  if (url != nullptr && !CacheFieldIsClean(url)) return 0;  // as CacheAddEntry refuses it
  EntryRef e = FirstIn(gCache.byPathNoCase, Lower(localPath));
  if (e != gCache.entries.end()) {
    Unindex(e);
    if (url) e->url = url;
    if (retention >= 0) e->retention = retention;
    if (userStamp > 0) e->userStamp = userStamp;
    e->touchedAt = Now();
    Reindex(e);
    return 0;
  }
  if (create == 1 && url != nullptr) {
    CacheAddEntry(url, localPath, 1, 0, 0, 0);
    EntryRef added = FindByUrl(url);
    if (added != gCache.entries.end() && (retention >= 0 || userStamp > 0)) {
      UnindexStampAndAge(added);
      if (retention >= 0) added->retention = retention;
      if (userStamp > 0) added->userStamp = userStamp;
      ReindexStampAndAge(added);
    }
  }
  return 0;
}

int32_t CacheSetInfoForUrl(const char* url, const char* label) {
  if (url == nullptr) return 0;
  EntryRef e = FirstIn(gCache.byUrlNoCase, Lower(url));
  if (e == gCache.entries.end()) return 0;
  if (label) e->label = std::string(label);
  else e->label.reset();
  return 0;
}

int32_t CacheGetLocalFileName(char* localPath, const char* url) {
  if (localPath == nullptr) return 0;
  EntryRef e = FindByUrl(url);
  if (e != gCache.entries.end()) {
    // Cut, the path would name another file: a path too long for the
    // caller's buffer gives no name at all.
    if (e->localPath.size() > CACHE_MAX_PATH) localPath[0] = '\0';
    else CopyOut(localPath, e->localPath);
    PercentDecode(localPath);
    return 0;
  }
  MakeLocalFileName(localPath, url);
  return 0;
}

int32_t CacheHandleAbortedDownload() { return 0; }

int64_t CacheTotalBytes() { return gCache.totalBytes; }
size_t CacheEntryCount() { return gCache.entries.size(); }

void CacheForEach(bool (*visit)(const CacheEntryView& entry, void* arg), void* arg) {
  for (const CacheEntry& e : gCache.entries) {
    CacheEntryView v{e.url.c_str(), e.localPath.c_str(), e.label ? e.label->c_str() : nullptr,
                     e.retention, e.userStamp, e.touchedAt, e.size};
    if (!visit(v, arg)) break;
  }
}

void CacheReset() {
  gCache.entries.clear();
  gCache.byUrl.clear();
  gCache.byUrlNoCase.clear();
  gCache.byPathNoCase.clear();
  gCache.zeroStamp.clear();
  gCache.byAge.clear();
  gCache.totalBytes = 0;
  gCache.indexLoaded = false;
  gCache.baseIndex.clear();
  LiveLockRelease();
}
