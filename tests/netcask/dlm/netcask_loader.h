// Loads libnetcask.so the way a host does (dlopen, then each export by name)
// and keeps the exports in one record for the tests.
#pragma once
#include <cstdint>
#include <string>

#include "netcask/dlm/netcask.h"

struct NetcaskExports {
  void* handle = nullptr;
  int32_t (*initialize)();
  int32_t (*webDlm_initialize)();
  int32_t (*webDlm_unload)();
  WebDlmJob (*webDlm_urlRequestBegin)(const char*, const char*, const char*, const char*, int32_t, int32_t);
  int32_t (*webDlm_getUrlProgress)(WebDlmJob, int32_t*, int32_t*, int32_t*);
  int32_t (*webDlm_getUrlFinish)(WebDlmJob);
  int32_t (*webDlm_getLastModified)(WebDlmJob);
  int32_t (*webDlm_isBrowserWorking)();
  int32_t (*webDlm_stopBrowser)(WebDlmJob);
  int32_t (*webDlm_setOption)(int32_t, const char*, const char*);
  int32_t (*webDlm_getOption)(int32_t, const char*, char*, int32_t);
  int32_t (*webDlm_setFileAttributes)(const char*, int32_t);
  int32_t (*weblFile_addEntry)(const char*, const char*, int32_t, int32_t, int32_t, int32_t);
  int32_t (*weblFile_findLocalInfoForURL)(char*, int32_t*, int32_t*, char*, const char*);
  int32_t (*weblFile_getLocalFileName)(char*, const char*);
};

// The path of the library under test.
const char* NetcaskLibraryPath();
// Opens the library and binds every export; false with a reason otherwise.
bool LoadNetcask(NetcaskExports* out, std::string* error);

// What the caller sees of one job once it has ended (or the deadline passed).
struct JobOutcome {
  int32_t state = 0, received = 0, total = 0, lastModified = 0, result = 0;
  bool ended = false;
};
// Polls the job until state 7 or 8 (at most timeoutMs), reads Last-Modified,
// then collects the result with webDlm_getUrlFinish.
JobOutcome WaitForJob(const NetcaskExports& nc, WebDlmJob job, int timeoutMs = 10000);
// Polls until the job's state satisfies pred or timeoutMs passes; the state.
int32_t WaitForState(const NetcaskExports& nc, WebDlmJob job, bool (*pred)(int32_t), int timeoutMs = 10000);
