// The test module host: library load by kind, module lookup, the transport
// chain, and recording request callbacks and download sink (see the header).
#include "kit_test_host.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

// Runs the kit inside a test process the way its host would. HostStart brings up the scheduler,
// buffer pool and modules, HostOpen picks a protocol module by URL scheme and hands it the
// callbacks, upload body, filters and transport chain, and HostRunUntilComplete steps the
// scheduler until OnComplete has fired. The module reports back through kCallbacks and kSink,
// which record into the caller's TestRequest, so that object must outlive the transfer. Lookups
// need a successful HostStart first, and descriptors must not be used after HostStop.
const TestServers& Servers() {
  // The lambda runs once, on the first call, so later changes to the environment or to servers.env
  // are not seen.
  static TestServers s = [] {
    TestServers t;
    // VX_SERVERS_DIR, else this tree's servers.env (which may name the
    // scratch dir of servers started from another tree), else the default.
    const char* dir = getenv("VX_SERVERS_DIR");
    // An empty variable counts as unset.
    t.dir = dir && *dir ? dir : std::string(VX_SOURCE_DIR) + "/build/servers";
    if (!(dir && *dir)) {
      std::ifstream env(t.dir + "/servers.env");
      std::string line;
      // The prefix is 15 characters long and must start the line, so "VX_SERVERS_DIR=/tmp/s" gives
      // "/tmp/s". If several lines match, the last one wins; if the file is missing, the loop
      // never runs and the default stays.
      while (std::getline(env, line))
        if (line.rfind("VX_SERVERS_DIR=", 0) == 0) t.dir = line.substr(15);
    }
    t.caFile = t.dir + "/tls/ca.pem";
    return t;
  }();
  return s;
}

// Makes a full TCP connection and closes it at once, so the server sees a client that sends
// nothing. Failure to create a socket also counts as no answer.
int PortAnswers(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// ----- services handed to initModule -----
static int32_t TaskStart(intptr_t, intptr_t, const UiTaskTable*, UiTask**, int32_t*, int32_t) {
  return KIT_ERR_GENERAL;
}
static int32_t TaskStartEx(intptr_t, intptr_t, const UiTaskTable*, UiTask**, int32_t*, int32_t, intptr_t) {
  return KIT_ERR_GENERAL;
}
static int32_t TaskMark(intptr_t, UiTask*, int32_t*, intptr_t) { return KIT_ERR_GENERAL; }
// The one task service that does work: a module that yields runs a scheduler step from inside its
// own call, so other pending work can advance.
static int32_t TaskYield() { return KitSchedulerStep(); }
static int32_t TaskEnd(int32_t, UiTask*) { return KIT_ERR_GENERAL; }
static const TaskServiceTable kTasks = {TaskStart, TaskStartEx, TaskMark, TaskYield, TaskEnd};
static int32_t UiUnsupported(intptr_t, intptr_t) { return -1; }
// Reports success with a null cursor, so callers get a defined value rather than an error.
static int32_t UiCursor(int32_t, int32_t, void** c) {
  *c = nullptr;
  return 1;
}
static int32_t UiPalette(const PaletteInfo** info) {
  // Static because the caller receives a pointer to it that must stay valid after the return.
  static const PaletteInfo p = {nullptr, 216, 217};
  *info = &p;
  return 1;
}
static const UiServiceTable kUi = {UiUnsupported, UiCursor, UiPalette};
// The initModule calls pass the length 2 by hand; change it there when adding a pair.
static const InterfacePair kServices[2] = {{IF_TASK_SERVICE, &kTasks}, {IF_UI_SERVICE, &kUi}};
static int gHostModule;  // stands in for the host module handle

// The scheduler's invariants after each operation the host makes; a broken
// one ends the program at once (the fuzz target links this file too).
static void CheckScheduler() {
  if (KitSchedulerCheck() == 1) return;
  std::fprintf(stderr, "kit scheduler invariant broken\n");
  std::abort();
}

int HostStart(TestHost* host) {
  if (KitSchedulerInit() != KIT_OK) return 0;
  host->pool = KitBufferPoolCreate(host->poolBuffers, 4096, 1);
  host->lib = KitLibraryAll();
  if (!host->pool || !host->lib) return 0;
  char description[KIT_LIBRARY_DESCRIPTION_SIZE] = {};
  if (host->lib->describeLibrary(description, 0) != KIT_OK) return 0;
  int32_t n = host->lib->countModules();
  // The descriptor, context and described arrays hold KIT_MODULE_COUNT entries, so any other count
  // is refused before the loop indexes them.
  if (n != KIT_MODULE_COUNT) return 0;
  for (int32_t i = 0; i < n; i++) {
    ModuleDescriptor* d = &host->descriptors[i];
    // A module that cannot be described keeps described[i] at 0, which makes lookup and HostStop
    // pass over it.
    if (host->lib->describeModule(i, d) != KIT_OK) continue;
    host->described[i] = 1;
    // The second argument of initModule depends on the kind: protocols get a context with the pool
    // and host handle, transports get null, filters get the host handle itself. The context sits
    // in the TestHost, so its address stays valid after this loop.
    if (d->initKind == MODULE_PROTOCOL) {
      host->contexts[i] = {host->pool, &gHostModule};
      host->lib->initModule(i, &host->contexts[i], kServices, 2);
    } else if (d->initKind == MODULE_TRANSPORT) {
      host->lib->initModule(i, nullptr, kServices, 2);
    } else if (d->initKind == MODULE_FILTER) {
      host->lib->initModule(i, &gHostModule, kServices, 2);
    }
  }
  // Set last, because HostStop does nothing while it is 0.
  host->started = 1;
  return 1;
}

void HostStop(TestHost* host) {
  // Makes a second stop, or a stop after a failed start, harmless to call.
  if (!host->started) return;
  // The chain was built from the transports' tables, so it goes before those modules are
  // terminated.
  KitChainDestroy(host->chain);
  host->chain = nullptr;
  // Pass 0 takes filters and protocols, pass 1 the transports, each from the highest index down.
  // With tcp at 8 and socks at 9 of 13 modules, the order is 12, 11, 10, 7 down to 0, then 9 and
  // 8.
  for (int pass = 0; pass < 2; pass++) {
    for (int32_t i = KIT_MODULE_COUNT - 1; i >= 0; i--) {
      if (!host->described[i]) continue;
      int transport = host->descriptors[i].lookupKind == MODULE_TRANSPORT;
      if (transport != pass) continue;
      host->lib->releaseModuleDescription(i, &host->descriptors[i]);
      host->lib->terminateModule(i, 0);
      host->described[i] = 0;
    }
  }
  host->lib->shutdownLibrary();
  // Protocol contexts point at the pool, so it is destroyed only after the modules have ended.
  KitBufferPoolDestroy(host->pool);
  host->pool = nullptr;
  KitSchedulerShutdown();
  CheckScheduler();
  host->started = 0;
}

const ModuleDescriptor* HostFindModule(const TestHost* host, int32_t kind, const char* name) {
  // Filters are turned away here because their selector is not a string, and the strcmp below
  // would misread it.
  if (kind != MODULE_PROTOCOL && kind != MODULE_TRANSPORT) return nullptr;
  for (int32_t i = KIT_MODULE_COUNT - 1; i >= 0; i--) {  // newest first
    const ModuleDescriptor* d = &host->descriptors[i];
    if (!host->described[i] || d->lookupKind != kind) continue;
    // The match is exact and case-sensitive.
    if (strcmp(static_cast<const char*>(d->selector), name) == 0) return d;
  }
  return nullptr;
}

const void* HostFindInterface(const ModuleDescriptor* d, int32_t identifier) {
  // Accepting null lets callers nest this around HostFindModule without checking for a missing
  // module in between.
  if (!d) return nullptr;
  for (int32_t i = 0; i < d->interfaceCount; i++)
    if (d->interfaces[i].identifier == identifier) return d->interfaces[i].table;
  return nullptr;
}

const ConfigTable* HostConfig(const TestHost* host, int32_t kind, const char* name) {
  return static_cast<const ConfigTable*>(HostFindInterface(HostFindModule(host, kind, name), IF_CONFIG));
}

int HostBuildChain(TestHost* host) {
  // The chain is built once per start. Setting "socks_server" after the first request has no
  // effect until HostStop has cleared the chain, so tests must set it before HostOpen.
  if (host->chain) return 1;
  const TransportTable* tcp = static_cast<const TransportTable*>(
      HostFindInterface(HostFindModule(host, MODULE_TRANSPORT, "tcp"), IF_TRANSPORT));
  const ModuleDescriptor* socksModule = HostFindModule(host, MODULE_TRANSPORT, "socks");
  const TransportTable* socks = nullptr;
  if (const ConfigTable* c = static_cast<const ConfigTable*>(HostFindInterface(socksModule, IF_CONFIG))) {
    // Zero-filled, so if get writes nothing the option reads as not set and socks is left out.
    char server[80] = {};
    c->get("socks_server", server, 80);
    if (server[0]) socks = static_cast<const TransportTable*>(HostFindInterface(socksModule, IF_TRANSPORT));
  }
  if (!tcp) return 0;
  if (KitChainCreate(&host->chain) != KIT_OK) return 0;
  // Static so that the address pushed with tcp stays valid after this function returns.
  static void* ownModule = &gHostModule;
  if (KitChainPush(host->chain, tcp, &ownModule) != KIT_OK) return 0;
  if (socks && KitChainPush(host->chain, socks, nullptr) != KIT_OK) return 0;
  return 1;
}

// ----- recording callbacks and sink -----
struct TestStream {
  TestRequest* req;
  const RequestCallbackTable* callbacks;
};

static const DownloadSinkTable* TestSink();

// Declared ahead because kCallbacks needs OnHeaders, while OnHeaders itself hands out kCallbacks.
static int32_t OnHeaders(void* request, intptr_t, const HeaderList* headers, intptr_t,
                         const RequestCallbackTable** callbacks, const DownloadSinkTable** sink,
                         void** stream);
static int32_t OnProgress(void* request, const RequestCounts* counts) {
  TestRequest* r = static_cast<TestRequest*>(request);
  r->progressCalls++;
  r->lastCounts = *counts;
  return 1;
}
static int32_t OnStatus(void* request, const char* text) {
  static_cast<TestRequest*>(request)->statuses.push_back(text);
  return 1;
}
static int32_t OnComplete(void* request, int32_t status) {
  TestRequest* r = static_cast<TestRequest*>(request);
  r->events.push_back("complete");
  // HostRunUntilComplete watches this counter to end its loop.
  r->completed++;
  r->completeStatus = status;
  // As the module host does: the request is released from its completion.
  if (r->table && r->handle && !r->released) {
    // The released flag keeps a repeated completion from releasing the handle twice.
    r->table->release(r->handle);
    r->released = 1;
  }
  return 1;
}
static int32_t OnStreamOpened(void*, void*) { return 1; }
static int32_t OnStreamClosed(void*, void*, int32_t) { return 1; }
static int32_t Entry7(intptr_t, intptr_t, intptr_t, intptr_t) { return 1; }
static int32_t OnRestart(void*, intptr_t, intptr_t) { return -1; }
static int32_t ParentWindow(intptr_t, void** w) {
  *w = nullptr;
  return 1;
}
static int32_t Entry10(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) { return -1; }
static int32_t Entry11(intptr_t, intptr_t, intptr_t, intptr_t) { return -1; }
// Entries are matched by position, so the order must follow the fields of RequestCallbackTable.
static const RequestCallbackTable kCallbacks = {OnHeaders,      OnProgress,     OnStatus, OnComplete,
                                                OnStreamOpened, OnStreamClosed, Entry7,   OnRestart,
                                                ParentWindow,   Entry10,        Entry11};

static int32_t OnHeaders(void* request, intptr_t, const HeaderList* headers, intptr_t,
                         const RequestCallbackTable** callbacks, const DownloadSinkTable** sink,
                         void** stream) {
  TestRequest* r = static_cast<TestRequest*>(request);
  r->events.push_back("headers");
  r->headersCalls++;
  if (const char* v = KitHeaderListFind(headers, "content-length")) r->contentLength = v;
  if (const char* v = KitHeaderListFind(headers, "LAST-MODIFIED")) r->lastModified = v;
  // Refusal comes after the headers are recorded but before the out parameters are set, so a test
  // can still inspect what arrived.
  if (r->refuseHeaders) return -1;
  *callbacks = &kCallbacks;
  *sink = TestSink();
  *stream = nullptr;
  return 1;
}

static int32_t OpenStream(void* request, const RequestCallbackTable* callbacks, void** stream) {
  TestRequest* r = static_cast<TestRequest*>(request);
  r->events.push_back("open");
  // Only the emptiness of localFile matters: no file is opened, and the bytes go to
  // TestRequest::body. A refused open still leaves an "open" event but does not raise
  // streamOpened.
  if (!callbacks || !callbacks->onStreamOpened || r->localFile.empty()) return -2;
  // Owned by the sink until CloseStream deletes it.
  TestStream* s = new TestStream{r, callbacks};
  *stream = s;
  r->streamOpened++;
  callbacks->onStreamOpened(request, s);
  return 1;
}
static int32_t StartStream(void* stream, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {
  static_cast<TestStream*>(stream)->req->events.push_back("start");
  return 1;
}
static int32_t WriteStream(void* stream, intptr_t, DataBuffer* buffer, intptr_t) {
  TestStream* s = static_cast<TestStream*>(stream);
  TestRequest* r = s->req;
  // Consecutive writes are folded into one event, so the event list does not depend on how the
  // data was split into buffers.
  if (r->events.empty() || r->events.back() != "write") r->events.push_back("write");
  // A buffer that would cross the limit is dropped whole. With failWriteAfter 10 and 8 bytes
  // stored, 2 more are accepted (10 > 10 is false), but 3 fail and the body stays at 8. A negative
  // limit turns the check off.
  int32_t n = KitBufferLength(buffer);
  // The sink takes the buffer whatever it returns, as the download library's does.
  if (r->failWriteAfter >= 0 && static_cast<int>(r->body.size()) + n > r->failWriteAfter) {
    KitBufferRelease(buffer);
    return -1;
  }
  // The bytes are copied out before the buffer is released.
  r->body.append(KitBufferData(buffer), static_cast<size_t>(n));
  KitBufferRelease(buffer);
  return 1;
}
static int32_t SinkEntry4(intptr_t, intptr_t, intptr_t) { return -1; }
static int32_t CloseStream(void* stream, int32_t status, intptr_t* out) {
  TestStream* s = static_cast<TestStream*>(stream);
  TestRequest* r = s->req;
  r->events.push_back("close");
  r->streamClosed++;
  r->closeStatus = status;
  // Called before the delete, since the callback still receives the stream pointer.
  s->callbacks->onStreamClosed(r, s, status);
  delete s;
  if (out) *out = 0;
  return 1;
}
static const DownloadSinkTable kSink = {OpenStream, StartStream, WriteStream, SinkEntry4, CloseStream};
static const DownloadSinkTable* TestSink() { return &kSink; }

int HostOpen(TestHost* host, const RequestSpec& spec, TestRequest* req) {
  std::string scheme = spec.url.substr(0, spec.url.find(':'));
  const ModuleDescriptor* module = HostFindModule(host, MODULE_PROTOCOL, scheme.c_str());
  const ProtocolTable* table = static_cast<const ProtocolTable*>(HostFindInterface(module, IF_PROTOCOL));
  if (!table) return req->openResult = KIT_ERR_GENERAL;
  // Stored before open because OnComplete needs the table to release the handle.
  req->table = table;
  HostBuildChain(host);
  HeaderPair defaults[2] = {{"User-Agent", "KorvexLink"}, {"Accept", "*/*"}};
  HeaderList* headers = KitHeaderListCreate(defaults, 2);
  for (const auto& h : spec.headers) KitHeaderListAdd(headers, h.first.c_str(), h.second.c_str());
  // Two entries are always used and each filter adds one, so the library's three filters make 5 of
  // the 12 slots.
  RequestParameter params[12] = {};
  int32_t count = 0;
  params[count++] = {IF_REQUEST_CALLBACKS, &kCallbacks, req};
  void* body = nullptr;
  const UploadBodyTable* bodyTable = nullptr;
  if (!spec.uploadFile.empty()) KitUploadBodyFromFile(spec.uploadFile.c_str(), &body, &bodyTable);
  // Passed even without an upload file; table and context are then both null.
  params[count++] = {IF_UPLOAD_BODY, bodyTable, body};
  if (req->withFilters) {
    for (int32_t i = KIT_MODULE_COUNT - 1; i >= 0; i--) {  // list order: newest first
      const ModuleDescriptor* d = &host->descriptors[i];
      if (host->described[i] && d->initKind == MODULE_FILTER)
        params[count++] = {IF_FILTER, HostFindInterface(d, IF_FILTER), const_cast<void*>(d->selector)};
    }
  }
  RequestDescriptor desc = {
      strdup(spec.url.c_str()), strdup(spec.method.c_str()), headers, host->chain, params, 0, count, 0};
  req->openResult = table->open(&desc, 3, &req->handle);
  KitHeaderListRelease(headers);
  // The body belongs to the request; tests release it once the transfer has ended.
  if (body) {
    // With an upload file the whole transfer runs inside HostOpen, under the default timeout. The
    // timeout given to HostFetch does not cover this part, and its own wait returns at once when
    // the request has completed here.
    if (req->openResult == KIT_OK) HostRunUntilComplete(host, req);
    bodyTable->release(body);
  }
  // An open that fails may still have handed out a handle, which has to be released here.
  if (req->openResult != KIT_OK && req->handle) {
    table->release(req->handle);
    req->released = 1;
  }
  CheckScheduler();
  return req->openResult;
}

int HostRunUntilComplete(TestHost*, TestRequest* req, int timeoutMs) {
  // A steady clock keeps changes of the system time from stretching or cutting the timeout. It is
  // tested only between steps, so the return can be late by one step and one wait.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!req->completed && std::chrono::steady_clock::now() < deadline) {
    int32_t ran = KitSchedulerStep();
    CheckScheduler();
    // When the step returns 0 the loop gives up at once instead of spinning until the deadline.
    if (!ran) break;
    if (!req->completed) KitSchedulerWait(50);
  }
  return req->completed ? 1 : 0;
}

int HostFetch(TestHost* host, const RequestSpec& spec, TestRequest* req, int timeoutMs) {
  // The 0 hides the reason; callers that need the error read req->openResult.
  if (HostOpen(host, spec, req) != KIT_OK) return 0;
  if (!HostRunUntilComplete(host, req, timeoutMs)) return 0;
  return req->completeStatus;
}

std::string ReadFileText(const std::string& path) {
  // Binary mode keeps line endings as stored. A file that cannot be opened yields an empty string.
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string MakeTempDir() {
  // A writable array, since mkdtemp replaces the X characters in place. The caller removes the
  // directory.
  char pattern[] = "/tmp/kit-test-XXXXXX";
  char* d = mkdtemp(pattern);
  return d ? std::string(d) : std::string();
}

std::string Base64(const std::string& text) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Written as i + 2 < size because size() - 2 would wrap around for texts shorter than two bytes.
  for (; i + 2 < text.size(); i += 3) {
    // The casts stop bytes of 0x80 and above from being sign-extended into the other bits. "Man"
    // becomes 0x4D616E, split into 19, 22, 5 and 46, which gives "TWFu".
    uint32_t v = (uint8_t(text[i]) << 16) | (uint8_t(text[i + 1]) << 8) | uint8_t(text[i + 2]);
    out += abc[v >> 18];
    out += abc[(v >> 12) & 63];
    out += abc[(v >> 6) & 63];
    out += abc[v & 63];
  }
  // One byte left makes two characters and two pads: "M" gives "TQ==". Two bytes left make three
  // and one pad: "Ma" gives "TWE=".
  if (i + 1 == text.size()) {
    uint32_t v = uint8_t(text[i]) << 16;
    out += abc[v >> 18];
    out += abc[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == text.size()) {
    uint32_t v = (uint8_t(text[i]) << 16) | (uint8_t(text[i + 1]) << 8);
    out += abc[v >> 18];
    out += abc[(v >> 12) & 63];
    out += abc[(v >> 6) & 63];
    out += '=';
  }
  return out;
}
