// The protocol library "all": its entry table (describe the library, count,
// describe, initialise and terminate the 13 modules, shut down) and the
// static description of each module: kind, selector, display name and the
// tables it offers.
#include "kit_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Trigger records of the filters: what their selector word points at.
struct KitFilterTrigger {
  const char* name;
  int32_t module;
};
// The module descriptors hand out the addresses of these trigger records, so they need static
// storage that outlives every descriptor.
static const KitFilterTrigger kCookieTrigger = {"Cookies", KIT_MOD_COOKIES};
static const KitFilterTrigger kDigestTrigger = {"Digest", KIT_MOD_DIGEST};
static const KitFilterTrigger kBasicTrigger = {"Basic", KIT_MOD_BASIC};

struct KitModuleInfo {
  int32_t kind;
  // A word such as "http" for protocols and transports, but the address of a KitFilterTrigger for
  // filters: a reader must check kind before casting it.
  const void* selector;
  const char* displayName;
  const char* notice;
};

// Rows are looked up by KitModuleIndex, so their order must match that enum. A new module needs
// its enum value, its row and KIT_MODULE_COUNT changed together.
static const KitModuleInfo kModules[KIT_MODULE_COUNT] = {
    {MODULE_PROTOCOL, "http", "HTTP", "HTTP/1.x over libcurl"},
    {MODULE_PROTOCOL, "https", "HTTPS", "HTTP over TLS, certificates verified"},
    {MODULE_PROTOCOL, "ftp", "FTP", "passive FTP, anonymous login"},
    {MODULE_PROTOCOL, "gopher", "Gopher", "Gopher over libcurl"},
    {MODULE_PROTOCOL, "finger", "Finger", "Finger over a plain TCP connection"},
    {MODULE_PROTOCOL, "file", "FILE", "local files"},
    {MODULE_PROTOCOL, "smtp", "SMTP", "mail submission over SMTP"},
    {MODULE_PROTOCOL, "mailto", "MAILTO", "mail to an address through the mail relay"},
    {MODULE_TRANSPORT, "tcp", "WinSock_TCP", "TCP sockets"},
    {MODULE_TRANSPORT, "socks", "SOCKS", "SOCKS5 proxy"},
    {MODULE_FILTER, &kCookieTrigger, "Cookies", "persistent cookies in the cookie jar"},
    {MODULE_FILTER, &kDigestTrigger, "Digest", "HTTP Digest authorisation"},
    {MODULE_FILTER, &kBasicTrigger, "Basic", "HTTP Basic authorisation"},
};

// Library-wide module state: initialised flags and the protocol modules' pools.
struct KitLibraryState {
  int32_t initialised[KIT_MODULE_COUNT];
  // Borrowed from the host at InitModule: these pointers are only dropped here, while ownPool is
  // also destroyed.
  BufferPool* pools[KIT_MODULE_COUNT];
  BufferPool* ownPool;  // used when a protocol module got no pool
  const InterfacePair* services;
  int32_t serviceCount;
};
static KitLibraryState gLibrary;

// Returns the pool that InitModule stored for the module; a module without one, or an index out of
// range, shares ownPool, which is made on first use. If creating it yields null, nothing is
// remembered and the next call tries again.
BufferPool* KitModulePool(int32_t module) {
  if (module >= 0 && module < KIT_MODULE_COUNT && gLibrary.pools[module]) return gLibrary.pools[module];
  if (!gLibrary.ownPool) gLibrary.ownPool = KitBufferPoolCreate(20, 4096, 1);
  return gLibrary.ownPool;
}

// Writes the module's main table first, then its configuration table if it has one, and returns
// how many pairs were written: 2 for FTP, 1 for Finger. The index is not checked here, and out
// needs room for two pairs.
static int32_t Interfaces(int32_t index, InterfacePair* out) {
  int32_t n = 0;
  switch (kModules[index].kind) {
    case MODULE_PROTOCOL:
      // Finger must be picked out because KitCurlProtocolTable returns null for it.
      out[n++] = {IF_PROTOCOL, index == KIT_MOD_FINGER
                                   ? static_cast<const void*>(KitFingerProtocolTable())
                                   : static_cast<const void*>(KitCurlProtocolTable(index))};
      break;
    case MODULE_TRANSPORT:
      // A transport row other than TCP gets the SOCKS table, so a third transport would need its
      // own branch.
      out[n++] = {IF_TRANSPORT, index == KIT_MOD_TCP ? static_cast<const void*>(KitTcpTransportTable())
                                                     : static_cast<const void*>(KitSocksTransportTable())};
      break;
    case MODULE_FILTER: {
      const FilterTable* t = index == KIT_MOD_COOKIES  ? KitCookieFilterTable()
                             : index == KIT_MOD_DIGEST ? KitDigestFilterTable()
                                                       : KitBasicFilterTable();
      out[n++] = {IF_FILTER, t};
      break;
    }
  }
  if (const ConfigTable* c = KitModuleConfigTable(index)) out[n++] = {IF_CONFIG, c};
  return n;
}

static int32_t DescribeLibrary(void* description, int32_t) {
  if (!description) return KIT_ERR_MISSING;
  // name[256], vendor[256], text[256], module count, then zeroes.
  char* d = static_cast<char*>(description);
  memset(d, 0, KIT_LIBRARY_DESCRIPTION_SIZE);
  snprintf(d, 256, "all");
  snprintf(d + 256, 256, "netcask");
  snprintf(d + 512, 256, "web client kit: %d protocol, transport and filter modules over libcurl",
           KIT_MODULE_COUNT);
  int32_t count = KIT_MODULE_COUNT;
  // The count follows three 256-byte texts, at 3 * 256 = 768. Copying it bytewise puts no
  // alignment demand on the caller's buffer.
  memcpy(d + 768, &count, sizeof count);
  return KIT_OK;
}

static int32_t CountModules() { return KIT_MODULE_COUNT; }

static int32_t DescribeModule(int32_t index, ModuleDescriptor* d) {
  if (!d) return KIT_ERR_MISSING;
  if (index < 0 || index >= KIT_MODULE_COUNT) return KIT_ERR_MISSING;
  InterfacePair pairs[4];
  int32_t n = Interfaces(index, pairs);
  // The local pairs end with this call, so the descriptor gets a heap copy, which
  // ReleaseModuleDescription frees. Allocating before d is touched leaves the descriptor unchanged
  // when memory runs out.
  InterfacePair* copy = static_cast<InterfacePair*>(malloc(sizeof(InterfacePair) * static_cast<size_t>(n)));
  if (!copy) return KIT_ERR_MEMORY;
  memcpy(copy, pairs, sizeof(InterfacePair) * static_cast<size_t>(n));
  // This overwrites an earlier interfaces pointer without freeing it, so a filled descriptor must
  // be released before it is used again.
  memset(d, 0, sizeof *d);
  d->initKind = kModules[index].kind;
  d->lookupKind = kModules[index].kind;
  d->selector = kModules[index].selector;
  d->interfaceCount = n;
  d->interfaces = copy;
  snprintf(d->vendor, sizeof d->vendor, "netcask");
  snprintf(d->displayName, sizeof d->displayName, "%s", kModules[index].displayName);
  snprintf(d->notice, sizeof d->notice, "%s", kModules[index].notice);
  snprintf(d->versionAndDate, sizeof d->versionAndDate, "1.0 %s", curl_version());
  return KIT_OK;
}

// Frees only the interface array; the descriptor itself stays the caller's. Clearing the pointer
// makes a second release harmless, as free accepts null.
static int32_t ReleaseModuleDescription(int32_t /*index*/, ModuleDescriptor* d) {
  if (!d) return KIT_ERR_MISSING;
  free(const_cast<InterfacePair*>(d->interfaces));
  d->interfaces = nullptr;
  d->interfaceCount = 0;
  return KIT_OK;
}

// Puts the module's options back to their defaults, notes its pool and sets the initialised flag
// last. Options the host wants must therefore be set after this call, and initialising again
// discards them.
static int32_t InitModule(int32_t index, void* context, const InterfacePair* services, int32_t count) {
  if (index < 0 || index >= KIT_MODULE_COUNT) return KIT_ERR_MISSING;
  gLibrary.services = services;
  gLibrary.serviceCount = count;
  KitOptionsReset(KitModuleOptions(index));
  if (kModules[index].kind == MODULE_PROTOCOL) {
    const ProtocolInitContext* c = static_cast<const ProtocolInitContext*>(context);
    // Without a context or a pool, KitModulePool falls back to the shared pool.
    gLibrary.pools[index] = c ? c->pool : nullptr;
  }
  // This runs after the option reset, which would otherwise wipe any option value it stores. On
  // failure the flag is not set here.
  if (index == KIT_MOD_COOKIES) {
    int32_t r = KitCookiesInit();
    if (r != KIT_OK) return r;
  }
  gLibrary.initialised[index] = 1;
  return KIT_OK;
}

static int32_t TerminateModule(int32_t index, int32_t) {
  if (index < 0 || index >= KIT_MODULE_COUNT) return KIT_ERR_MISSING;
  // Terminating a module that is not initialised succeeds and does nothing, so KitCookiesTerminate
  // is not run for a jar that never came up.
  if (!gLibrary.initialised[index]) return KIT_OK;
  if (index == KIT_MOD_COOKIES) KitCookiesTerminate();
  gLibrary.initialised[index] = 0;
  gLibrary.pools[index] = nullptr;
  return KIT_OK;
}

static int32_t ShutdownLibrary() {
  // Transfers go first: each handle keeps a pointer to its pool, and open streams are still closed
  // as aborted here, so the pool must outlive them.
  KitReleaseAllTransfers();
  KitCookiesShutdown();
  for (int32_t i = 0; i < KIT_MODULE_COUNT; i++) {
    KitOptionsReset(KitModuleOptions(i));
    gLibrary.initialised[i] = 0;
    gLibrary.pools[i] = nullptr;
  }
  KitBufferPoolDestroy(gLibrary.ownPool);
  gLibrary.ownPool = nullptr;
  return KIT_OK;
}

static const LibraryEntryTable kLibraryAll = {
    DescribeLibrary, CountModules,    DescribeModule,  ReleaseModuleDescription,
    InitModule,      TerminateModule, ShutdownLibrary,
};

const LibraryEntryTable* KitLibraryAll() { return &kLibraryAll; }
