// The web file cache: which URL was fetched into which local file, with the
// caller's retention and stamp, the file's size and a time. The entries form
// one list, newest first, as the order of loading, saving and eviction
// depends on it; lookups by URL and by local path go through hash indexes and
// the eviction order through heaps, so every operation stays fast, and the
// index loads and saves in well under a second, with a million entries
// (cache_list.cpp).
//
// The bodies of the library's weblFile_ exports live here (the exports in
// netcask/dlm only forward), together with the index load and save that
// webDlm_initialize and webDlm_unload call (cache_index.cpp), and the making
// of local file names (local_names.cpp).
#pragma once
#include <cstdint>
#include <cstdio>

constexpr int32_t CACHE_LIMIT_UNITS = 25;
constexpr int64_t CACHE_UNIT_BYTES = 1024000;
constexpr int64_t CACHE_LIMIT_BYTES = CACHE_LIMIT_UNITS * CACHE_UNIT_BYTES;  // 25,600,000
constexpr int64_t KEEP_SECONDS = 5 * 86400;                                  // 432,000
constexpr int32_t CACHE_RESULT_ERROR = 0x8000;

// URLs and local paths of any length are stored whole. Lookups by URL
// compare the first CACHE_URL_COMPARE characters (adding compares the whole
// URL); a URL or path copied into a caller's 256-byte buffer is cut to
// CACHE_MAX_PATH characters and a NUL. A local name is made only from a URL
// of at most CACHE_MAX_URL characters.
constexpr size_t CACHE_URL_COMPARE = 1024;
constexpr size_t CACHE_MAX_URL = 1023;
constexpr size_t CACHE_MAX_PATH = 255;

// --- the weblFile_ operations ---------------------------------------------
int32_t CacheAddEntry(const char* url, const char* localPath, int32_t retention, int32_t userStamp,
                      int32_t size, int32_t touchedAt);
int32_t CacheFindLocalInfoForUrl(char* localPath, int32_t* retention, int32_t* userStamp, char* label,
                                 const char* url);
int32_t CacheFindInfoForLocalFile(char* url, int32_t* retention, int32_t* userStamp, const char* localPath);
int32_t CacheSetInfoForLocalFile(const char* url, int32_t retention, int32_t userStamp, const char* localPath,
                                 int32_t create);
int32_t CacheSetInfoForUrl(const char* url, const char* label);
int32_t CacheGetLocalFileName(char* localPath, const char* url);
int32_t CacheHandleAbortedDownload();

// The cache's invariants, which the tests check after each operation: the
// list runs both ways with falling sequence numbers, holds count entries and
// ends at the tail; totalBytes is the sum of the sizes; each of the three key
// tables holds every entry once, in groups from the head outward under their
// key's hash; the age heap holds every entry and the zero-stamp heap exactly
// the zero-stamped ones, each in heap order and knowing its place. True when
// all hold.
bool CacheCheck();

// --- index file (webfiles.idx in the web files directory) ------------------
int32_t LoadCacheIndex();
// Writes the index from the list (release 1: then drops expired entries,
// deletes their files and empties the cache). 0 when the index was written,
// or left as it was on purpose because this run never loaded it;
// CACHE_RESULT_ERROR when it could not be written: the old index stays, no
// file is deleted and nothing is released.
int32_t SaveCacheIndex(int32_t release);
FILE* OpenCacheIndex(const char* mode);

// --- local file names --------------------------------------------------------
// The web files directory with its final '/', from the host variable
// KX_WEBFILES_DIR; false (and out empty) when the variable cannot be read:
// then no index is read or written and no local name is made.
bool WebFilesDirectory(char* out, size_t size);
// A new local file name for url in the web files directory (256 bytes out);
// empty when none can be made.
void MakeLocalFileName(char* out, const char* url);
// Decodes %XX escapes in place, with the lenient digit rule of the cache.
void PercentDecode(char* text);

// --- inspection, for tests and tools -------------------------------------------
struct CacheEntryView {
  const char* url;
  const char* localPath;
  const char* label;  // nullptr when none
  int32_t retention;
  int32_t userStamp;
  uint32_t touchedAt;
  int32_t size;
};
int64_t CacheTotalBytes();
size_t CacheEntryCount();
// Calls visit for every entry from the head (newest) on; stops when it returns false.
void CacheForEach(bool (*visit)(const CacheEntryView& entry, void* arg), void* arg);
// Empties the list without touching any file, and ends this process's use
// of the web files directory (tests).
void CacheReset();
