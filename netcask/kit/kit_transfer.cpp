// The curl protocol modules ("http", "https", "ftp", "gopher", "file",
// "smtp", "mailto"): the open entry that turns a request descriptor into a
// curl easy handle on the scheduler's multi handle, the curl callbacks that
// report phases, headers and body bytes to the host's request callbacks and
// download sink, and the mapping of curl's outcome to the kit's protocol
// codes.
#include "kit_internal.h"

#include <sys/socket.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

constexpr size_t kUrlTextLimit = 2048;  // the longest URL a request carries, with its NUL
// The most of a refused answer's page read only to keep its connection open.
constexpr int64_t kDrainLimit = 64 * 1024;

static const char* const kSchemes[] = {"http", "https", "ftp", "gopher", "finger", "file", "smtp", "mailto"};

static int32_t Clamp32(int64_t v) {
  if (v < 0) return 0;
  return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

void KitTransferStatus(ProtocolHandle* h, const char* text) {
  if (h->released || !h->callbacks || !h->callbacks->onStatus) return;
  h->callbacks->onStatus(h->request, text);
}

void KitTransferBegin(ProtocolHandle* h) {
  h->begun = 1;
  if (h->module != KIT_MOD_FILE) KitTransferStatus(h, KIT_STATUS_RESOLVING);
}

static void SendReceiving(ProtocolHandle* h) {
  if (h->sentReceiving) return;
  h->sentReceiving = 1;
  KitTransferStatus(h, KIT_STATUS_RECEIVING);
}

// The headers of a non-HTTP transfer: its size and time as curl learnt them,
// else the header lines curl wrote for a HEAD (FTP's SIZE and MDTM answers).
static HeaderList* SynthesizedHeaders(ProtocolHandle* h) {
  HeaderList* list = KitHeaderListCreate(nullptr, 0);
  if (!list || !h->easy) return list;
  curl_off_t length = -1;
  char text[40];
  if (curl_easy_getinfo(h->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
    snprintf(text, sizeof text, "%lld", static_cast<long long>(length));
    KitHeaderListAdd(list, "Content-Length", text);
  } else if (const char* v = KitHeaderListFind(h->responseHeaders, "Content-Length")) {
    KitHeaderListAdd(list, "Content-Length", v);
  }
  curl_off_t filetime = -1;
  if (curl_easy_getinfo(h->easy, CURLINFO_FILETIME_T, &filetime) == CURLE_OK && filetime >= 0 &&
      KitFormatHttpDate(filetime, text, sizeof text) == KIT_OK) {
    KitHeaderListAdd(list, "Last-Modified", text);
  } else if (const char* v = KitHeaderListFind(h->responseHeaders, "Last-Modified")) {
    KitHeaderListAdd(list, "Last-Modified", v);
  }
  return list;
}

// Keeps the size and time lines curl writes as headers for non-HTTP
// transfers; everything else there is a control reply.
static int32_t KeepSyntheticHeader(ProtocolHandle* h, const char* data, size_t len) {
  static const char* const kNames[] = {"Content-Length", "Last-Modified"};
  for (const char* name : kNames) {
    size_t n = strlen(name);
    if (len <= n + 1 || strncasecmp(data, name, n) != 0 || data[n] != ':') continue;
    const char* v = data + n + 1;
    const char* end = data + len;
    while (v < end && *v == ' ') v++;
    char value[128];
    size_t vlen = static_cast<size_t>(end - v);
    if (vlen >= sizeof value) return 1;
    memcpy(value, v, vlen);
    value[vlen] = '\0';
    if (!h->responseHeaders) h->responseHeaders = KitHeaderListCreate(nullptr, 0);
    if (!h->responseHeaders) return 0;
    KitHeaderListRemove(h->responseHeaders, name);
    return KitHeaderListAdd(h->responseHeaders, name, value) == KIT_OK;
  }
  return 1;
}

int32_t KitTransferDeliverHeaders(ProtocolHandle* h) {
  if (h->headersDelivered) return h->failCode == 0;
  h->headersDelivered = 1;
  if (h->released || !h->callbacks) return 0;
  HeaderList* synthesized = nullptr;
  const HeaderList* list = nullptr;
  if (h->isHttp) {
    long code = 0;
    curl_easy_getinfo(h->easy, CURLINFO_RESPONSE_CODE, &code);
    h->responseCode = static_cast<int32_t>(code);
    if (code < 100 || code > 599) {
      h->failCode = KIT_ERR_BAD_STATUS;
      return 0;
    }
    if (code >= 300) {
      h->failCode = -static_cast<int32_t>(code);
      return 0;
    }
    if (!h->responseHeaders) h->responseHeaders = KitHeaderListCreate(nullptr, 0);
    list = h->responseHeaders;
  } else {
    synthesized = SynthesizedHeaders(h);
    list = synthesized;
  }
  if (!list) {
    h->failCode = KIT_ERR_MEMORY;
    return 0;
  }
  const RequestCallbackTable* callbacksOut = nullptr;
  const DownloadSinkTable* sinkOut = nullptr;
  void* streamOut = nullptr;
  int32_t r = h->callbacks->onHeaders
                  ? h->callbacks->onHeaders(h->request, 0, list, 0, &callbacksOut, &sinkOut, &streamOut)
                  : KIT_ERR_GENERAL;
  int64_t length = -1;
  if (const char* cl = KitHeaderListFind(list, "Content-Length")) length = strtoll(cl, nullptr, 10);
  KitHeaderListRelease(synthesized);
  if (r != KIT_OK) {
    h->failCode = KIT_ERR_HEADERS;
    return 0;
  }
  if (length > 0) h->total = length;
  // The receiving phase begins once the host has the headers, so a host
  // that sees it also sees the expected size they gave.
  SendReceiving(h);
  if (sinkOut && sinkOut->openStream) {
    void* stream = nullptr;
    r = sinkOut->openStream(h->request, callbacksOut ? callbacksOut : h->callbacks, &stream);
    if (r == KIT_OK && stream) {
      if (!sinkOut->startStream ||
          sinkOut->startStream(stream, static_cast<intptr_t>(length), 0, 0, 0, 0) != KIT_OK) {
        // A failed start has released the stream record.
        h->failCode = KIT_ERR_STREAM;
        return 0;
      }
      h->sink = sinkOut;
      h->stream = stream;
      h->streamOpen = 1;
      return 1;
    }
  }
  if (h->noBodyMethod) return 1;  // nothing to store: any body is dropped
  h->failCode = KIT_ERR_STREAM;
  return 0;
}

int32_t KitTransferDeliverBody(ProtocolHandle* h, const char* data, size_t n) {
  if (!h->running || h->released) return 0;
  if (!h->headersDelivered && !KitTransferDeliverHeaders(h)) return 0;
  if (h->failCode) return 0;
  if (h->streamOpen) {
    int32_t size = KitBufferPoolBufferSize(h->pool);
    if (size <= 0) {
      h->failCode = KIT_ERR_STREAM;
      return 0;
    }
    size_t done = 0;
    while (done < n) {
      DataBuffer* b = KitBufferGet(h->pool);
      if (!b) {
        h->failCode = KIT_ERR_STREAM;
        return 0;
      }
      size_t chunk = n - done < static_cast<size_t>(size) ? n - done : static_cast<size_t>(size);
      memcpy(KitBufferWritable(b), data + done, chunk);
      KitBufferSetLength(b, static_cast<int32_t>(chunk));
      int32_t r = h->sink->writeStream ? h->sink->writeStream(h->stream, 0, b, 0) : KIT_ERR_GENERAL;
      if (r != KIT_OK) {
        // The sink has taken the buffer whatever it returned; a buffer
        // made on demand is already freed, so it is not given back here.
        if (!h->sink->writeStream) KitBufferRelease(b);
        h->failCode = KIT_ERR_STREAM;
        return 0;
      }
      done += chunk;
    }
  }
  h->received += static_cast<int64_t>(n);
  if (h->callbacks && h->callbacks->onProgress && !h->released) {
    RequestCounts counts{Clamp32(h->total), Clamp32(h->received)};
    h->callbacks->onProgress(h->request, &counts);
  }
  return 1;
}

static char gLastFailure[kUrlTextLimit + 300];

const char* KitLastFailure() { return gLastFailure; }

void KitRecordFailure(const ProtocolHandle* h, int32_t code) {
  char text[256] = "";
  const CURLcode rc = static_cast<CURLcode>(h->curlResult);
  long osError = 0;
  if (h->easy) curl_easy_getinfo(h->easy, CURLINFO_OS_ERRNO, &osError);
  if (((code <= -300 && code >= -599) || code == KIT_ERR_BAD_STATUS) && h->statusLine[0]) {
    snprintf(text, sizeof text, "%s", h->statusLine);
  } else if (code == KIT_ERR_ABORTED) {
    snprintf(text, sizeof text, "stopped");
  } else if (code == KIT_ERR_STREAM) {
    snprintf(text, sizeof text, "the local file could not be written");
  } else if (rc == CURLE_TOO_MANY_REDIRECTS) {
    snprintf(text, sizeof text, "too many redirects");
  } else if (rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_RESOLVE_PROXY) {
    snprintf(text, sizeof text, "host name not found");
  } else if (osError != 0 && (code == KIT_ERR_CONNECT || code == KIT_ERR_LOST || code == KIT_ERR_SETUP)) {
    snprintf(text, sizeof text, "%s", strerror(static_cast<int>(osError)));  // "Connection refused"
  } else if (h->errorText[0]) {
    snprintf(text, sizeof text, "%s", h->errorText);
  } else if (h->curlResult != CURLE_OK) {
    snprintf(text, sizeof text, "%s", curl_easy_strerror(rc));
  } else {
    snprintf(text, sizeof text, "failed with code %d", code);
  }
  // One line of two fields: no control characters in either.
  for (char* p = text; *p; p++)
    if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) *p = ' ';
  if (text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z') &&
      !isdigit(static_cast<unsigned char>(text[0])))
    text[0] = static_cast<char>(tolower(static_cast<unsigned char>(text[0])));
  snprintf(gLastFailure, sizeof gLastFailure, "%s\t%s", text, h->url ? h->url : "");
  for (char* p = gLastFailure + strlen(text) + 1; *p; p++)
    if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) *p = ' ';
}

void KitTransferReport(ProtocolHandle* h) {
  int32_t code = h->pendingCode;
  if (code == KIT_OK && !h->headersDelivered && !KitTransferDeliverHeaders(h)) code = h->failCode;
  if (code == KIT_OK && h->failCode) code = h->failCode;
  // A refusal at the headers is the host's own decision (notAfter), not a failure to explain.
  if (code != KIT_OK && code != KIT_ERR_HEADERS) KitRecordFailure(h, code);
  if (code == KIT_OK) {
    if (h->module == KIT_MOD_SMTP || h->module == KIT_MOD_MAILTO) KitTransferStatus(h, "Message sent");
    KitTransferStatus(h, KIT_STATUS_FINISHING);
  }
  if (h->streamOpen && h->sink && h->sink->closeStream) {
    intptr_t out = 0;
    h->streamOpen = 0;
    h->sink->closeStream(h->stream, code == KIT_OK ? KIT_OK : code, &out);
  }
  if (!h->released && h->callbacks && h->callbacks->onComplete) h->callbacks->onComplete(h->request, code);
}

int32_t KitMapCurlResult(const ProtocolHandle* h, CURLcode rc) {
  if (h->failCode) return h->failCode;
  switch (rc) {
    case CURLE_OK: return KIT_OK;
    case CURLE_UNSUPPORTED_PROTOCOL:
      // After the request went out this is a reply that is not HTTP (0.9 or garbage).
      if (h->isHttp && h->sentSending) return KIT_ERR_BAD_STATUS;
      return KIT_ERR_SETUP;
    case CURLE_URL_MALFORMAT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return KIT_ERR_SETUP;
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_PROXY: return KIT_ERR_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return KIT_ERR_LOST;
    case CURLE_WEIRD_SERVER_REPLY: return h->module == KIT_MOD_FTP ? KIT_ERR_FTP_REPLY : KIT_ERR_BAD_STATUS;
    case CURLE_FTP_WEIRD_PASS_REPLY:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_COULDNT_SET_TYPE:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_FTP_COULDNT_USE_REST:
    case CURLE_FTP_PORT_FAILED:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_PRET_FAILED:
    case CURLE_FTP_BAD_FILE_LIST:
    case CURLE_QUOTE_ERROR:
    case CURLE_UPLOAD_FAILED:
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_REMOTE_DISK_FULL:
    case CURLE_LOGIN_DENIED: return h->module == KIT_MOD_FTP ? KIT_ERR_FTP_REPLY : KIT_ERR_GENERAL;
    case CURLE_OUT_OF_MEMORY:
      // curl reports response headers beyond its size limit this way.
      if (h->isHttp && h->headersArriving && !h->headersDelivered) return KIT_ERR_BAD_STATUS;
      return KIT_ERR_MEMORY;
    case CURLE_WRITE_ERROR: return KIT_ERR_STREAM;
    case CURLE_ABORTED_BY_CALLBACK: return KIT_ERR_ABORTED;
    case CURLE_HTTP_RETURNED_ERROR: return h->responseCode ? -h->responseCode : KIT_ERR_GENERAL;
    default: return KIT_ERR_GENERAL;
  }
}

// ---------------------------------------------------------------------------
// curl callbacks
// ---------------------------------------------------------------------------
static size_t OnWrite(char* data, size_t size, size_t count, void* user) {
  ProtocolHandle* h = static_cast<ProtocolHandle*>(user);
  size_t n = size * count;
  if (!h->isHttp && h->headOnly) {
    // A HEAD over FTP or file: curl writes the size and time as header
    // lines into the body; they are headers here, not data.
    if (!h->running || h->released) return 0;
    size_t at = 0;
    while (at < n) {
      const char* line = data + at;
      const char* nl = static_cast<const char*>(memchr(line, '\n', n - at));
      size_t len = nl ? static_cast<size_t>(nl - line) : n - at;
      at += nl ? len + 1 : len;
      while (len > 0 && line[len - 1] == '\r') len--;
      if (!KeepSyntheticHeader(h, line, len)) return 0;
    }
    return n;
  }
  if (KitTransferDeliverBody(h, data, n)) return n;
  // The page of an answer refused at its status (404, 401, 405) is read to
  // its end and dropped when it is short: ending the transfer mid-body would
  // close a connection the next transfer to the server could use.
  if (h->isHttp && h->running && !h->released && h->failCode <= -300 && h->failCode >= -599 &&
      h->drained + static_cast<int64_t>(n) <= kDrainLimit) {
    h->drained += static_cast<int64_t>(n);
    return n;
  }
  return 0;
}

// Whether a response asks for Digest authorisation in one of its
// WWW-Authenticate headers.
static int32_t ChallengesForDigest(const HeaderList* headers) {
  int32_t count = KitHeaderListCount(headers);
  for (int32_t i = 0; i < count; i++) {
    const char* name = nullptr;
    const char* value = nullptr;
    if (KitHeaderListAt(headers, i, &name, &value) == KIT_OK && strcasecmp(name, "WWW-Authenticate") == 0 &&
        strncasecmp(value, "Digest", 6) == 0)
      return 1;
  }
  return 0;
}

int32_t KitTransferRetryDigest(ProtocolHandle* h) {
  h->retryDigest = 0;
  h->digestTried = 1;
  KitHeaderListRelease(h->responseHeaders);
  h->responseHeaders = nullptr;
  h->headersArriving = 0;
  h->failCode = 0;
  if (h->uploadTable && h->uploadTable->rewind && h->uploadTable->rewind(h->uploadBody) != KIT_OK) return 0;
  curl_easy_setopt(h->easy, CURLOPT_HTTPAUTH, CURLAUTH_DIGEST);
  if (curl_multi_add_handle(KitSched()->multi, h->easy) != CURLM_OK) return 0;
  h->inMulti = 1;
  return 1;
}

static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  ProtocolHandle* h = static_cast<ProtocolHandle*>(user);
  size_t n = size * count;
  if (!h->running || h->released) return 0;
  size_t len = n;
  while (len > 0 && (data[len - 1] == '\r' || data[len - 1] == '\n')) len--;
  if (!h->isHttp) return KeepSyntheticHeader(h, data, len) ? n : 0;
  h->headersArriving = 1;
  if (len >= 5 && strncmp(data, "HTTP/", 5) == 0) {
    // A new response (after 1xx, a redirect or an authorisation round):
    // its status line after the version is kept for a failure's text.
    const char* sp = static_cast<const char*>(memchr(data, ' ', len));
    size_t rest = sp ? len - static_cast<size_t>(sp + 1 - data) : 0;
    if (rest >= sizeof h->statusLine) rest = sizeof h->statusLine - 1;
    if (sp) memcpy(h->statusLine, sp + 1, rest);
    h->statusLine[rest] = '\0';
    KitHeaderListRelease(h->responseHeaders);
    h->responseHeaders = KitHeaderListCreate(nullptr, 0);
    return h->responseHeaders ? n : 0;
  }
  if (len == 0) {
    long code = 0;
    curl_easy_getinfo(h->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code == 401 && h->digestFallback && !h->digestTried && ChallengesForDigest(h->responseHeaders)) {
      // The Basic try was refused with a Digest challenge: this
      // transfer ends here and the scheduler starts the Digest try.
      h->retryDigest = 1;
      return 0;
    }
    if (code >= 200 && code <= 299 && !h->headersDelivered) return KitTransferDeliverHeaders(h) ? n : 0;
    return n;
  }
  const char* colon = static_cast<const char*>(memchr(data, ':', len));
  if (!colon || !h->responseHeaders) return n;  // folded or malformed line: skipped
  char name[256];
  size_t nameLen = static_cast<size_t>(colon - data);
  if (nameLen == 0 || nameLen >= sizeof name) return n;
  memcpy(name, data, nameLen);
  name[nameLen] = '\0';
  const char* v = colon + 1;
  const char* end = data + len;
  while (v < end && (*v == ' ' || *v == '\t')) v++;
  char* value = static_cast<char*>(malloc(static_cast<size_t>(end - v) + 1));
  if (!value) return 0;
  memcpy(value, v, static_cast<size_t>(end - v));
  value[end - v] = '\0';
  int32_t r = KitHeaderListAdd(h->responseHeaders, name, value);
  free(value);
  return r == KIT_OK ? n : 0;
}

static curl_socket_t OnOpenSocket(void* user, curlsocktype /*purpose*/, struct curl_sockaddr* address) {
  ProtocolHandle* h = static_cast<ProtocolHandle*>(user);
  if (!h->sentOpening) {
    h->sentOpening = 1;
    KitTransferStatus(h, KIT_STATUS_OPENING);
  }
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

static int OnPrereq(void* user, char*, char*, int, int) {
  ProtocolHandle* h = static_cast<ProtocolHandle*>(user);
  if (!h->sentOpening) {
    h->sentOpening = 1;
    KitTransferStatus(h, KIT_STATUS_OPENING);
  }
  if (!h->sentSending) {
    h->sentSending = 1;
    KitTransferStatus(h, KIT_STATUS_SENDING);
  }
  return CURL_PREREQFUNC_OK;
}

static size_t OnRead(char* buffer, size_t size, size_t count, void* user) {
  ProtocolHandle* h = static_cast<ProtocolHandle*>(user);
  if (!h->uploadTable || !h->uploadTable->read) return CURL_READFUNC_ABORT;
  int64_t r = h->uploadTable->read(h->uploadBody, buffer, static_cast<int64_t>(size * count));
  if (r < 0) return CURL_READFUNC_ABORT;
  return static_cast<size_t>(r);
}

static int OnSeek(void* user, curl_off_t offset, int origin) {
  ProtocolHandle* h = static_cast<ProtocolHandle*>(user);
  if (offset != 0 || origin != SEEK_SET || !h->uploadTable || !h->uploadTable->rewind)
    return CURL_SEEKFUNC_CANTSEEK;
  return h->uploadTable->rewind(h->uploadBody) == KIT_OK ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

// ---------------------------------------------------------------------------
// Open
// ---------------------------------------------------------------------------
static int32_t HasControlChars(const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++)
    if (*p < 0x20 || *p == 0x7F) return 1;
  return 0;
}

// A proxy host name or port from the options, accepted only when plain.
static int32_t PlainHost(const char* host) {
  if (!*host) return 0;
  for (const char* p = host; *p; p++)
    if (!isalnum(static_cast<unsigned char>(*p)) && *p != '.' && *p != '-' && *p != '_' && *p != ':' &&
        *p != '[' && *p != ']')
      return 0;
  return 1;
}
static const char* PlainPort(const char* port, const char* fallback) {
  if (!*port) return fallback;
  for (const char* p = port; *p; p++)
    if (!isdigit(static_cast<unsigned char>(*p))) return fallback;
  return strlen(port) <= 5 ? port : fallback;
}

static void ApplyProxy(ProtocolHandle* h, const TransportChain* chain) {
  const KitOptionStore* store = nullptr;
  const char* prefix = nullptr;
  switch (h->module) {
    case KIT_MOD_HTTP:
    case KIT_MOD_HTTPS:
      store = KitModuleOptions(KIT_MOD_HTTP);
      prefix = "http";
      break;
    case KIT_MOD_FTP:
      store = KitModuleOptions(KIT_MOD_FTP);
      prefix = "ftp";
      break;
    case KIT_MOD_GOPHER:
      store = KitModuleOptions(KIT_MOD_GOPHER);
      prefix = "gopher";
      break;
    default: break;
  }
  char key[64];
  const char* host = "";
  const char* port = "80";
  const char* overrides = "";
  if (store) {
    snprintf(key, sizeof key, "%s_proxy_host", prefix);
    host = KitOptionValue(store, key);
    snprintf(key, sizeof key, "%s_proxy_port", prefix);
    port = PlainPort(KitOptionValue(store, key), "80");
    snprintf(key, sizeof key, "%s_proxy_overrides", prefix);
    overrides = KitOptionValue(store, key);
  }
  char socks[300];
  KitSocksProxyUrl(socks, sizeof socks);
  int32_t viaSocks = KitChainUsesSocks(chain) && socks[0];
  if (PlainHost(host)) {
    char proxy[300];
    snprintf(proxy, sizeof proxy, "http://%s:%s", host, port);
    curl_easy_setopt(h->easy, CURLOPT_PROXY, proxy);
    // Only our overrides decide what bypasses the proxy, never the environment.
    curl_easy_setopt(h->easy, CURLOPT_NOPROXY, (*overrides && !HasControlChars(overrides)) ? overrides : "");
    if (viaSocks) curl_easy_setopt(h->easy, CURLOPT_PRE_PROXY, socks);
  } else if (viaSocks) {
    curl_easy_setopt(h->easy, CURLOPT_PROXY, socks);
  } else {
    // No proxy of ours: never one from the environment either.
    curl_easy_setopt(h->easy, CURLOPT_PROXY, "");
  }
}

static int32_t MethodAllowed(int32_t module, const char* m) {
  int get = strcmp(m, "GET") == 0, head = strcmp(m, "HEAD") == 0, put = strcmp(m, "PUT") == 0;
  int del = strcmp(m, "DELETE") == 0, opt = strcmp(m, "OPTIONS") == 0;
  switch (module) {
    case KIT_MOD_HTTP:
    case KIT_MOD_HTTPS: return get || head || put || del || opt;
    case KIT_MOD_FTP:
    case KIT_MOD_FILE: return get || head || put;
    case KIT_MOD_GOPHER: return get;
    case KIT_MOD_SMTP:
    case KIT_MOD_MAILTO: return put;
    default: return 0;
  }
}

// Recipient and server of a mail transfer, taken from the URL.
static int32_t MailTarget(ProtocolHandle* h, char* server, size_t serverSize) {
  const char* rest = h->url + strlen(kSchemes[h->module]) + 1;  // after "scheme:"
  while (*rest == '/') rest++;
  const char* recipient = rest;
  char rcpt[512];
  if (h->module == KIT_MOD_SMTP) {
    // smtp://host[:port]/recipient
    const char* slash = strchr(rest, '/');
    if (!slash || !slash[1]) return KIT_ERR_SETUP;
    size_t hostLen = static_cast<size_t>(slash - rest);
    if (hostLen == 0 || hostLen + 8 >= serverSize) return KIT_ERR_SETUP;
    snprintf(server, serverSize, "smtp://%.*s", static_cast<int>(hostLen), rest);
    recipient = slash + 1;
  } else {
    const KitOptionStore* s = KitModuleOptions(KIT_MOD_MAILTO);
    const char* host = KitOptionValue(s, "smtp_server");
    if (!PlainHost(host)) return KIT_ERR_SETUP;
    snprintf(server, serverSize, "smtp://%s:%s", host, PlainPort(KitOptionValue(s, "smtp_port"), "25"));
  }
  size_t len = strlen(recipient);
  if (len == 0 || len + 3 > sizeof rcpt || !strchr(recipient, '@')) return KIT_ERR_SETUP;
  for (const char* p = recipient; *p; p++)
    if (*p <= ' ' || *p == '<' || *p == '>' || *p == 0x7F) return KIT_ERR_SETUP;
  snprintf(rcpt, sizeof rcpt, "<%s>", recipient);
  h->recipients = curl_slist_append(nullptr, rcpt);
  return h->recipients ? KIT_OK : KIT_ERR_MEMORY;
}

// libcurl settings every transfer shares.
constexpr long kConnectTimeoutSeconds = 30;
constexpr long kMaxRedirects = 10;
// Large receive reads: fewer perform rounds per megabyte on fast links.
constexpr long kReceiveBufferBytes = 256 * 1024;

// The options every transfer takes: our callbacks, the error text, timeouts
// and buffer sizes.
static void SetCommonOptions(ProtocolHandle* h) {
  CURL* e = h->easy;
  curl_easy_setopt(e, CURLOPT_PRIVATE, h);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, h->errorText);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnWrite);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, h);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, h);
  curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, OnOpenSocket);
  curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, h);
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, OnPrereq);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, h);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(e, CURLOPT_FILETIME, 1L);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
}

// Where the transfer goes and by which protocols: a mail goes to its SMTP
// server with the recipient and sender of the URL and options, everything
// else to its URL. KIT_OK, or KIT_ERR_SETUP / KIT_ERR_MEMORY.
static int32_t SetTarget(ProtocolHandle* h) {
  CURL* e = h->easy;
  const char* protocols = kSchemes[h->module];
  char server[300];
  if (h->module == KIT_MOD_SMTP || h->module == KIT_MOD_MAILTO) {
    int32_t r = MailTarget(h, server, sizeof server);
    if (r != KIT_OK) return r;
    protocols = "smtp";
    curl_easy_setopt(e, CURLOPT_URL, server);
    curl_easy_setopt(e, CURLOPT_MAIL_RCPT, h->recipients);
    const char* from = KitOptionValue(KitModuleOptions(KIT_MOD_MAILTO), "mail_from");
    char fromText[300];
    snprintf(fromText, sizeof fromText, "<%s>",
             (*from && !HasControlChars(from) && !strpbrk(from, "<> ")) ? from : "netcask@localhost");
    curl_easy_setopt(e, CURLOPT_MAIL_FROM, fromText);
  } else {
    if (curl_easy_setopt(e, CURLOPT_URL, h->url) != CURLE_OK) return KIT_ERR_SETUP;
  }
  if (curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, protocols) != CURLE_OK) return KIT_ERR_SETUP;
  return KIT_OK;
}

// HTTP and HTTPS: redirects, and whether a POST stays one across them.
static void SetHttpOptions(ProtocolHandle* h) {
  CURL* e = h->easy;
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  const char* p2g = KitOptionValue(KitModuleOptions(KIT_MOD_HTTP), "http_post2get_redirect");
  curl_easy_setopt(e, CURLOPT_POSTREDIR,
                   strcasecmp(p2g, "FALSE") == 0 ? static_cast<long>(CURL_REDIR_POST_ALL) : 0L);
}

// HTTPS: the peer is verified, against the module's CA file or SSL_CERT_FILE.
static void SetHttpsOptions(ProtocolHandle* h) {
  CURL* e = h->easy;
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  const char* ca = KitOptionValue(KitModuleOptions(KIT_MOD_HTTPS), "https_ca_file");
  if (!*ca) {
    const char* env = getenv("SSL_CERT_FILE");
    ca = env ? env : "";
  }
  if (*ca) curl_easy_setopt(e, CURLOPT_CAINFO, ca);
}

// FTP: anonymous login unless the URL names a user; the password is the
// e-mail address.
static void SetFtpOptions(ProtocolHandle* h) {
  CURL* e = h->easy;
  char* user = nullptr;
  CURLU* u = curl_url();
  if (u && curl_url_set(u, CURLUPART_URL, h->url, 0) == CURLUE_OK) curl_url_get(u, CURLUPART_USER, &user, 0);
  if (!user) {
    curl_easy_setopt(e, CURLOPT_USERNAME, "anonymous");
    curl_easy_setopt(e, CURLOPT_PASSWORD, KitOptionValue(KitModuleOptions(KIT_MOD_FTP), "email_address"));
  }
  curl_free(user);
  curl_url_cleanup(u);
  curl_easy_setopt(e, CURLOPT_FTP_USE_EPSV, 1L);
  curl_easy_setopt(e, CURLOPT_FTP_CREATE_MISSING_DIRS, 0L);
}

// The method: HEAD without a body, PUT reading the upload body, DELETE and
// OPTIONS by name. KIT_OK, or KIT_ERR_MISSING for a PUT without a body.
static int32_t SetMethod(ProtocolHandle* h) {
  CURL* e = h->easy;
  const char* m = h->method;
  if (strcmp(m, "HEAD") == 0) {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (strcmp(m, "PUT") == 0) {
    if (!h->uploadTable || !h->uploadBody) return KIT_ERR_MISSING;
    curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(e, CURLOPT_READFUNCTION, OnRead);
    curl_easy_setopt(e, CURLOPT_READDATA, h);
    curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, OnSeek);
    curl_easy_setopt(e, CURLOPT_SEEKDATA, h);
    if (h->uploadTable->length) {
      int64_t len = h->uploadTable->length(h->uploadBody);
      if (len >= 0) curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(len));
    }
  } else if (strcmp(m, "DELETE") == 0 || strcmp(m, "OPTIONS") == 0) {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m);
  }
  return KIT_OK;
}

// HTTP credentials. Basic credentials go with the first request, as the
// host's header has them; when the server then challenges for Digest
// instead, the transfer is tried once more answering that challenge.
// libcurl sends neither to another host after a redirect.
static void SetHttpAuth(ProtocolHandle* h) {
  CURL* e = h->easy;
  int32_t basic = (h->authMask & static_cast<int32_t>(CURLAUTH_BASIC)) != 0;
  h->digestFallback = basic && (h->authMask & static_cast<int32_t>(CURLAUTH_DIGEST)) != 0;
  curl_easy_setopt(e, CURLOPT_HTTPAUTH, basic ? CURLAUTH_BASIC : CURLAUTH_DIGEST);
  curl_easy_setopt(e, CURLOPT_UNRESTRICTED_AUTH, 0L);
  curl_easy_setopt(e, CURLOPT_USERNAME, h->authUser);
  curl_easy_setopt(e, CURLOPT_PASSWORD, h->authPassword ? h->authPassword : "");
}

// The request's header lines onto the handle's list (HTTP), each appended
// through a temporary so a failed append leaves the list whole, freed with
// the handle. KIT_OK, or KIT_ERR_MEMORY.
static int32_t SetHeaderLines(ProtocolHandle* h, const HeaderList* work) {
  int32_t count = KitHeaderListCount(work);
  for (int32_t i = 0; i < count; i++) {
    const char* name = nullptr;
    const char* value = nullptr;
    KitHeaderListAt(work, i, &name, &value);
    // A header that would break the request line structure is dropped.
    if (!*name || HasControlChars(name) || HasControlChars(value) || strchr(name, ':')) continue;
    size_t len = strlen(name) + strlen(value) + 3;
    char* line = static_cast<char*>(malloc(len));
    if (!line) return KIT_ERR_MEMORY;
    snprintf(line, len, "%s: %s", name, value);
    curl_slist* next = curl_slist_append(h->requestHeaders, line);
    free(line);
    if (!next) return KIT_ERR_MEMORY;
    h->requestHeaders = next;
  }
  if (strcmp(h->method, "PUT") == 0) {
    curl_slist* next = curl_slist_append(h->requestHeaders, "Expect:");
    if (!next) return KIT_ERR_MEMORY;
    h->requestHeaders = next;
  }
  curl_easy_setopt(h->easy, CURLOPT_HTTPHEADER, h->requestHeaders);
  return KIT_OK;
}

// Filters adjust a working copy of the request headers and the handle; then
// the credentials and header lines go on the handle. KIT_OK, or
// KIT_ERR_MEMORY.
static int32_t SetHeaders(ProtocolHandle* h, RequestDescriptor* d) {
  HeaderList* work = d->headers ? KitHeaderListCopy(d->headers) : KitHeaderListCreate(nullptr, 0);
  if (!work) return KIT_ERR_MEMORY;
  for (int32_t i = 0; i < d->paramCount; i++) {
    const RequestParameter& p = d->params[i];
    if (p.identifier == IF_FILTER && p.table) {
      const FilterTable* f = static_cast<const FilterTable*>(p.table);
      if (f->prepare) f->prepare(p.context, work, h->easy);
    }
  }
  if (h->isHttp && h->authMask && h->authUser) SetHttpAuth(h);
  int32_t r = h->isHttp ? SetHeaderLines(h, work) : KIT_OK;
  KitHeaderListRelease(work);
  return r;
}

// Sets up the easy handle for the request: common options, target,
// protocol options, method, headers, then the transport chain and proxy.
// KIT_OK, or the failure (KIT_ERR_SETUP, KIT_ERR_MISSING, KIT_ERR_MEMORY);
// what was set up is freed with the handle.
static int32_t SetUp(ProtocolHandle* h, RequestDescriptor* d) {
  const char* scheme = kSchemes[h->module];
  size_t schemeLen = strlen(scheme);
  if (strncasecmp(h->url, scheme, schemeLen) != 0 || h->url[schemeLen] != ':') return KIT_ERR_SETUP;
  if (HasControlChars(h->url)) return KIT_ERR_SETUP;
  SetCommonOptions(h);
  int32_t r = SetTarget(h);
  if (r != KIT_OK) return r;
  if (h->isHttp) SetHttpOptions(h);
  if (h->module == KIT_MOD_HTTPS) SetHttpsOptions(h);
  if (h->module == KIT_MOD_FTP) SetFtpOptions(h);
  r = SetMethod(h);
  if (r != KIT_OK) return r;
  r = SetHeaders(h, d);
  if (r != KIT_OK) return r;
  if (KitChainApply(d->chain, h->easy) != KIT_OK) return KIT_ERR_SETUP;
  ApplyProxy(h, d->chain);
  return KIT_OK;
}

static int32_t CurlOpen(int32_t module, RequestDescriptor* d, ProtocolHandle** out) {
  if (!d) return KIT_ERR_MISSING;
  char* url = d->url;
  char* method = d->method;
  d->url = nullptr;
  d->method = nullptr;
  if (out) *out = nullptr;
  int32_t result = KIT_ERR_MISSING;
  ProtocolHandle* h = nullptr;
  if (!out || !url || !method || !*url) goto fail;
  result = KIT_ERR_GENERAL;
  if (!KitSched()->initialised || !MethodAllowed(module, method)) goto fail;
  result = KIT_ERR_MEMORY;
  h = static_cast<ProtocolHandle*>(calloc(1, sizeof(ProtocolHandle)));
  if (!h) goto fail;
  h->module = module;
  h->kind = KIT_XFER_CURL;
  h->url = url;
  h->method = method;
  url = method = nullptr;
  h->isHttp = module == KIT_MOD_HTTP || module == KIT_MOD_HTTPS;
  h->noBodyMethod = strcmp(h->method, "GET") != 0 && strcmp(h->method, "PUT") != 0;
  h->headOnly = strcmp(h->method, "HEAD") == 0;
  h->pool = KitModulePool(module);
  for (int32_t i = 0; i < d->paramCount && d->params; i++) {
    const RequestParameter& p = d->params[i];
    if (p.identifier == IF_REQUEST_CALLBACKS) {
      h->callbacks = static_cast<const RequestCallbackTable*>(p.table);
      h->request = p.context;
    } else if (p.identifier == IF_UPLOAD_BODY) {
      h->uploadTable = static_cast<const UploadBodyTable*>(p.table);
      h->uploadBody = p.context;
    }
  }
  result = KIT_ERR_MISSING;
  if (!h->callbacks) goto fail;
  result = KIT_ERR_MEMORY;
  h->easy = curl_easy_init();
  if (!h->easy) goto fail;
  result = SetUp(h, d);
  if (result != KIT_OK) goto fail;
  result = KitSchedulerAdd(h);
  if (result != KIT_OK) goto fail;
  *out = h;
  return KIT_OK;
fail:
  free(url);
  free(method);
  if (h) KitTransferFree(h);
  return result;
}

void KitTransferFree(ProtocolHandle* h) {
  if (!h) return;
  if (h->easy) curl_easy_cleanup(h->easy);
  curl_slist_free_all(h->requestHeaders);
  curl_slist_free_all(h->recipients);
  KitHeaderListRelease(h->responseHeaders);
  KitFingerFree(h);
  free(h->url);
  free(h->method);
  free(h->authUser);
  free(h->authPassword);
  free(h);
}

static int32_t BytesReceived(ProtocolHandle* h) {
  if (!KitFindHandle(h)) return KIT_ERR_MISSING;
  return Clamp32(h->received);
}
static int32_t ResponseCode(ProtocolHandle* h) {
  if (!KitFindHandle(h)) return KIT_ERR_MISSING;
  long code = 0;
  if (h->easy) curl_easy_getinfo(h->easy, CURLINFO_RESPONSE_CODE, &code);
  return static_cast<int32_t>(code);
}
static int32_t IsRunning(ProtocolHandle* h) {
  if (!KitFindHandle(h)) return KIT_ERR_MISSING;
  return h->running ? 1 : 0;
}

template <int32_t M>
static int32_t OpenFor(RequestDescriptor* d, int32_t /*mode*/, ProtocolHandle** out) {
  return CurlOpen(M, d, out);
}

#define KIT_PROTOCOL_TABLE(M) \
  { OpenFor<M>, BytesReceived, ResponseCode, IsRunning, KitTransferAbort, KitTransferRelease }
static const ProtocolTable kProtocolTables[] = {
    KIT_PROTOCOL_TABLE(KIT_MOD_HTTP),   KIT_PROTOCOL_TABLE(KIT_MOD_HTTPS),  KIT_PROTOCOL_TABLE(KIT_MOD_FTP),
    KIT_PROTOCOL_TABLE(KIT_MOD_GOPHER), KIT_PROTOCOL_TABLE(KIT_MOD_FINGER), KIT_PROTOCOL_TABLE(KIT_MOD_FILE),
    KIT_PROTOCOL_TABLE(KIT_MOD_SMTP),   KIT_PROTOCOL_TABLE(KIT_MOD_MAILTO),
};

const ProtocolTable* KitCurlProtocolTable(int32_t module) {
  if (module < 0 || module > KIT_MOD_MAILTO || module == KIT_MOD_FINGER) return nullptr;
  return &kProtocolTables[module];
}

// The shared entries for the finger module's table.
int32_t KitProtocolBytesReceived(ProtocolHandle* h) { return BytesReceived(h); }
int32_t KitProtocolIsRunning(ProtocolHandle* h) { return IsRunning(h); }
