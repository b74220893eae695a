// The "finger" protocol module: finger://host[:port]/user over a plain TCP
// connection. A small state machine on a non-blocking socket (connecting,
// sending the query line, reading until the server closes) advances inside
// each scheduler step; the body reaches the host's download stream like any
// other transfer's.
#include "kit_internal.h"

#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Runs a finger query as a chain of phases on one non-blocking socket. FingerOpen parses the URL,
// starts the connect and gives the handle to the scheduler; each KitFingerStep then polls without
// waiting and moves the phase on as far as the socket allows. A direct connection goes from
// connecting to sending to reading, while one through a proxy passes the four SOCKS phases first.
// All progress lives in FingerState, so a step can stop at any partial send or receive and the
// next one resumes there. The order of the values matters, since KitFingerStep tests the SOCKS
// phases as a range.
enum FingerPhase : int32_t {
  FINGER_CONNECTING = 0,
  FINGER_SOCKS_HELLO,          // sending the SOCKS5 greeting (no authentication)
  FINGER_SOCKS_HELLO_REPLY,    // reading its two-byte answer
  FINGER_SOCKS_REQUEST,        // sending CONNECT host:port
  FINGER_SOCKS_REQUEST_REPLY,  // reading the proxy's reply
  FINGER_SENDING,              // sending the query line
  FINGER_READING,              // reading until the server closes
};

constexpr int64_t kFingerIdleLimitMs = 30000;  // no progress for this long: the connection is lost

// out and in hold one message at a time, with outSent and inLength marking how far it has got.
// host and port name the finger server even when fd leads to the proxy. The query is built at open
// and waits in its own buffer, because out is needed for the SOCKS messages first. An fd of -1
// means closed.
struct FingerState {
  int32_t fd;
  int32_t phase;
  int32_t viaSocks;
  char host[256];
  int32_t port;
  unsigned char out[600];
  size_t outLength;
  size_t outSent;
  unsigned char in[300];
  size_t inLength;
  char query[520];
  size_t queryLength;
  int64_t lastProgressMs;
};

// The monotonic clock is used because a change of the system time must not trigger or delay the
// idle limit.
static int64_t NowMs() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void KitFingerFree(ProtocolHandle* h) {
  if (!h->finger) return;
  if (h->finger->fd >= 0) close(h->finger->fd);
  free(h->finger);
  h->finger = nullptr;
}

// Tells which way the current phase waits; phases not named here, connecting included, wait for
// the socket to become writable.
static int32_t Reading(int32_t phase) {
  return phase == FINGER_READING || phase == FINGER_SOCKS_HELLO_REPLY || phase == FINGER_SOCKS_REQUEST_REPLY;
}

// Gives the descriptor and the event to wait for, or -1 with events untouched once the socket is
// closed.
int32_t KitFingerPollFd(const ProtocolHandle* h, short* events) {
  if (!h->finger || h->finger->fd < 0) return -1;
  *events = Reading(h->finger->phase) ? POLLIN : POLLOUT;
  return h->finger->fd;
}

// Closes the socket before reporting the end. With fd at -1, a further KitFingerStep returns at
// once and KitFingerFree does not close the descriptor again.
static void Fail(ProtocolHandle* h, int32_t code) {
  if (h->finger->fd >= 0) {
    close(h->finger->fd);
    h->finger->fd = -1;
  }
  KitTransferFinish(h, code);
}

// Replaces the out buffer, so the previous message must be fully sent. The largest message is the
// query: 499 characters of user and CR LF make 501 of the 600 bytes.
static void SetOut(FingerState* f, const void* data, size_t n) {
  memcpy(f->out, data, n);
  f->outLength = n;
  f->outSent = 0;
}

static void StartQuery(ProtocolHandle* h) {
  FingerState* f = h->finger;
  SetOut(f, f->query, f->queryLength);
  f->phase = FINGER_SENDING;
  h->sentSending = 1;
  KitTransferStatus(h, KIT_STATUS_SENDING);
}

// Sends what is left of the out buffer: 1 all sent, 0 try later, -1 failed.
static int32_t Flush(FingerState* f) {
  while (f->outSent < f->outLength) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // could end the process.
    ssize_t n = send(f->fd, f->out + f->outSent, f->outLength - f->outSent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
      return -1;
    }
    f->outSent += static_cast<size_t>(n);
  }
  return 1;
}

// Reads up to want bytes of a proxy reply: 1 complete, 0 later, -1 failed.
static int32_t Fill(FingerState* f, size_t want) {
  while (f->inLength < want) {
    // Asks for no more than the bytes still wanted, so nothing that follows the proxy's reply is
    // swallowed here and lost to the body.
    ssize_t n = recv(f->fd, f->in + f->inLength, want - f->inLength, 0);
    if (n > 0) {
      f->inLength += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    // A close by the proxy (n of 0) also lands here, since the reply can no longer be completed.
    return -1;
  }
  return 1;
}

// One pass of the SOCKS5 exchange; 1 when the tunnel is open, 0 later, or a protocol code.
static int32_t SocksStep(FingerState* f) {
  int32_t r;
  switch (f->phase) {
    case FINGER_SOCKS_HELLO:
      r = Flush(f);
      if (r <= 0) return r < 0 ? KIT_ERR_CONNECT : 0;
      f->phase = FINGER_SOCKS_HELLO_REPLY;
      f->inLength = 0;
      return 0;
    case FINGER_SOCKS_HELLO_REPLY: {
      r = Fill(f, 2);
      if (r <= 0) return r < 0 ? KIT_ERR_CONNECT : 0;
      // The answer must be version 5 and method 0, the one method offered in the greeting.
      if (f->in[0] != 5 || f->in[1] != 0) return KIT_ERR_CONNECT;
      size_t hostLength = strlen(f->host);
      unsigned char request[300];
      request[0] = 5;  // version
      request[1] = 1;  // CONNECT
      request[2] = 0;
      request[3] = 3;  // a host name
      // The length has to fit one byte. The host buffer holds at most 255 characters, so the whole
      // request is at most 262 bytes.
      request[4] = static_cast<unsigned char>(hostLength);
      memcpy(request + 5, f->host, hostLength);
      // The port goes high byte first: 79 is sent as 0 and 79, 8080 as 31 and 144.
      request[5 + hostLength] = static_cast<unsigned char>(f->port >> 8);
      request[6 + hostLength] = static_cast<unsigned char>(f->port & 0xFF);
      SetOut(f, request, 7 + hostLength);
      f->phase = FINGER_SOCKS_REQUEST;
      return 0;
    }
    case FINGER_SOCKS_REQUEST:
      r = Flush(f);
      if (r <= 0) return r < 0 ? KIT_ERR_CONNECT : 0;
      f->phase = FINGER_SOCKS_REQUEST_REPLY;
      f->inLength = 0;
      return 0;
    case FINGER_SOCKS_REQUEST_REPLY: {
      // Five bytes reach just far enough to show the address type and, for a host name, its
      // length, from which the full size of the reply follows.
      r = Fill(f, 5);
      if (r <= 0) return r < 0 ? KIT_ERR_CONNECT : 0;
      if (f->in[0] != 5 || f->in[1] != 0) return KIT_ERR_CONNECT;
      // Four bytes of head and two of port surround the address: 4 bytes for IPv4 make 10, 16 for
      // IPv6 make 22. A name adds a length byte, so one of 11 characters makes 18.
      size_t total = f->in[3] == 1 ? 10 : f->in[3] == 4 ? 22 : f->in[3] == 3 ? 7u + f->in[4] : 0;
      if (total == 0) return KIT_ERR_CONNECT;
      // Fill counts from the start of the reply, so the five bytes already read are part of total.
      // On a later step the first Fill returns at once and this one goes on.
      r = Fill(f, total);
      if (r <= 0) return r < 0 ? KIT_ERR_CONNECT : 0;
      return KIT_OK;
    }
    default: return KIT_ERR_GENERAL;
  }
}

void KitFingerStep(ProtocolHandle* h) {
  FingerState* f = h->finger;
  if (!f || f->fd < 0) return;
  if (!h->sentOpening) {
    h->sentOpening = 1;
    KitTransferStatus(h, KIT_STATUS_OPENING);
  }
  struct pollfd p {
    f->fd, static_cast<short>(Reading(f->phase) ? POLLIN : POLLOUT), 0
  };
  // A timeout of 0 keeps the step from blocking the other transfers of the scheduler.
  int ready = poll(&p, 1, 0);
  if (ready <= 0) {
    // The limit covers every phase, a connect that gets no answer included, because FingerOpen
    // sets the first time stamp.
    if (NowMs() - f->lastProgressMs > kFingerIdleLimitMs) Fail(h, KIT_ERR_LOST);
    return;
  }
  f->lastProgressMs = NowMs();
  if (f->phase == FINGER_CONNECTING) {
    int err = 0;
    socklen_t len = sizeof err;
    // A non-blocking connect reports its outcome here: the socket turns writable on failure as
    // well as on success.
    getsockopt(f->fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) {
      Fail(h, KIT_ERR_CONNECT);
      return;
    }
    if (f->viaSocks) {
      const unsigned char hello[3] = {5, 1, 0};
      SetOut(f, hello, sizeof hello);
      f->phase = FINGER_SOCKS_HELLO;
    } else {
      // The phase is now FINGER_SENDING, so the same step goes on to the Flush below.
      StartQuery(h);
    }
  }
  if (f->phase >= FINGER_SOCKS_HELLO && f->phase <= FINGER_SOCKS_REQUEST_REPLY) {
    int32_t r = SocksStep(f);
    if (r < 0) Fail(h, r);
    if (r == KIT_OK) StartQuery(h);
    return;
  }
  if (f->phase == FINGER_SENDING) {
    int32_t r = Flush(f);
    if (r < 0) Fail(h, KIT_ERR_LOST);
    if (r == 1) f->phase = FINGER_READING;
    return;
  }
  char buffer[16384];
  // Reads until the socket is drained, so one step may deliver several buffers.
  for (;;) {
    ssize_t n = recv(f->fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      if (!KitTransferDeliverBody(h, buffer, static_cast<size_t>(n))) {
        // A refused delivery ends the transfer with the code already noted in the handle, or with
        // KIT_ERR_STREAM when there is none.
        Fail(h, h->failCode ? h->failCode : KIT_ERR_STREAM);
        return;
      }
      continue;
    }
    // Finger has no length field, so the server's close is the regular end of the body.
    if (n == 0) {
      close(f->fd);
      f->fd = -1;
      KitTransferFinish(h, KIT_OK);
      return;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    if (errno == EINTR) continue;
    Fail(h, KIT_ERR_LOST);
    return;
  }
}

// finger://host[:port][/user]
static int32_t ParseFingerUrl(const char* url, char* host, size_t hostSize, int32_t* port, char* user,
                              size_t userSize) {
  if (strncmp(url, "finger://", 9) != 0) return KIT_ERR_SETUP;
  const char* p = url + 9;
  const char* end = p + strcspn(p, "/");
  const char* colon = nullptr;
  const char* hostStart = p;
  const char* hostEnd = end;
  // An IPv6 address holds colons of its own, so the port colon is looked for only after the
  // bracket: [::1]:7979 gives host ::1 and port 7979.
  if (*p == '[') {
    const char* close = static_cast<const char*>(memchr(p, ']', static_cast<size_t>(end - p)));
    if (!close) return KIT_ERR_SETUP;
    hostStart = p + 1;
    hostEnd = close;
    if (close + 1 < end && close[1] == ':') colon = close + 1;
  } else {
    colon = static_cast<const char*>(memchr(p, ':', static_cast<size_t>(end - p)));
    if (colon) hostEnd = colon;
  }
  size_t hostLen = static_cast<size_t>(hostEnd - hostStart);
  if (hostLen == 0 || hostLen >= hostSize) return KIT_ERR_SETUP;
  memcpy(host, hostStart, hostLen);
  host[hostLen] = '\0';
  *port = 79;
  if (colon) {
    char* stop = nullptr;
    long v = strtol(colon + 1, &stop, 10);
    // The number must reach exactly to the end of the authority: 79x stops early, and an empty
    // port gives 0, so both are refused.
    if (stop != end || v <= 0 || v > 65535) return KIT_ERR_SETUP;
    *port = static_cast<int32_t>(v);
  }
  const char* u = *end == '/' ? end + 1 : end;
  size_t userLen = strlen(u);
  if (userLen >= userSize) return KIT_ERR_SETUP;
  // The user text becomes the query line, where a CR or LF inside it would end the line early.
  for (size_t i = 0; i < userLen; i++)
    if (static_cast<unsigned char>(u[i]) < 0x20 || u[i] == 0x7F) return KIT_ERR_SETUP;
  memcpy(user, u, userLen + 1);
  return KIT_OK;
}

static int32_t FingerOpen(RequestDescriptor* d, int32_t, ProtocolHandle** out) {
  if (!d) return KIT_ERR_MISSING;
  char* url = d->url;
  char* method = d->method;
  // From here the texts belong to this function, whatever the result: they move into the handle or
  // are freed at fail, and the caller must not free them.
  d->url = d->method = nullptr;
  if (out) *out = nullptr;
  int32_t result = KIT_ERR_MISSING;
  ProtocolHandle* h = nullptr;
  char host[256], user[500], socksHost[256];
  int32_t port = 79, socksPort = 0;
  if (!out || !url || !method) goto fail;
  // result is set ahead of each group of checks, so that a jump to fail returns the matching code.
  result = KIT_ERR_GENERAL;
  if (!KitSched()->initialised || strcmp(method, "GET") != 0) goto fail;
  result = ParseFingerUrl(url, host, sizeof host, &port, user, sizeof user);
  if (result != KIT_OK) goto fail;
  result = KIT_ERR_MEMORY;
  h = static_cast<ProtocolHandle*>(calloc(1, sizeof(ProtocolHandle)));
  if (!h) goto fail;
  h->finger = static_cast<FingerState*>(calloc(1, sizeof(FingerState)));
  if (!h->finger) goto fail;
  // calloc leaves 0, which is a valid descriptor; -1 keeps a cleanup before the connect from
  // closing it.
  h->finger->fd = -1;
  h->module = KIT_MOD_FINGER;
  h->kind = KIT_XFER_FINGER;
  h->url = url;
  h->method = method;
  // The handle owns both texts now; clearing the locals keeps fail from freeing them a second
  // time.
  url = method = nullptr;
  h->pool = KitModulePool(KIT_MOD_FINGER);
  for (int32_t i = 0; i < d->paramCount && d->params; i++) {
    if (d->params[i].identifier == IF_REQUEST_CALLBACKS) {
      // Table and context are kept as pointers, so they must outlive the handle. If the identifier
      // occurs twice, the last one wins.
      h->callbacks = static_cast<const RequestCallbackTable*>(d->params[i].table);
      h->request = d->params[i].context;
    }
  }
  result = KIT_ERR_MISSING;
  if (!h->callbacks) goto fail;
  h->finger->queryLength =
      static_cast<size_t>(snprintf(h->finger->query, sizeof h->finger->query, "%s\r\n", user));
  snprintf(h->finger->host, sizeof h->finger->host, "%s", host);
  h->finger->port = port;
  if (KitChainUsesSocks(d->chain) && KitSocksServer(socksHost, sizeof socksHost, &socksPort) == KIT_OK) {
    // Through the SOCKS proxy: connect to it, then ask it for host:port.
    h->finger->viaSocks = 1;
    result = KitChainOpenSocket(d->chain, socksHost, socksPort, &h->finger->fd);
  } else {
    result = KitChainOpenSocket(d->chain, host, port, &h->finger->fd);
  }
  if (result != KIT_OK) goto fail;
  h->finger->lastProgressMs = NowMs();
  // Added last, when the socket and all fields that KitFingerStep reads are in place.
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

static const ProtocolTable kFinger = {
    FingerOpen,           KitProtocolBytesReceived, [](ProtocolHandle*) -> int32_t { return 0; },
    KitProtocolIsRunning, KitTransferAbort,         KitTransferRelease,
};

const ProtocolTable* KitFingerProtocolTable() { return &kFinger; }
