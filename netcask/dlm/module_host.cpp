// Module registry, library loading, lookup, the transport chain and shutdown.
#include "netcask/dlm/module_host.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

#include "netcask/dlm/netcask.h"

// Keeps all host state in this one global, which the functions below read and change without
// taking a lock. StartModuleHost must succeed first, since it sets up the services, pool and
// scheduler that LoadProtocolLibrary hands on or checks for. Loading turns the library's modules
// into a linked list of nodes, and the lookups walk that list to reach descriptors and their
// interface tables. GetTransportChain builds on those lookups and caches its result.
// ShutdownModuleHost undoes it all and clears the started flag, so the host can be started again.
ModuleHost gModuleHost;

namespace {

constexpr int32_t kPoolBuffers = 20;
constexpr int32_t kPoolBufferSize = 4096;

int32_t gShutdownKinds[64];
int32_t gShutdownCount = 0;

// The handle of a library already loaded in the process, or none; the
// counterpart of asking for a module handle by name.
void* LoadedModule(const char* soname) {
  void* h = dlopen(soname, RTLD_LAZY | RTLD_NOLOAD);
  if (h) dlclose(h);  // only the identity is kept, not a reference
  return h;
}

// Ends one module but leaves its node and descriptor allocated, because ShutdownModuleHost is
// still walking the list. The context is freed only after terminateModule, as the module was given
// it at initialisation.
void EndModule(ModuleNode* node) {
  const LibraryEntryTable* e = node->library->entries;
  e->releaseModuleDescription(node->index, node->descriptor);
  e->terminateModule(node->index, 0);
  std::free(node->context);
  node->context = nullptr;
  if (gShutdownCount < 64) gShutdownKinds[gShutdownCount++] = node->descriptor->lookupKind;
}

}  // namespace

// A second start without a shutdown between is refused. When the scheduler fails, the pool is
// destroyed and nulled, so LoadProtocolLibrary refuses to run and a later start can try again.
int32_t StartModuleHost() {
  ModuleHost& h = gModuleHost;
  if (h.started) return WEBDLM_ERROR;
  h.serviceCount = 2;
  h.services[0] = InterfacePair{IF_TASK_SERVICE, &kTaskService};
  h.services[1] = InterfacePair{IF_UI_SERVICE, &kUiService};
  h.pool = KitBufferPoolCreate(kPoolBuffers, kPoolBufferSize, 1);
  if (h.pool == nullptr) return WEBDLM_ERROR;
  if (KitSchedulerInit() != KIT_OK) {
    KitBufferPoolDestroy(h.pool);
    h.pool = nullptr;
    return WEBDLM_ERROR;
  }
  h.started = true;
  return WEBDLM_OK;
}

int32_t LoadProtocolLibrary(const char* name) {
  ModuleHost& h = gModuleHost;
  if (name == nullptr || h.serviceCount <= 0 || h.pool == nullptr) return WEBDLM_ERROR;
  if (std::strcmp(name, "all") != 0) return WEBDLM_ERROR;
  LibraryRecord* lib = static_cast<LibraryRecord*>(std::calloc(1, sizeof(LibraryRecord)));
  if (lib == nullptr) return WEBDLM_ERROR;
  std::strncpy(lib->name, name, sizeof lib->name - 1);
  lib->entries = KitLibraryAll();
  lib->hostModule = LoadedModule("libkvhost.so");
  if (lib->entries == nullptr) {
    std::free(lib);
    return WEBDLM_ERROR;
  }
  char description[KIT_LIBRARY_DESCRIPTION_SIZE];
  std::memset(description, 0, sizeof description);
  if (lib->entries->describeLibrary(description, 0) != 1) {
    std::free(lib);
    return WEBDLM_ERROR;
  }
  int32_t n = lib->entries->countModules();
  // The library has described itself by now, so this exit calls shutdownLibrary, which the earlier
  // ones do not.
  if (n < 1) {
    lib->entries->shutdownLibrary();
    std::free(lib);
    return WEBDLM_ERROR;
  }
  lib->moduleCount = n;
  // Linked before its modules start, so shutdown reaches the library even if none of them can be
  // registered.
  lib->next = h.libraries;
  h.libraries = lib;

  bool lastRegistered = false;
  // A module that cannot be described or registered is skipped and the rest still load. The flag
  // is reset on each pass, so the result speaks for the last module only: with n = 3, a failure at
  // i = 1 still gives WEBDLM_OK if i = 2 registers.
  for (int32_t i = 0; i < n; i++) {
    lastRegistered = false;
    ModuleDescriptor* d = static_cast<ModuleDescriptor*>(std::calloc(1, sizeof(ModuleDescriptor)));
    if (d == nullptr) continue;
    if (lib->entries->describeModule(i, d) != 1) {
      std::free(d);
      continue;
    }
    // Set only when a protocol module accepts its context; the node then owns it and EndModule
    // frees it.
    ProtocolInitContext* kept = nullptr;
    switch (d->initKind) {
      case MODULE_PROTOCOL: {
        auto* ctx = static_cast<ProtocolInitContext*>(std::calloc(1, sizeof(ProtocolInitContext)));
        if (ctx) {
          ctx->pool = h.pool;
          ctx->hostModule = lib->hostModule;
          if (lib->entries->initModule(i, ctx, h.services, h.serviceCount) == 1)
            kept = ctx;
          else
            std::free(ctx);
        }
        break;
      }
      case MODULE_TRANSPORT: lib->entries->initModule(i, nullptr, h.services, h.serviceCount); break;
      case MODULE_FILTER: lib->entries->initModule(i, lib->hostModule, h.services, h.serviceCount); break;
      default: break;
    }
    ModuleNode* node = static_cast<ModuleNode*>(std::calloc(1, sizeof(ModuleNode)));
    if (node == nullptr) {
      // Cannot register: end what was started for it.
      lib->entries->releaseModuleDescription(i, d);
      lib->entries->terminateModule(i, 0);
      std::free(kept);
      std::free(d);
      continue;
    }
    node->index = i;
    node->descriptor = d;
    node->library = lib;
    node->context = kept;
    node->next = h.modules;
    h.modules = node;
    lastRegistered = true;
  }
  return lastRegistered ? WEBDLM_OK : WEBDLM_ERROR;
}

// Matches on lookupKind, while CountModules and NthModule go by initKind. Nodes are added at the
// head, so of two modules with the same selector the later registered one is found.
const ModuleDescriptor* FindModule(int32_t kind, const char* name) {
  if (name == nullptr || (kind != MODULE_PROTOCOL && kind != MODULE_TRANSPORT)) return nullptr;
  for (ModuleNode* n = gModuleHost.modules; n; n = n->next) {
    const ModuleDescriptor* d = n->descriptor;
    if (d->lookupKind == kind && d->selector != nullptr &&
        std::strcmp(static_cast<const char*>(d->selector), name) == 0)
      return d;
  }
  return nullptr;
}

// Accepts a null descriptor, so a failed FindModule can be passed straight in.
const void* FindInterface(const ModuleDescriptor* d, int32_t identifier) {
  if (d == nullptr || d->interfaces == nullptr) return nullptr;
  for (int32_t i = 0; i < d->interfaceCount; i++)
    if (d->interfaces[i].identifier == identifier) return d->interfaces[i].table;
  return nullptr;
}

int32_t CountModules(int32_t kind) {
  int32_t count = 0;
  for (ModuleNode* n = gModuleHost.modules; n; n = n->next)
    if (n->descriptor->initKind == kind) count++;
  return count;
}

// Counts from 1 in list order, newest first: of three filters registered in turn, which = 1 gives
// the third. Zero, a negative number or one past the end gives nullptr.
const ModuleDescriptor* NthModule(int32_t kind, int32_t which) {
  int32_t count = 0;
  for (ModuleNode* n = gModuleHost.modules; n; n = n->next)
    if (n->descriptor->initKind == kind && ++count == which) return n->descriptor;
  return nullptr;
}

// Returns 1 on success, otherwise a code other than 1 with *out null. The socks_server option is
// read only while no chain exists, so a later change has no effect until shutdown drops the chain.
int32_t GetTransportChain(TransportChain** out) {
  ModuleHost& h = gModuleHost;
  if (h.chain) {
    if (out) *out = h.chain;
    return 1;
  }
  if (out) *out = nullptr;
  const TransportTable* tcp =
      static_cast<const TransportTable*>(FindInterface(FindModule(MODULE_TRANSPORT, "tcp"), IF_TRANSPORT));
  const TransportTable* socks = nullptr;
  const ModuleDescriptor* socksModule = FindModule(MODULE_TRANSPORT, "socks");
  const ConfigTable* socksConfig = static_cast<const ConfigTable*>(FindInterface(socksModule, IF_CONFIG));
  if (socksConfig) {
    char server[80];
    // Emptied first, so a get that writes nothing counts as no server; its result is not checked.
    server[0] = '\0';
    socksConfig->get("socks_server", server, sizeof server);
    server[sizeof server - 1] = '\0';
    if (server[0] != '\0')
      socks = static_cast<const TransportTable*>(FindInterface(socksModule, IF_TRANSPORT));
  }
  if (tcp == nullptr) return -1;
  TransportChain* chain = nullptr;
  if (KitChainCreate(&chain) != 1 || chain == nullptr) return KIT_ERR_MEMORY;
  if (!h.ownModuleLooked) {
    h.ownModule = LoadedModule("libnetcask.so");
    h.ownModuleLooked = true;
  }
  // tcp goes in first and is required; socks is added after it only when a server is set. The
  // chain is cached once every push has returned 1, so a failed build is tried afresh on the next
  // call.
  int32_t r = KitChainPush(chain, tcp, &h.ownModule);
  if (r == 1 && socks) r = KitChainPush(chain, socks, nullptr);
  if (r != 1) {
    KitChainDestroy(chain);
    return r;
  }
  h.chain = chain;
  if (out) *out = chain;
  return 1;
}

// The order matters: the chain goes first because it was built from transport tables, and nodes
// are freed only after both passes, which need their descriptors and libraries. Libraries follow
// their modules, then the scheduler and the pool that protocol contexts pointed to.
int32_t ShutdownModuleHost() {
  ModuleHost& h = gModuleHost;
  gShutdownCount = 0;
  if (h.chain) {
    KitChainDestroy(h.chain);
    h.chain = nullptr;
  }
  for (ModuleNode* n = h.modules; n; n = n->next)
    if (n->descriptor->lookupKind != MODULE_TRANSPORT) EndModule(n);
  for (ModuleNode* n = h.modules; n; n = n->next)
    if (n->descriptor->lookupKind == MODULE_TRANSPORT) EndModule(n);
  while (h.modules) {
    ModuleNode* next = h.modules->next;
    std::free(h.modules->descriptor);
    std::free(h.modules);
    h.modules = next;
  }
  while (h.libraries) {
    LibraryRecord* next = h.libraries->next;
    h.libraries->entries->shutdownLibrary();
    std::free(h.libraries);
    h.libraries = next;
  }
  if (h.started) KitSchedulerShutdown();
  if (h.pool) KitBufferPoolDestroy(h.pool);
  h.pool = nullptr;
  h.serviceCount = 0;
  h.started = false;
  return WEBDLM_OK;
}

// Copies at most capacity kinds but returns the full recorded count, which can be larger: with 5
// recorded and capacity 3, three are written and 5 is returned. Recording stops at 64.
int32_t ShutdownOrder(int32_t* kinds, int32_t capacity) {
  int32_t n = gShutdownCount < capacity ? gShutdownCount : capacity;
  for (int32_t i = 0; i < n; i++) kinds[i] = gShutdownKinds[i];
  return gShutdownCount;
}
