// The transport chain and the two transport modules: "tcp" (plain TCP
// sockets, the bottom layer of every chain) and "socks" (a SOCKS5 proxy
// named by its "socks_server" option). curl transfers take the chain as
// options of their easy handle; the finger module opens its sockets through
// the chain's bottom layer.
#include "kit_internal.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

constexpr int32_t kMaxLayers = 8;

struct ChainLayer {
  const TransportTable* table;
  void* state;
};

struct TransportChain {
  ChainLayer layers[kMaxLayers];
  int32_t depth;
};

int32_t KitChainCreate(TransportChain** out) {
  if (!out) return KIT_ERR_MISSING;
  *out = static_cast<TransportChain*>(calloc(1, sizeof(TransportChain)));
  return *out ? KIT_OK : KIT_ERR_MEMORY;
}

int32_t KitChainPush(TransportChain* chain, const TransportTable* layer, void* context) {
  if (!chain || !layer) return KIT_ERR_MISSING;
  if (chain->depth >= kMaxLayers) return KIT_ERR_MEMORY;
  void* state = nullptr;
  if (layer->attach) {
    int32_t r = layer->attach(context, &state);
    if (r != KIT_OK) return r;
  }
  chain->layers[chain->depth++] = {layer, state};
  return KIT_OK;
}

void KitChainDestroy(TransportChain* chain) {
  if (!chain) return;
  for (int32_t i = chain->depth - 1; i >= 0; i--)
    if (chain->layers[i].table->detach) chain->layers[i].table->detach(chain->layers[i].state);
  free(chain);
}

int32_t KitChainDepth(const TransportChain* chain) { return chain ? chain->depth : 0; }

const TransportTable* KitChainLayer(const TransportChain* chain, int32_t n) {
  if (!chain || n < 0 || n >= chain->depth) return nullptr;
  return chain->layers[n].table;
}

int32_t KitChainApply(const TransportChain* chain, CURL* easy) {
  if (!chain) return KIT_OK;  // no chain: curl's own sockets
  for (int32_t i = 0; i < chain->depth; i++) {
    const ChainLayer& l = chain->layers[i];
    if (l.table->configureTransfer) {
      int32_t r = l.table->configureTransfer(l.state, easy);
      if (r != KIT_OK) return r;
    }
  }
  return KIT_OK;
}

int32_t KitChainUsesSocks(const TransportChain* chain) {
  if (!chain) return 0;
  for (int32_t i = 0; i < chain->depth; i++)
    if (chain->layers[i].table == KitSocksTransportTable()) return 1;
  return 0;
}

int32_t KitChainOpenSocket(const TransportChain* chain, const char* host, int32_t port, int32_t* fd) {
  // The bottom layer (tcp) connects; without a chain, plain TCP.
  if (chain && chain->depth > 0 && chain->layers[0].table->openSocket)
    return chain->layers[0].table->openSocket(chain->layers[0].state, host, port, fd);
  return KitTcpConnect(host, port, fd);
}

// Starts a non-blocking connect to host:port (the first address that takes).
int32_t KitTcpConnect(const char* host, int32_t port, int32_t* fd) {
  if (!host || !*host || !fd || port <= 0 || port > 65535) return KIT_ERR_MISSING;
  *fd = -1;
  char service[8];
  snprintf(service, sizeof service, "%d", port);
  struct addrinfo hints {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* list = nullptr;
  if (getaddrinfo(host, service, &hints, &list) != 0 || !list) return KIT_ERR_SETUP;
  int32_t result = KIT_ERR_CONNECT;
  for (struct addrinfo* a = list; a; a = a->ai_next) {
    int s = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (s < 0) continue;
    if (connect(s, a->ai_addr, a->ai_addrlen) == 0 || errno == EINPROGRESS) {
      *fd = s;
      result = KIT_OK;
      break;
    }
    close(s);
  }
  freeaddrinfo(list);
  return result;
}

// ----- tcp -----
static int32_t TcpAttach(void* context, void** state) {
  *state = context;
  return KIT_OK;
}
static int32_t TcpDetach(void*) { return KIT_OK; }
static int32_t TcpConfigure(void*, void* easy) {
  curl_easy_setopt(static_cast<CURL*>(easy), CURLOPT_TCP_NODELAY, 1L);
  return KIT_OK;
}
static int32_t TcpOpenSocket(void*, const char* host, int32_t port, int32_t* fd) {
  return KitTcpConnect(host, port, fd);
}
static const TransportTable kTcp = {TcpAttach, TcpDetach, TcpConfigure, TcpOpenSocket};
const TransportTable* KitTcpTransportTable() { return &kTcp; }

// ----- socks -----
// The proxy itself is set on each transfer from the options (see the curl
// modules); the layer marks the chain as travelling through SOCKS.
static int32_t SocksAttach(void*, void** state) {
  *state = nullptr;
  return KIT_OK;
}
static int32_t SocksDetach(void*) { return KIT_OK; }
static int32_t SocksConfigure(void*, void*) { return KIT_OK; }
// Sockets are opened by the bottom layer; the exchange with the proxy is the
// protocol module's (curl's for curl transfers, the finger module's own).
static int32_t SocksOpenSocket(void*, const char* host, int32_t port, int32_t* fd) {
  return KitTcpConnect(host, port, fd);
}
static const TransportTable kSocks = {SocksAttach, SocksDetach, SocksConfigure, SocksOpenSocket};
const TransportTable* KitSocksTransportTable() { return &kSocks; }

// The SOCKS server of the options: a plain host name or address and a port
// (1080 when "socks_port" is empty). KIT_ERR_MISSING when none is usable.
int32_t KitSocksServer(char* host, size_t size, int32_t* port) {
  const KitOptionStore* s = KitModuleOptions(KIT_MOD_SOCKS);
  const char* server = KitOptionValue(s, "socks_server");
  const char* portText = KitOptionValue(s, "socks_port");
  if (!*server || strlen(server) >= size) return KIT_ERR_MISSING;
  for (const char* p = server; *p; p++)
    if (!isalnum(static_cast<unsigned char>(*p)) && !strchr(".-_:[]", *p)) return KIT_ERR_MISSING;
  int32_t value = 1080;
  if (*portText) {
    char* end = nullptr;
    long v = strtol(portText, &end, 10);
    if (*end || v <= 0 || v > 65535) return KIT_ERR_MISSING;
    value = static_cast<int32_t>(v);
  }
  snprintf(host, size, "%s", server);
  *port = value;
  return KIT_OK;
}

void KitSocksProxyUrl(char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  buffer[0] = '\0';
  char host[256];
  int32_t port = 0;
  if (KitSocksServer(host, sizeof host, &port) != KIT_OK) return;
  // socks5h: the proxy resolves the host name, as the finger module's exchange does.
  snprintf(buffer, size, "socks5h://%s:%d", host, port);
}
