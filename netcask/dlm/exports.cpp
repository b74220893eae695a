// The library's exports: each forwards to the part of the library that does
// the work (jobs, the browser thread, options, the web file cache).
#include <cctype>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "netcask/cache/cache.h"
#include "netcask/dlm/browser_thread.h"
#include "netcask/dlm/jobs.h"
#include "netcask/dlm/netcask.h"
#include "netcask/dlm/requests.h"
#include "platform/system/files.h"

#define NETCASK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Whether name has the form of the temporary names weblFile_getLocalFileName
// makes for a URL without a file name: "web", 1 to 4 hexadecimal digits, ".tmp".
bool IsTemporaryName(const char* name) {
  if (std::strncmp(name, "web", 3) != 0) return false;
  const char* p = name + 3;
  int digits = 0;
  while (std::isxdigit((unsigned char)*p) && digits < 5) p++, digits++;
  return digits >= 1 && digits <= 4 && std::strcmp(p, ".tmp") == 0;
}

// A request that never started leaves nothing the library made for it: the
// empty temporary file of the web files directory that the cache made as its
// local name goes again, unless the cache records it. Anything else stays.
void RemoveUnusedTemporaryFile(const char* localFile) {
  char dir[256];
  if (localFile == nullptr || !WebFilesDirectory(dir, sizeof dir)) return;
  size_t n = std::strlen(dir);
  if (std::strncmp(localFile, dir, n) != 0 || !IsTemporaryName(localFile + n)) return;
  struct stat st;
  if (lstat(localFile, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) return;
  if (CacheFindInfoForLocalFile(nullptr, nullptr, nullptr, localFile) == 0) return;
  unlink(localFile);
}

}  // namespace

NETCASK_EXPORT int32_t initialize() { return 0; }

NETCASK_EXPORT int32_t webDlm_initialize() {
  LoadCacheIndex();
  return StartBrowserThread();
}

NETCASK_EXPORT int32_t webDlm_unload() {
  StopBrowserThread();
  ReleaseAllJobs();
  // An index that cannot be written stays as it was, and so does the cache;
  // the host learns nothing of it (unload always answers 0).
  (void)SaveCacheIndex(1);
  return 0;
}

NETCASK_EXPORT WebDlmJob webDlm_urlRequestBegin(const char* method, const char* url, const char* localFile,
                                                const char* credentials, int32_t reserved, int32_t notAfter) {
  UrlJob* job = CreateJob();
  if (job == nullptr) return 0;
  auto block = std::make_shared<UrlRequestBlock>();
  if (method) block->method = method;
  if (url) block->url = url;
  if (localFile) block->localFile = localFile;
  if (credentials) block->credentials = credentials;
  block->reserved = reserved;
  block->notAfter = notAfter;
  if (PostUrlRequest(block, job) == WEBDLM_ERROR) {
    DeleteJob(job);
    RemoveUnusedTemporaryFile(localFile);
    return 0;
  }
  return reinterpret_cast<WebDlmJob>(job);
}

NETCASK_EXPORT int32_t webDlm_getUrlProgress(WebDlmJob job, int32_t* received, int32_t* total,
                                             int32_t* state) {
  StepKitIfIdle();
  return QueryJob(reinterpret_cast<UrlJob*>(job), received, total, state);
}

NETCASK_EXPORT int32_t webDlm_getUrlFinish(WebDlmJob job) {
  return FinishJob(reinterpret_cast<UrlJob*>(job));
}

NETCASK_EXPORT int32_t webDlm_getLastModified(WebDlmJob job) {
  return GetJobLastModified(reinterpret_cast<UrlJob*>(job));
}

// Read under the job table's lock, which also covers a request's last step
// (its job's final state and its leaving the active list).
NETCASK_EXPORT int32_t webDlm_isBrowserWorking() {
  return ReadUnderJobTableLock(ActiveRequestCount) > 0 ? 1 : 0;
}

NETCASK_EXPORT int32_t webDlm_stopBrowser(WebDlmJob job) {
  return PostStopTransfer(reinterpret_cast<void*>(job));
}

NETCASK_EXPORT int32_t webDlm_setOption(int32_t protocolIndex, const char* key, const char* value) {
  return PostSetOption(protocolIndex, key, value);
}

NETCASK_EXPORT int32_t webDlm_getOption(int32_t protocolIndex, const char* key, char* buffer, int32_t size) {
  return PostGetOption(protocolIndex, key, buffer, size);
}

NETCASK_EXPORT int32_t webDlm_setFileAttributes(const char* path, int32_t mode) {
  if (path == nullptr) return 0;
  return sys::FileSetAttributes(path, mode == 1 ? sys::FILE_ATTRIBUTE_READONLY : sys::FILE_ATTRIBUTE_NORMAL)
             ? 1
             : 0;
}

NETCASK_EXPORT int32_t weblFile_addEntry(const char* url, const char* localPath, int32_t retention,
                                         int32_t userStamp, int32_t size, int32_t touchedAt) {
  return CacheAddEntry(url, localPath, retention, userStamp, size, touchedAt);
}

NETCASK_EXPORT int32_t weblFile_findInfoForLocalFile(char* url, int32_t* retention, int32_t* userStamp,
                                                     const char* localPath) {
  return CacheFindInfoForLocalFile(url, retention, userStamp, localPath);
}

NETCASK_EXPORT int32_t weblFile_findLocalInfoForURL(char* localPath, int32_t* retention, int32_t* userStamp,
                                                    char* label, const char* url) {
  return CacheFindLocalInfoForUrl(localPath, retention, userStamp, label, url);
}

NETCASK_EXPORT int32_t weblFile_getLocalFileName(char* localPath, const char* url) {
  return CacheGetLocalFileName(localPath, url);
}

NETCASK_EXPORT int32_t weblFile_handleAbortedDownload() { return CacheHandleAbortedDownload(); }

NETCASK_EXPORT int32_t weblFile_setInfoForLocalFile(const char* url, int32_t retention, int32_t userStamp,
                                                    const char* localPath, int32_t create) {
  return CacheSetInfoForLocalFile(url, retention, userStamp, localPath, create);
}

NETCASK_EXPORT int32_t weblFile_setInfoForURL(const char* url, const char* label) {
  return CacheSetInfoForUrl(url, label);
}
