// Request start on the browser thread: a UrlRequest per started transfer,
// kept in the active request list (newest first) until its release; the
// default request headers; the parameter list handed to the protocol
// module's open; stopping transfers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "netcask/dlm/jobs.h"
#include "netcask/kit/kit.h"

constexpr size_t kMethodSize = 20;
constexpr size_t kUrlSize = 2048;
constexpr size_t kLocalFileSize = 256;
constexpr size_t kCredentialsMax = 24;

struct UrlRequest {
  UrlJob* job;  // none once detached by a restart
  char method[kMethodSize];
  char url[kUrlSize];
  char localFile[kLocalFileSize];
  char* credentials;
  HeaderList* headerList;
  void* uploadBody;
  const UploadBodyTable* uploadBodyTable;
  ProtocolHandle* protocolHandle;
  const ProtocolTable* protocolTable;
  int32_t requestState;  // 1 active, 7 stopped
  int32_t reserved;
  int32_t notAfter;
  bool storeFailed;  // a write into the local file fell short
  UrlRequest* next;
};

int32_t StartUrlRequest(UrlJob* job, const char* method, const char* url, const char* localFile,
                        const char* credentials, int32_t reserved, int32_t notAfter);
void ReleaseRequest(UrlRequest* request);
// Takes a request out of the active list (ReleaseRequest does it too).
void UnlistRequest(UrlRequest* request);
void StopTransfer(UrlJob* job);
// Aborts and releases every active request (the browser thread's quit).
void StopAllTransfers();
int32_t CreateDefaultHeaders();
void ReleaseDefaultHeaders();
// Number of requests in the active list; readable from any thread.
int32_t ActiveRequestCount();
// The active list's head (browser thread, tests).
UrlRequest* ActiveRequests();

// RFC 2045 Base64 of size bytes into out (4 * ((size + 2) / 3) + 1 bytes).
void EncodeBase64(const char* data, size_t size, char* out);
