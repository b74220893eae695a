// Shared inner state of the web client kit: the scheduler record, the
// per-transfer record every protocol module fills, the option stores of the
// modules, and the functions the kit's files call on one another. Not for
// the host: it includes only kit.h.
#pragma once

#include "netcask/kit/kit.h"

#include <curl/curl.h>

// Module indices of the library "all", in describeModule order.
enum KitModuleIndex : int32_t {
  KIT_MOD_HTTP = 0,
  KIT_MOD_HTTPS,
  KIT_MOD_FTP,
  KIT_MOD_GOPHER,
  KIT_MOD_FINGER,
  KIT_MOD_FILE,
  KIT_MOD_SMTP,
  KIT_MOD_MAILTO,
  KIT_MOD_TCP,
  KIT_MOD_SOCKS,
  KIT_MOD_COOKIES,
  KIT_MOD_DIGEST,
  KIT_MOD_BASIC,
};

// ---------------------------------------------------------------------------
// Option stores (keys ignore case; values are copies)
// ---------------------------------------------------------------------------
struct KitOption {
  const char* key;
  const char* defaultValue;  // none: never set and no default
  char* value;               // set value, or none for the default
};
struct KitOptionStore {
  KitOption* options;
  int32_t count;
};
int32_t KitOptionSet(KitOptionStore* store, const char* key, const char* value);
int32_t KitOptionGet(const KitOptionStore* store, const char* key, char* buffer, int32_t size);
// The current value text ("" when none); never none for a known key.
const char* KitOptionValue(const KitOptionStore* store, const char* key);
void KitOptionsReset(KitOptionStore* store);  // back to defaults, copies freed

KitOptionStore* KitModuleOptions(int32_t module);  // none for modules without options
const ConfigTable* KitModuleConfigTable(int32_t module);

// ---------------------------------------------------------------------------
// Transfers
// ---------------------------------------------------------------------------
enum KitTransferKind : int32_t { KIT_XFER_CURL = 1, KIT_XFER_FINGER = 2 };

struct FingerState;

struct ProtocolHandle {
  int32_t module;  // KitModuleIndex
  int32_t kind;    // KitTransferKind
  CURL* easy;
  curl_slist* requestHeaders;
  curl_slist* recipients;
  char* url;
  char* method;
  const RequestCallbackTable* callbacks;
  void* request;
  const UploadBodyTable* uploadTable;
  void* uploadBody;
  BufferPool* pool;
  int32_t noBodyMethod;  // HEAD, DELETE, OPTIONS: no local stream needed
  int32_t headOnly;      // HEAD
  int32_t isHttp;
  int32_t authMask;  // CURLAUTH_* bits gathered by the filters
  char* authUser;
  char* authPassword;
  int32_t digestFallback;  // Basic first; a Digest challenge gets one more try
  int32_t digestTried;
  int32_t retryDigest;  // the transfer ended for the Digest try

  HeaderList* responseHeaders;  // the response being read (HTTP)
  int32_t headersDelivered;
  const DownloadSinkTable* sink;
  void* stream;
  int32_t streamOpen;

  int64_t received;
  int64_t drained;  // body bytes of a refused answer read and dropped
  int64_t total;
  int32_t responseCode;
  int32_t failCode;      // set by a callback to force the outcome; 0 none
  int32_t curlResult;    // curl's outcome of the transfer (CURLcode)
  char statusLine[128];  // the latest HTTP status line after the version: "404 Not Found"

  int32_t begun;  // the first step has sent "Resolving"
  int32_t sentOpening;
  int32_t sentSending;
  int32_t sentReceiving;
  int32_t headersArriving;  // a response's header lines have begun (HTTP)
  int32_t inMulti;
  int32_t running;        // 1 until the outcome is known
  int32_t pendingCode;    // outcome waiting to be reported (when !running)
  int32_t pendingReport;  // 1: report on the next delivery
  int32_t released;       // release called: free at the end of the step
  FingerState* finger;
  ProtocolHandle* next;  // the scheduler's list of handles
  char errorText[CURL_ERROR_SIZE];
};

// The scheduler's record (one, library-wide).
struct KitScheduler {
  int32_t initialised;
  CURLM* multi;
  ProtocolHandle* handles;
  int32_t depth;  // > 0 while a step runs callbacks
};
KitScheduler* KitSched();

// Adds a handle to the scheduler list (and its easy handle to the multi).
int32_t KitSchedulerAdd(ProtocolHandle* h);
// Marks a handle's outcome for reporting on the next step.
void KitTransferFinish(ProtocolHandle* h, int32_t code);
// Frees a handle now (not listed any more, nothing reported).
void KitTransferFree(ProtocolHandle* h);
// Reports a finished handle: headers if still due, "Finishing", closeStream, onComplete.
void KitTransferReport(ProtocolHandle* h);
// Called for each handle of a step before the perform.
void KitTransferBegin(ProtocolHandle* h);
int32_t KitMapCurlResult(const ProtocolHandle* h, CURLcode rc);
// Starts the Digest try of a transfer whose Basic try met a Digest
// challenge; 1 when it runs again, 0 when it could not be restarted.
int32_t KitTransferRetryDigest(ProtocolHandle* h);
// Body bytes arrived: headers due, stream opened, buffers written. 1 go on, 0 stop.
int32_t KitTransferDeliverBody(ProtocolHandle* h, const char* data, size_t n);
int32_t KitTransferDeliverHeaders(ProtocolHandle* h);
void KitTransferStatus(ProtocolHandle* h, const char* text);
void KitReleaseAllTransfers();
// Keeps a short text naming why a transfer failed, with its URL, as the
// "last_failure" value the protocol modules' configuration tables read out.
void KitRecordFailure(const ProtocolHandle* h, int32_t code);
// "TEXT\tURL" of the most recent failed transfer, "" before any.
const char* KitLastFailure();
BufferPool* KitModulePool(int32_t module);

// Protocol tables.
const ProtocolTable* KitCurlProtocolTable(int32_t module);
const ProtocolTable* KitFingerProtocolTable();
// Finger connections' work inside a step; fills poll descriptors for waits.
void KitFingerStep(ProtocolHandle* h);
int32_t KitFingerPollFd(const ProtocolHandle* h, short* events);
void KitFingerFree(ProtocolHandle* h);

// Transport tables, and the SOCKS proxy URL from the socks options ("" none).
const TransportTable* KitTcpTransportTable();
const TransportTable* KitSocksTransportTable();
void KitSocksProxyUrl(char* buffer, size_t size);
int32_t KitSocksServer(char* host, size_t size, int32_t* port);
int32_t KitTcpConnect(const char* host, int32_t port, int32_t* fd);

// Filters.
const FilterTable* KitCookieFilterTable();
const FilterTable* KitDigestFilterTable();
const FilterTable* KitBasicFilterTable();
int32_t KitCookiesInit();
int32_t KitCookiesTerminate();
void KitCookiesShutdown();
CURLSH* KitCookieShare();
// The jar file name ("" when the joined name is too long).
void KitCookieJarName(char* buffer, size_t size);

// Helpers.
char* KitCopyText(const char* text);
int32_t KitBase64Decode(const char* text, char* out, size_t outSize);
ProtocolHandle* KitFindHandle(ProtocolHandle* h);
int32_t KitTransferRelease(ProtocolHandle* h);
int32_t KitTransferAbort(ProtocolHandle* h, int32_t* scratch);
int32_t KitChainApply(const TransportChain* chain, CURL* easy);
int32_t KitChainUsesSocks(const TransportChain* chain);
int32_t KitChainOpenSocket(const TransportChain* chain, const char* host, int32_t port, int32_t* fd);
int32_t KitProtocolBytesReceived(ProtocolHandle* h);
int32_t KitProtocolIsRunning(ProtocolHandle* h);
