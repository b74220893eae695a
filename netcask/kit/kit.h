// The web client kit: the protocol library "all" and the services around it
// (header lists, the buffer pool, the cooperative scheduler, the date reader,
// the transport chain, upload bodies). The download library's module host
// (netcask/dlm) talks to the kit only through what this file declares: it
// takes the library's entry table, describes and initialises the 13 modules,
// finds their tables by interface identifier and calls them by entry, and
// runs the scheduler one step at a time on its browser thread.
//
// Everything here is built on libcurl: one multi handle is the scheduler, an
// easy handle serves each transfer. All calls except KitSchedulerWake belong
// to one thread at a time (the browser thread, or a thread holding the lock
// it lets go in KitSchedulerWaitUnlocked). Results of table calls are 1 for
// success, KIT_ERR_MISSING for a missing argument, KIT_ERR_MEMORY for lack of
// memory, and the negative protocol codes below otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

// ---------------------------------------------------------------------------
// Results and protocol codes
// ---------------------------------------------------------------------------
constexpr int32_t KIT_OK = 1;
constexpr int32_t KIT_ERR_GENERAL = -1;  // unspecified failure, also "not supported"
constexpr int32_t KIT_ERR_MISSING = -2;  // a required argument is missing / refused
constexpr int32_t KIT_ERR_MEMORY = -3;   // out of memory

// Codes a protocol module ends a failed transfer with (onComplete status).
constexpr int32_t KIT_ERR_SETUP = -12;        // setting up the connection failed (bad URL, name not resolved)
constexpr int32_t KIT_ERR_CONNECT = -13;      // starting the connection failed (refused, TLS peer untrusted)
constexpr int32_t KIT_ERR_LOST = -14;         // the connection was lost or timed out
constexpr int32_t KIT_ERR_ABORTED = -15;      // the transfer was aborted by the host
constexpr int32_t KIT_ERR_HEADERS = -16;      // the host refused the response at its headers
constexpr int32_t KIT_ERR_STREAM = -17;       // opening, starting or writing the local stream failed
constexpr int32_t KIT_ERR_BAD_STATUS = -19;   // an HTTP status outside 1xx..5xx / unreadable reply
constexpr int32_t KIT_ERR_FTP_REPLY = -1200;  // an FTP reply other than the ones expected
// HTTP error statuses are reported negated: 401 -> -401, 404 -> -404, 407 -> -407.

// ---------------------------------------------------------------------------
// Module kinds and interface identifiers
// ---------------------------------------------------------------------------
constexpr int32_t MODULE_PROTOCOL = 1;
constexpr int32_t MODULE_TRANSPORT = 4;
constexpr int32_t MODULE_FILTER = 5;

constexpr int32_t IF_REQUEST_CALLBACKS = 0x2001;
constexpr int32_t IF_PROTOCOL = 0x2005;
constexpr int32_t IF_TRANSPORT = 0x2006;
constexpr int32_t IF_CONFIG = 0x200C;
constexpr int32_t IF_FILTER = 0x200D;
constexpr int32_t IF_TASK_SERVICE = 0x200F;
constexpr int32_t IF_UI_SERVICE = 0x2010;
constexpr int32_t IF_UPLOAD_BODY = 0x2015;

constexpr int32_t KIT_MODULE_COUNT = 13;
constexpr size_t KIT_LIBRARY_DESCRIPTION_SIZE = 788;
constexpr size_t KIT_MODULE_DESCRIPTOR_SIZE = 1064;

// Opaque kit objects.
struct HeaderList;      // an ordered list of (name, value) texts
struct BufferPool;      // a pool of equally sized data buffers
struct DataBuffer;      // one buffer of a pool, handed to writeStream
struct TransportChain;  // the stack of transport layers requests travel over
struct ProtocolHandle;  // a protocol module's handle for one request

// {identifier, table}: how a module lists its tables and how the host hands
// its services and per-request tables to the modules.
struct InterfacePair {
  int32_t identifier;
  const void* table;
};

// Filled by describeModule. Pointer fields are pointer-sized; the rest of
// the 1064 bytes holds version and build date texts.
struct ModuleDescriptor {
  int32_t initKind;        // selects the init context and the filter list
  int32_t lookupKind;      // used by the host's FindModule and shutdown order
  const void* selector;    // protocols/transports: const char* short name; filters: trigger record
  int32_t reserved;        // not read by the host
  int32_t interfaceCount;  // number of pairs in interfaces
  const InterfacePair* interfaces;
  char vendor[256];
  char displayName[256];
  char notice[256];
  char versionAndDate[KIT_MODULE_DESCRIPTOR_SIZE - 3 * 256 - 2 * sizeof(int32_t) - sizeof(void*) -
                      2 * sizeof(int32_t) - sizeof(void*)];
};
static_assert(sizeof(ModuleDescriptor) == KIT_MODULE_DESCRIPTOR_SIZE, "descriptor is 1064 bytes");

// Init context handed to protocol modules by initModule: {buffer pool, host module}.
struct ProtocolInitContext {
  BufferPool* pool;
  void* hostModule;
};

// The seven entries of a protocol library, in entry order.
struct LibraryEntryTable {
  int32_t (*describeLibrary)(void* description /*788 zeroed bytes*/, int32_t zero);  // 1
  int32_t (*countModules)();                                                         // 2
  int32_t (*describeModule)(int32_t index, ModuleDescriptor* descriptor);            // 3
  int32_t (*releaseModuleDescription)(int32_t index, ModuleDescriptor* descriptor);  // 4
  int32_t (*initModule)(int32_t index, void* initContext, const InterfacePair* services,
                        int32_t serviceCount);              // 5
  int32_t (*terminateModule)(int32_t index, int32_t zero);  // 6
  int32_t (*shutdownLibrary)();                             // 7
};

// The entry table of the protocol library "all".
const LibraryEntryTable* KitLibraryAll();

// ---------------------------------------------------------------------------
// Host services handed to initModule ({IF_TASK_SERVICE, ...}, {IF_UI_SERVICE, ...})
// ---------------------------------------------------------------------------
struct UiTask;
// A module's task table: the host calls entry 2 to start the task and entry 1
// with the end code when the task is ended.
struct UiTaskTable {
  int32_t (*end)(int32_t code);                                                               // 1
  int32_t (*start)(intptr_t a, intptr_t b, UiTask* task, intptr_t* handle, int32_t* status);  // 2
};
// The host's task record, fields in order; next links the host's task list.
struct UiTask {
  const UiTaskTable* table;
  int32_t flags;  // bit 0: exclusive
  int32_t state;  // 1 created, 2 running, 3 marked
  intptr_t a;
  intptr_t handle;  // filled by the task, initially -1
  intptr_t b;
  int32_t* status;
  intptr_t extra;
  UiTask* next;
};
struct TaskServiceTable {
  int32_t (*startTask)(intptr_t a, intptr_t b, const UiTaskTable* table, UiTask** task, int32_t* status,
                       int32_t flags);  // 1
  int32_t (*startTaskEx)(intptr_t a, intptr_t b, const UiTaskTable* table, UiTask** task, int32_t* status,
                         int32_t flags, intptr_t extra);                              // 2
  int32_t (*markTask)(intptr_t word, UiTask* task, int32_t* status, intptr_t word2);  // 3
  int32_t (*yield)();                                                                 // 4
  int32_t (*endTask)(int32_t code, UiTask* task);                                     // 5
};
struct PaletteInfo {
  void* palette;            // none unless the display has 8 bits per pixel
  int32_t windowIndex;      // 216
  int32_t windowTextIndex;  // 217
};
struct UiServiceTable {
  int32_t (*unsupported)(intptr_t, intptr_t);                        // 1
  int32_t (*getCursor)(int32_t kind, int32_t state, void** cursor);  // 2
  int32_t (*getPalette)(const PaletteInfo** info);                   // 3
};

// ---------------------------------------------------------------------------
// Header lists
// ---------------------------------------------------------------------------
struct HeaderPair {
  const char* name;
  const char* value;
};
// A new list holding copies of the pairs (count may be 0); none on lack of memory.
HeaderList* KitHeaderListCreate(const HeaderPair* pairs, int32_t count);
// A deep copy; none for a missing list or lack of memory.
HeaderList* KitHeaderListCopy(const HeaderList* list);
// Appends a copy of one header. 1, KIT_ERR_MISSING, KIT_ERR_MEMORY.
int32_t KitHeaderListAdd(HeaderList* list, const char* name, const char* value);
// Removes every header of that name (ignoring case); the number removed.
int32_t KitHeaderListRemove(HeaderList* list, const char* name);
void KitHeaderListRelease(HeaderList* list);
// The value of the first header whose name matches, ignoring case; none if absent.
const char* KitHeaderListFind(const HeaderList* list, const char* name);
int32_t KitHeaderListCount(const HeaderList* list);
// The n-th header (0-based); 1, or KIT_ERR_MISSING when out of range.
int32_t KitHeaderListAt(const HeaderList* list, int32_t n, const char** name, const char** value);

// ---------------------------------------------------------------------------
// Buffer pool
// ---------------------------------------------------------------------------
// A pool of count buffers of size bytes, allocated up front when preallocate
// is non-zero. Buffers taken beyond count are allocated on demand and freed
// when given back. None on lack of memory or a zero size.
BufferPool* KitBufferPoolCreate(int32_t count, int32_t size, int32_t preallocate);
// Frees the pool and every buffer it ever handed out, given back or not.
void KitBufferPoolDestroy(BufferPool* pool);
int32_t KitBufferPoolBufferSize(const BufferPool* pool);
// A buffer of the pool with length 0; none on lack of memory.
DataBuffer* KitBufferGet(BufferPool* pool);
// Gives a buffer back to its pool (a missing buffer is ignored).
void KitBufferRelease(DataBuffer* buffer);
int32_t KitBufferLength(const DataBuffer* buffer);
const char* KitBufferData(const DataBuffer* buffer);
// Capacity and a writable address, for the modules that fill buffers.
int32_t KitBufferCapacity(const DataBuffer* buffer);
char* KitBufferWritable(DataBuffer* buffer);
void KitBufferSetLength(DataBuffer* buffer, int32_t length);

// ---------------------------------------------------------------------------
// Cooperative scheduler
// ---------------------------------------------------------------------------
// Creates the multi handle. KIT_OK on success, KIT_ERR_MEMORY otherwise; a
// second call while initialised does nothing and returns KIT_OK.
int32_t KitSchedulerInit();
// One step: deferred completions, the finger connections' socket work, one
// non-blocking curl_multi_perform, and the callbacks these cause. Returns 1
// when there was anything to run, 0 when the kit is idle.
int32_t KitSchedulerStep();
// Sleeps until a socket of a running transfer is ready, KitSchedulerWake is
// called, or timeoutMs passes (curl_multi_poll). Returns at once when work is
// pending that needs no socket event.
void KitSchedulerWait(int32_t timeoutMs);
// KitSchedulerWait for a kit that several threads share under kitLock,
// which the caller holds: the lock is let go while it sleeps (in poll(2) on
// the sockets curl names, not inside curl), so another thread may take it
// and use the kit meanwhile, and is held again when it returns. Sockets
// numbered FD_SETSIZE and above are not watched (curl_multi_fdset): the
// wait then ends at its time-out.
void KitSchedulerWaitUnlocked(int32_t timeoutMs, std::mutex& kitLock);
// Wakes a KitSchedulerWait or KitSchedulerWaitUnlocked in progress (or the
// next one); callable from any thread while the scheduler is initialised.
void KitSchedulerWake();
// Wakes only a KitSchedulerWaitUnlocked (or the next one): enough for a
// thread that took the kit's lock from that wait.
void KitSchedulerWakeUnlocked();
// Number of transfers the scheduler currently runs (for tests and the host).
int32_t KitSchedulerActiveCount();
// The scheduler's invariants, which the tests check between steps: no step
// is running (the depth of nested steps is 0, never negative); the handle
// list ends; a handle with a report pending has stopped running; without
// initialisation there are no handles. 1 when they hold, 0 otherwise.
int32_t KitSchedulerCheck();
// Frees the multi handle (after the library has been shut down).
void KitSchedulerShutdown();

// ---------------------------------------------------------------------------
// Date reader
// ---------------------------------------------------------------------------
// Seconds since 1970 of an HTTP date text (RFC 1123, RFC 850, asctime forms);
// 0 when the text is missing or cannot be read.
int64_t KitParseHttpDate(const char* text);
// The same reader with the failure kept apart from the dates: 1 with the
// seconds since 1970 in *seconds (negative before 1970, past 2^31 after
// 2038), KIT_ERR_MISSING when the text is missing or cannot be read.
int32_t KitReadHttpDate(const char* text, int64_t* seconds);
// Writes the RFC 1123 form ("Sun, 06 Nov 1994 08:49:37 GMT") of a time into
// buffer (at least 30 bytes); 1, or KIT_ERR_MISSING.
int32_t KitFormatHttpDate(int64_t seconds, char* buffer, size_t size);

// ---------------------------------------------------------------------------
// Transport chain
// ---------------------------------------------------------------------------
// A transport layer (IF_TRANSPORT of "tcp" and "socks"). The host does not
// call these entries; the chain calls them when a layer is pushed or the
// chain destroyed, and protocol modules apply the chain to their transfers.
struct TransportTable {
  int32_t (*attach)(void* context, void** layerState);  // 1
  int32_t (*detach)(void* layerState);                  // 2
  // Sets up one curl easy handle (CURL*) to travel over this layer.
  int32_t (*configureTransfer)(void* layerState, void* curlEasy);  // 3
  // Opens a non-blocking TCP socket to host:port for modules that speak
  // over plain sockets; *fd is the socket, connecting. 1 or a protocol code.
  int32_t (*openSocket)(void* layerState, const char* host, int32_t port, int32_t* fd);  // 4
};
// An empty chain into *out. 1, KIT_ERR_MISSING or KIT_ERR_MEMORY.
int32_t KitChainCreate(TransportChain** out);
// Pushes a layer on top of the chain. 1, KIT_ERR_MISSING, KIT_ERR_MEMORY, or
// the layer's attach result.
int32_t KitChainPush(TransportChain* chain, const TransportTable* layer, void* context);
// Detaches the layers top first and frees the chain (a missing chain is ignored).
void KitChainDestroy(TransportChain* chain);
int32_t KitChainDepth(const TransportChain* chain);
// The n-th layer's table from the bottom (0 = first pushed); none if out of range.
const TransportTable* KitChainLayer(const TransportChain* chain, int32_t n);

// ---------------------------------------------------------------------------
// Request descriptor and parameters (handed to IF_PROTOCOL open)
// ---------------------------------------------------------------------------
struct RequestParameter {
  int32_t identifier;  // IF_REQUEST_CALLBACKS, IF_UPLOAD_BODY, IF_FILTER
  const void* table;
  void* context;
};
// url and method are malloc'd copies; the open call takes them over whatever
// its result. The header list, chain and parameters stay the host's; the
// module reads them during the open call only.
struct RequestDescriptor {
  char* url;
  char* method;
  HeaderList* headers;
  TransportChain* chain;
  RequestParameter* params;
  intptr_t reserved6;  // 0
  int32_t paramCount;
  intptr_t reserved8;  // 0
};

// IF_PROTOCOL, in entry order. The host calls open (1), abort (5), release (6).
struct ProtocolTable {
  // Starts a transfer; 1 when started (*handle set), else a protocol code.
  int32_t (*open)(RequestDescriptor* descriptor, int32_t mode, ProtocolHandle** handle);  // 1
  // The number of bytes received so far, or KIT_ERR_MISSING.
  int32_t (*bytesReceived)(ProtocolHandle* handle);  // 2
  // The response code so far (HTTP status, FTP reply), 0 when none.
  int32_t (*responseCode)(ProtocolHandle* handle);  // 3
  // 1 while the transfer runs, 0 after it has ended.
  int32_t (*isRunning)(ProtocolHandle* handle);  // 4
  // Aborts: the transfer ends with KIT_ERR_ABORTED, reported (closeStream,
  // onComplete) on the next scheduler step, never inside this call.
  int32_t (*abort)(ProtocolHandle* handle, int32_t* scratch);  // 5
  // Frees the handle; a transfer still running is stopped without callbacks
  // except closeStream of an open stream.
  int32_t (*release)(ProtocolHandle* handle);  // 6
};

// IF_CONFIG: set (1) and get (4) are what the host calls. Keys ignore case.
// The http, https, ftp and gopher modules' get also answers the key
// "last_failure", which cannot be set: why the most recent failed transfer
// of any module failed and its URL, "TEXT<TAB>URL" ("404 Not Found",
// "connection refused", "too many redirects", ...), "" before any.
struct ConfigTable {
  // Keeps a copy of value under a known key: 1; unknown key: KIT_ERR_MISSING.
  int32_t (*set)(const char* key, const char* value);  // 1
  int32_t (*count)();                                  // 2
  // The n-th key (0-based) into buffer; 1 or KIT_ERR_MISSING.
  int32_t (*keyAt)(int32_t n, char* buffer, int32_t size);  // 3
  // Value and NUL into buffer when they fit in size bytes, else an empty
  // string; an unknown key leaves the buffer untouched (KIT_ERR_MISSING).
  int32_t (*get)(const char* key, char* buffer, int32_t size);  // 4
};

// IF_FILTER: protocol modules call prepare for each filter parameter while
// they set up a transfer (the context is the filter's selector word).
struct FilterTable {
  // Adjusts the request headers and the curl easy handle (CURL*) of a transfer.
  int32_t (*prepare)(void* context, HeaderList* requestHeaders, void* curlEasy);  // 1
};

// ---------------------------------------------------------------------------
// Request callbacks and download sink (the host's tables, called by modules)
// ---------------------------------------------------------------------------
struct DownloadSinkTable;
struct RequestCounts {
  int32_t total;
  int32_t received;
};
// IF_REQUEST_CALLBACKS, in entry order. request is the parameter's context.
struct RequestCallbackTable {
  int32_t (*onHeaders)(void* request, intptr_t word, const HeaderList* headers, intptr_t word2,
                       const RequestCallbackTable** callbacks, const DownloadSinkTable** sink,
                       void** stream);                                             // 1
  int32_t (*onProgress)(void* request, const RequestCounts* counts);               // 2
  int32_t (*onStatus)(void* request, const char* text);                            // 3
  int32_t (*onComplete)(void* request, int32_t status);                            // 4
  int32_t (*onStreamOpened)(void* request, void* stream);                          // 5
  int32_t (*onStreamClosed)(void* request, void* stream, int32_t status);          // 6
  int32_t (*entry7)(intptr_t, intptr_t, intptr_t, intptr_t);                       // 7
  int32_t (*onRestart)(void* request, intptr_t word, intptr_t word2);              // 8
  int32_t (*getParentWindow)(intptr_t word, void** window);                        // 9
  int32_t (*entry10)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);  // 10
  int32_t (*entry11)(intptr_t, intptr_t, intptr_t, intptr_t);                      // 11
};
// The download sink named by onHeaders, in entry order.
struct DownloadSinkTable {
  int32_t (*openStream)(void* request, const RequestCallbackTable* callbacks, void** stream);  // 1
  // The kit passes the content length (or -1) as the first word, 0 for the rest.
  int32_t (*startStream)(void* stream, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);  // 2
  // The sink gives the buffer back to its pool whatever it returns; the kit
  // passes 0 for the words.
  int32_t (*writeStream)(void* stream, intptr_t word, DataBuffer* buffer, intptr_t word2);  // 3
  int32_t (*entry4)(intptr_t, intptr_t, intptr_t);                                          // 4
  int32_t (*closeStream)(void* stream, int32_t status, intptr_t* out);                      // 5
};

// What a protocol module does with a request, all inside scheduler steps
// (never inside open, abort or release):
//   onStatus "Resolving host name", "Opening connection to server",
//   "Sending request" as the transfer moves on;
//   onHeaders once, with the final response's headers (HTTP), or with
//   "Content-Length" and "Last-Modified" made from the size and time the
//   protocol learnt (FTP, file), and only for a usable reply (an HTTP status
//   of 300 or more ends the transfer with the negated status instead);
//   "Receiving requested file" once onHeaders has accepted them, so the
//   host knows the expected size by the time it sees that phase;
//   openStream and startStream on the sink onHeaders named; writeStream for
//   each pool buffer of body bytes, with onProgress after each batch;
//   "Finishing"; closeStream with the outcome (1 or the protocol code);
//   onComplete with the same outcome. A HEAD, DELETE or OPTIONS request
//   needs no stream: a refused openStream is not a failure for them. The
//   host may release the request from onComplete. onRestart is never
//   called: Basic credentials go with the first request, and a Digest
//   challenge is answered by the kit within the same transfer.

// Status texts the modules send through onStatus.
constexpr const char* KIT_STATUS_RESOLVING = "Resolving host name";
constexpr const char* KIT_STATUS_OPENING = "Opening connection to server";
constexpr const char* KIT_STATUS_SENDING = "Sending request";
constexpr const char* KIT_STATUS_RECEIVING = "Receiving requested file";
constexpr const char* KIT_STATUS_FINISHING = "Finishing";
constexpr const char* KIT_STATUS_FINISHED = "Finished";

// ---------------------------------------------------------------------------
// Upload bodies (IF_UPLOAD_BODY, the body of a PUT)
// ---------------------------------------------------------------------------
struct UploadBodyTable {
  int64_t (*length)(void* body);  // 1
  // Up to size bytes into buffer; the count read, 0 at the end, -1 on error.
  int64_t (*read)(void* body, char* buffer, int64_t size);  // 2
  int32_t (*rewind)(void* body);                            // 3
  int32_t (*entry4)(void* body);                            // 4
  int32_t (*entry5)(void* body);                            // 5
  int32_t (*entry6)(void* body);                            // 6
  int32_t (*entry7)(void* body);                            // 7
  int32_t (*entry8)(void* body);                            // 8
  int32_t (*release)(void* body);                           // 9
};
// Makes an upload body that reads the file at path. 1 with *body and *table
// set; KIT_ERR_MISSING for a missing argument or a file that cannot be
// opened; KIT_ERR_MEMORY.
int32_t KitUploadBodyFromFile(const char* path, void** body, const UploadBodyTable** table);
