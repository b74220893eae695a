// The exports of libnetcask.so, as a host (or a tool acting as one) declares
// them: the generic load hook, the webDlm_ family (URL jobs on the browser
// thread, options, file attributes) and the weblFile_ family (the web file
// cache). Results are the WebDlmResult codes below unless an export says
// otherwise.
#pragma once
#include <cstdint>

constexpr int32_t WEBDLM_OK = 0;
constexpr int32_t WEBDLM_ERROR = 0x8000;
constexpr int32_t WEBDLM_CONNECT_FAILED = -50;
constexpr int32_t WEBDLM_STORE_FAILED = -51;
constexpr int32_t WEBDLM_SERVER_REFUSED = -52;
constexpr int32_t WEBDLM_NOT_FINISHED = -53;
constexpr int32_t WEBDLM_AUTH_REQUIRED = -54;

// Job states reported by webDlm_getUrlProgress.
constexpr int32_t JOB_STARTED = 1;
constexpr int32_t JOB_RESOLVING = 2;
constexpr int32_t JOB_OPENING = 3;
constexpr int32_t JOB_SENDING = 4;
constexpr int32_t JOB_RECEIVING = 5;
constexpr int32_t JOB_FINISHING = 6;
constexpr int32_t JOB_FAILED = 7;
constexpr int32_t JOB_DONE = 8;

// A job handle: names one URL job; 0 means none.
typedef intptr_t WebDlmJob;

extern "C" {

int32_t initialize();

int32_t webDlm_initialize();
int32_t webDlm_unload();
WebDlmJob webDlm_urlRequestBegin(const char* method, const char* url, const char* localFile,
                                 const char* credentials, int32_t reserved, int32_t notAfter);
int32_t webDlm_getUrlProgress(WebDlmJob job, int32_t* received, int32_t* total, int32_t* state);
int32_t webDlm_getUrlFinish(WebDlmJob job);
int32_t webDlm_getLastModified(WebDlmJob job);
int32_t webDlm_isBrowserWorking();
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
int32_t weblFile_handleAbortedDownload();
int32_t weblFile_setInfoForLocalFile(const char* url, int32_t retention, int32_t userStamp,
                                     const char* localPath, int32_t create);
int32_t weblFile_setInfoForURL(const char* url, const char* label);

}
