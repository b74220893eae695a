// The exports of libnetcask.so, as a host (or a tool acting as one) declares
// them: the generic load hook, the webDlm_ family (URL jobs on the browser
// thread, options, file attributes) and the weblFile_ family (the web file
// cache). Results are the WebDlmResult codes below unless an export says
// otherwise. The header is C as well as C++: hosts written in C include it
// as <netcask/netcask.h> (installed with netcask.pc).
#pragma once
#include <stdint.h>

// A named int32_t constant: constexpr in C++, an enumerator in C (so it can
// be a case label there too).
#ifdef __cplusplus
#define NETCASK_CONSTANT(name, value) constexpr int32_t name = value;
#else
#define NETCASK_CONSTANT(name, value) enum { name = value };
#endif

NETCASK_CONSTANT(WEBDLM_OK, 0)
NETCASK_CONSTANT(WEBDLM_ERROR, 0x8000)
NETCASK_CONSTANT(WEBDLM_CONNECT_FAILED, -50)
NETCASK_CONSTANT(WEBDLM_STORE_FAILED, -51)
NETCASK_CONSTANT(WEBDLM_SERVER_REFUSED, -52)
NETCASK_CONSTANT(WEBDLM_NOT_FINISHED, -53)
NETCASK_CONSTANT(WEBDLM_AUTH_REQUIRED, -54)

// Job states reported by webDlm_getUrlProgress.
NETCASK_CONSTANT(JOB_STARTED, 1)
NETCASK_CONSTANT(JOB_RESOLVING, 2)
NETCASK_CONSTANT(JOB_OPENING, 3)
NETCASK_CONSTANT(JOB_SENDING, 4)
NETCASK_CONSTANT(JOB_RECEIVING, 5)
NETCASK_CONSTANT(JOB_FINISHING, 6)
NETCASK_CONSTANT(JOB_FAILED, 7)
NETCASK_CONSTANT(JOB_DONE, 8)

// A job handle: names one URL job; 0 means none.
typedef intptr_t WebDlmJob;

#ifdef __cplusplus
extern "C" {
#endif

int32_t initialize(void);

int32_t webDlm_initialize(void);
int32_t webDlm_unload(void);
WebDlmJob webDlm_urlRequestBegin(const char* method, const char* url, const char* localFile,
                                 const char* credentials, int32_t reserved, int32_t notAfter);
int32_t webDlm_getUrlProgress(WebDlmJob job, int32_t* received, int32_t* total, int32_t* state);
int32_t webDlm_getUrlFinish(WebDlmJob job);
int32_t webDlm_getLastModified(WebDlmJob job);
int32_t webDlm_isBrowserWorking(void);
int32_t webDlm_stopBrowser(WebDlmJob job);
int32_t webDlm_setOption(int32_t protocolIndex, const char* key, const char* value);
int32_t webDlm_getOption(int32_t protocolIndex, const char* key, char* buffer, int32_t size);
int32_t webDlm_setFileAttributes(const char* path, int32_t mode);

int32_t weblFile_addEntry(const char* url, const char* localPath, int32_t retention, int32_t userStamp,
                          int32_t size, int32_t touchedAt);
int32_t weblFile_findInfoForLocalFile(char* url, int32_t* retention, int32_t* userStamp,
                                      const char* localPath);
int32_t weblFile_findLocalInfoForURL(char* localPath, int32_t* retention, int32_t* userStamp, char* label,
                                     const char* url);
int32_t weblFile_getLocalFileName(char* localPath, const char* url);
int32_t weblFile_handleAbortedDownload(void);
int32_t weblFile_setInfoForLocalFile(const char* url, int32_t retention, int32_t userStamp,
                                     const char* localPath, int32_t create);
int32_t weblFile_setInfoForURL(const char* url, const char* label);

#ifdef __cplusplus
}
#endif

#undef NETCASK_CONSTANT
