// Do-nothing stand-ins for the cache operations, used only where the cache
// library does not define them; its own definitions take precedence.
#include "netcask/cache/cache.h"

#define PENDING __attribute__((weak))

PENDING int32_t CacheAddEntry(const char*, const char*, int32_t, int32_t, int32_t, int32_t) { return 0; }
PENDING int32_t CacheFindLocalInfoForUrl(char*, int32_t*, int32_t*, char*, const char*) { return 0; }
PENDING int32_t CacheFindInfoForLocalFile(char* url, int32_t*, int32_t*, const char* localPath) {
  if (localPath == nullptr) return 0;
  if (url) url[0] = '\0';
  return CACHE_RESULT_ERROR;
}
PENDING int32_t CacheSetInfoForLocalFile(const char*, int32_t, int32_t, const char*, int32_t) { return 0; }
PENDING int32_t CacheSetInfoForUrl(const char*, const char*) { return 0; }
PENDING int32_t CacheGetLocalFileName(char* localPath, const char*) {
  if (localPath) localPath[0] = '\0';
  return 0;
}
PENDING int32_t CacheHandleAbortedDownload() { return 0; }
PENDING int32_t LoadCacheIndex() { return 0; }
PENDING int32_t SaveCacheIndex(int32_t) { return 0; }
