// Request start, release and stop, with the default headers and the
// library-wide parameter list.
#include "netcask/dlm/requests.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "netcask/dlm/callbacks.h"
#include "netcask/dlm/module_host.h"
#include "netcask/dlm/netcask.h"

namespace {

constexpr int32_t kMaxFilters = 10;

UrlRequest* gActive = nullptr;
std::atomic<int32_t> gActiveCount{0};
HeaderList* gDefaultHeaders = nullptr;
RequestParameter gParams[2 + kMaxFilters];

void Unlist(UrlRequest* r) {
  for (UrlRequest** p = &gActive; *p; p = &(*p)->next) {
    if (*p == r) {
      *p = r->next;
      gActiveCount--;
      return;
    }
  }
}

// Whether r is still in the active list (compares addresses only).
bool IsListed(const UrlRequest* r) {
  for (const UrlRequest* p = gActive; p; p = p->next)
    if (p == r) return true;
  return false;
}

bool IsOneOf(const char* method, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (std::strcmp(method, n) == 0) return true;
  return false;
}

}  // namespace

void EncodeBase64(const char* data, size_t size, char* out) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const unsigned char* in = reinterpret_cast<const unsigned char*>(data);
  size_t o = 0;
  for (size_t i = 0; i < size; i += 3) {
    uint32_t v = uint32_t(in[i]) << 16;
    if (i + 1 < size) v |= uint32_t(in[i + 1]) << 8;
    if (i + 2 < size) v |= in[i + 2];
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = i + 1 < size ? kAlphabet[(v >> 6) & 63] : '=';
    out[o++] = i + 2 < size ? kAlphabet[v & 63] : '=';
  }
  out[o] = '\0';
}

int32_t CreateDefaultHeaders() {
  const HeaderPair pairs[] = {{"User-Agent", "KorvexLink"}, {"Accept", "*/*"}};
  if (gDefaultHeaders == nullptr) gDefaultHeaders = KitHeaderListCreate(pairs, 2);
  return gDefaultHeaders ? WEBDLM_OK : WEBDLM_ERROR;
}

void ReleaseDefaultHeaders() {
  KitHeaderListRelease(gDefaultHeaders);
  gDefaultHeaders = nullptr;
}

int32_t ActiveRequestCount() { return gActiveCount.load(); }
UrlRequest* ActiveRequests() { return gActive; }

int32_t StartUrlRequest(UrlJob* job, const char* method, const char* url, const char* localFile,
                        const char* credentials, int32_t reserved, int32_t notAfter) {
  if (method && localFile && IsOneOf(method, {"HEAD", "DELETE", "OPTIONS"})) localFile = nullptr;
  if (url == nullptr || url[0] == '\0' || method == nullptr || method[0] == '\0') return WEBDLM_ERROR;
  // Texts that do not fit the request's fields are refused, never cut.
  if (std::strlen(url) >= kUrlSize || std::strlen(method) >= kMethodSize) return WEBDLM_ERROR;
  if (localFile && std::strlen(localFile) >= kLocalFileSize) return WEBDLM_ERROR;

  // Scheme: the text before the first ':' of the URL's first 1023
  // characters, with "//" somewhere after that colon.
  char head[1024];
  std::strncpy(head, url, sizeof head - 1);
  head[sizeof head - 1] = '\0';
  char* colon = std::strchr(head, ':');
  if (colon == nullptr || std::strstr(colon + 1, "//") == nullptr) return WEBDLM_ERROR;
  *colon = '\0';
  char scheme[20];
  size_t schemeLen = strnlen(head, sizeof scheme - 1);
  std::memcpy(scheme, head, schemeLen);
  scheme[schemeLen] = '\0';

  UrlRequest* r = static_cast<UrlRequest*>(std::calloc(1, sizeof(UrlRequest)));
  if (r == nullptr) return WEBDLM_ERROR;
  r->job = job;
  r->reserved = reserved;
  r->notAfter = notAfter;
  std::strcpy(r->method, method);
  r->protocolTable =
      static_cast<const ProtocolTable*>(FindInterface(FindModule(MODULE_PROTOCOL, scheme), IF_PROTOCOL));
  r->requestState = 1;
  std::strcpy(r->url, url);
  if (localFile) std::strcpy(r->localFile, localFile);

  RequestDescriptor descriptor{};
  GetTransportChain(&descriptor.chain);

  // Headers and parameters. DELETE and OPTIONS are prepared like HEAD.
  HeaderList* headers = nullptr;
  bool prepared = IsOneOf(method, {"GET", "PUT", "HEAD", "DELETE", "OPTIONS"});
  if (prepared) {
    headers = KitHeaderListCopy(gDefaultHeaders);
    if (headers == nullptr) {
      std::free(r);
      return WEBDLM_ERROR;
    }
    r->headerList = headers;
    descriptor.headers = headers;
    gParams[0] = RequestParameter{IF_REQUEST_CALLBACKS, &kRequestCallbacks, r};
    gParams[1] = RequestParameter{IF_UPLOAD_BODY, nullptr, nullptr};
    if (std::strcmp(method, "PUT") == 0) {
      if (KitUploadBodyFromFile(r->localFile, &r->uploadBody, &r->uploadBodyTable) != 1) {
        r->uploadBody = nullptr;
        r->uploadBodyTable = nullptr;
        KitHeaderListRelease(headers);
        std::free(r);
        return WEBDLM_ERROR;
      }
      gParams[1] = RequestParameter{IF_UPLOAD_BODY, r->uploadBodyTable, r->uploadBody};
    }
    int32_t filters = CountModules(MODULE_FILTER);
    if (filters > kMaxFilters) filters = kMaxFilters;
    for (int32_t j = 1; j <= filters; j++) {
      const ModuleDescriptor* f = NthModule(MODULE_FILTER, j);
      gParams[1 + j] =
          RequestParameter{IF_FILTER, FindInterface(f, IF_FILTER), const_cast<void*>(f->selector)};
    }
    descriptor.params = gParams;
    descriptor.paramCount = filters + 2;
  }

  r->next = gActive;
  gActive = r;
  gActiveCount++;

  if (credentials) {
    size_t n = std::strlen(credentials);
    if (n <= kCredentialsMax && headers) {
      char value[6 + 4 * ((kCredentialsMax + 2) / 3) + 1];
      std::memcpy(value, "BASIC ", 6);
      EncodeBase64(credentials, n, value + 6);
      KitHeaderListAdd(headers, "Authorization", value);
    }
    r->credentials = strdup(credentials);
  }

  if (r->protocolTable == nullptr) {
    SetJobState(job, JOB_FAILED, -1);
    ReleaseRequest(r);
    return WEBDLM_ERROR;
  }

  descriptor.url = strdup(url);
  descriptor.method = strdup(method);
  int32_t opened = r->protocolTable->open(&descriptor, 3, &r->protocolHandle);
  if (opened == 1) {
    SetJobState(job, JOB_STARTED, 1);
    return WEBDLM_OK;
  }
  SetJobState(job, JOB_FAILED, opened);
  ReleaseRequest(r);
  return WEBDLM_OK;
}

void UnlistRequest(UrlRequest* r) { Unlist(r); }

void ReleaseRequest(UrlRequest* r) {
  if (r == nullptr) return;
  Unlist(r);
  if (r->protocolTable && r->protocolHandle) {
    ProtocolHandle* handle = r->protocolHandle;
    r->protocolHandle = nullptr;
    r->protocolTable->release(handle);
  }
  KitHeaderListRelease(r->headerList);
  r->headerList = nullptr;
  if (r->uploadBody && r->uploadBodyTable) r->uploadBodyTable->release(r->uploadBody);
  std::free(r->credentials);
  std::free(r);
}

void StopTransfer(UrlJob* job) {
  if (gActive == nullptr) return;
  int32_t scratch = 0;
  if (job) {
    for (UrlRequest* r = gActive; r; r = r->next) {
      if (r->protocolTable && r->requestState == 1 && r->job == job) {
        r->protocolTable->abort(r->protocolHandle, &scratch);
        r->requestState = 7;
        return;
      }
    }
    return;
  }
  UrlRequest* head = gActive;
  if (head->protocolTable) head->protocolTable->abort(head->protocolHandle, &scratch);
  head->requestState = 7;
  // The kit runs until the aborted transfer has reported its end, or until it
  // has nothing left to run. The kit's scheduler has work for as long as any
  // transfer runs, so waiting for it to be idle would hold the browser thread
  // (and every caller waiting on it) until the older transfers had ended.
  for (int i = 0; i < 500 && IsListed(head) && KitSchedulerStep() != 0; i++) KitSchedulerWait(10);
}

void StopAllTransfers() {
  int32_t scratch = 0;
  for (UrlRequest* r = gActive; r; r = r->next) {
    if (r->protocolTable && r->requestState == 1) r->protocolTable->abort(r->protocolHandle, &scratch);
    r->requestState = 7;
  }
  // The modules report the aborts on the next steps; a few seconds at most.
  for (int i = 0; i < 500 && gActive && KitSchedulerStep() != 0; i++) KitSchedulerWait(10);
  // Whatever the modules have not completed is released here.
  while (gActive) ReleaseRequest(gActive);
}
