// The kit's cooperative scheduler: one curl multi handle drives every curl
// transfer, and the finger connections are polled beside it. One step runs
// the new transfers' first report, the finger sockets' work, one
// non-blocking curl_multi_perform, and then reports every transfer that
// ended. Handles released while a step runs callbacks are freed at its end,
// so no callback ever finds its transfer gone.
#include "kit_internal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/select.h>
#include <unistd.h>

#include <cassert>

#include <cstdlib>
#include <mutex>

static KitScheduler gSched;
// The multi handle as other threads may reach it for a wake-up; the mutex
// keeps a wake-up from meeting the handle's cleanup.
static std::mutex gWakeLock;
static CURLM* gWakeMulti = nullptr;
// Wakes KitSchedulerWaitUnlocked, which sleeps in poll(2) rather than in curl.
static int gWakeFd = -1;

KitScheduler* KitSched() { return &gSched; }

int32_t KitSchedulerInit() {
  if (gSched.initialised) return KIT_OK;
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return KIT_ERR_MEMORY;
  gSched.multi = curl_multi_init();
  if (!gSched.multi) {
    curl_global_cleanup();
    return KIT_ERR_MEMORY;
  }
  gSched.handles = nullptr;
  gSched.depth = 0;
  gSched.initialised = 1;
  std::lock_guard<std::mutex> hold(gWakeLock);
  gWakeMulti = gSched.multi;
  gWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return KIT_OK;
}

int32_t KitSchedulerAdd(ProtocolHandle* h) {
  if (!gSched.initialised || !h) return KIT_ERR_GENERAL;
  if (h->easy) {
    if (curl_multi_add_handle(gSched.multi, h->easy) != CURLM_OK) return KIT_ERR_SETUP;
    h->inMulti = 1;
  }
  h->running = 1;
  h->next = gSched.handles;
  gSched.handles = h;
  return KIT_OK;
}

static void Unlink(ProtocolHandle* h) {
  for (ProtocolHandle** link = &gSched.handles; *link; link = &(*link)->next) {
    if (*link == h) {
      *link = h->next;
      return;
    }
  }
}

void KitTransferFinish(ProtocolHandle* h, int32_t code) {
  if (!h->running) return;
  h->running = 0;
  h->pendingCode = code;
  h->pendingReport = 1;
}

static void RemoveFromMulti(ProtocolHandle* h) {
  if (h->inMulti && h->easy) {
    curl_multi_remove_handle(gSched.multi, h->easy);
    h->inMulti = 0;
  }
}

static void Sweep() {
  ProtocolHandle** link = &gSched.handles;
  while (*link) {
    ProtocolHandle* h = *link;
    if (h->released) {
      *link = h->next;
      RemoveFromMulti(h);
      KitTransferFree(h);
    } else {
      link = &h->next;
    }
  }
}

int32_t KitSchedulerStep() {
  if (!gSched.initialised) return 0;
  int32_t work = 0;
  for (ProtocolHandle* h = gSched.handles; h; h = h->next)
    if (!h->released && (h->running || h->pendingReport)) work = 1;
  if (!work) {
    Sweep();
    return 0;
  }
  gSched.depth++;
  for (ProtocolHandle* h = gSched.handles; h; h = h->next)
    if (!h->released && h->running && !h->begun) KitTransferBegin(h);
  for (ProtocolHandle* h = gSched.handles; h; h = h->next)
    if (!h->released && h->running && h->kind == KIT_XFER_FINGER) KitFingerStep(h);

  for (ProtocolHandle* h = gSched.handles; h; h = h->next)
    if (!h->running && h->inMulti) RemoveFromMulti(h);
  int stillRunning = 0;
  curl_multi_perform(gSched.multi, &stillRunning);
  int queued = 0;
  while (CURLMsg* m = curl_multi_info_read(gSched.multi, &queued)) {
    if (m->msg != CURLMSG_DONE) continue;
    ProtocolHandle* h = nullptr;
    curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&h));
    if (!h) continue;
    CURLcode rc = m->data.result;
    h->curlResult = static_cast<int32_t>(rc);
    RemoveFromMulti(h);
    if (h->running && h->retryDigest && KitTransferRetryDigest(h)) continue;
    if (h->retryDigest) {
      h->retryDigest = 0;
      h->failCode = -401;
    }
    if (h->running) KitTransferFinish(h, KitMapCurlResult(h, rc));
  }
  // Transfers aborted since the last step leave the multi handle here.
  for (ProtocolHandle* h = gSched.handles; h; h = h->next)
    if (!h->running && h->inMulti) RemoveFromMulti(h);
  for (ProtocolHandle* h = gSched.handles; h; h = h->next) {
    if (h->pendingReport && !h->released) {
      h->pendingReport = 0;
      KitTransferReport(h);
    }
  }
  gSched.depth--;
  assert(gSched.depth >= 0);
  if (gSched.depth == 0) Sweep();
  return 1;
}

// The sockets a wait watches besides libcurl's own: one per running finger
// connection, however many there are. Grown as needed and kept between
// waits (only the scheduler's thread waits).
static curl_waitfd* gWaitFds = nullptr;
static unsigned gWaitFdCapacity = 0;

// Room for count sockets in gWaitFds; false when it cannot be had.
static bool ReserveWaitFds(unsigned count) {
  if (count <= gWaitFdCapacity) return true;
  unsigned capacity = count < 2 * gWaitFdCapacity ? 2 * gWaitFdCapacity : count;
  void* grown = realloc(gWaitFds, sizeof(curl_waitfd) * capacity);
  if (!grown) return false;
  gWaitFds = static_cast<curl_waitfd*>(grown);
  gWaitFdCapacity = capacity;
  return true;
}

void KitSchedulerWait(int32_t timeoutMs) {
  if (timeoutMs < 0) timeoutMs = 0;
  if (!gSched.initialised) {
    poll(nullptr, 0, timeoutMs);
    return;
  }
  unsigned fingers = 0;
  for (ProtocolHandle* h = gSched.handles; h; h = h->next) {
    if (h->released) continue;
    // Work that needs no socket event: report it at once.
    if (h->pendingReport || (h->running && !h->begun)) return;
    if (h->running && h->kind == KIT_XFER_FINGER) fingers++;
  }
  // Without room to watch every finger connection the wait returns at
  // once, so the caller steps again rather than sleeping past one.
  if (!ReserveWaitFds(fingers)) return;
  unsigned n = 0;
  for (ProtocolHandle* h = gSched.handles; h && n < fingers; h = h->next) {
    if (h->released || !h->running || h->kind != KIT_XFER_FINGER) continue;
    short events = 0;
    int32_t fd = KitFingerPollFd(h, &events);
    if (fd < 0) return;  // the connection has work without waiting
    gWaitFds[n].fd = fd;
    gWaitFds[n].events = events;
    gWaitFds[n].revents = 0;
    n++;
  }
  int numfds = 0;
  curl_multi_poll(gSched.multi, n ? gWaitFds : nullptr, n, timeoutMs, &numfds);
}

// The sockets the wait watches: the finger connections' and those curl
// names; false when work is pending that needs no socket event.
static bool WaitSet(pollfd* fds, unsigned size, unsigned* n, int32_t* timeoutMs) {
  *n = 0;
  for (ProtocolHandle* h = gSched.handles; h; h = h->next) {
    if (h->released) continue;
    if (h->pendingReport || (h->running && !h->begun)) return false;
    if (h->running && h->kind == KIT_XFER_FINGER && *n < size) {
      short events = 0;
      int32_t fd = KitFingerPollFd(h, &events);
      if (fd < 0) return false;
      fds[*n] = pollfd{fd, events, 0};
      (*n)++;
    }
  }
  fd_set r, w, x;
  FD_ZERO(&r);
  FD_ZERO(&w);
  FD_ZERO(&x);
  int maxfd = -1;
  curl_multi_fdset(gSched.multi, &r, &w, &x, &maxfd);
  for (int fd = 0; fd <= maxfd && *n < size; fd++) {
    short events = 0;
    if (FD_ISSET(fd, &r)) events |= POLLIN;
    if (FD_ISSET(fd, &w)) events |= POLLOUT;
    if (FD_ISSET(fd, &x)) events |= POLLPRI;
    if (events) fds[(*n)++] = pollfd{fd, events, 0};
  }
  long curlMs = -1;
  curl_multi_timeout(gSched.multi, &curlMs);
  if (curlMs >= 0 && curlMs < *timeoutMs) *timeoutMs = static_cast<int32_t>(curlMs);
  return true;
}

void KitSchedulerWaitUnlocked(int32_t timeoutMs, std::mutex& kitLock) {
  if (timeoutMs < 0) timeoutMs = 0;
  pollfd fds[FD_SETSIZE + 1];
  unsigned n = 0;
  if (gSched.initialised && !WaitSet(fds, FD_SETSIZE, &n, &timeoutMs)) return;
  int wakeFd = gWakeFd;
  if (wakeFd >= 0) fds[n++] = pollfd{wakeFd, POLLIN, 0};
  kitLock.unlock();
  poll(fds, n, timeoutMs);
  kitLock.lock();
  uint64_t count = 0;
  if (wakeFd >= 0 && read(wakeFd, &count, sizeof count) < 0) count = 0;  // EAGAIN: no wake-up came
}

int32_t KitSchedulerCheck() {
  if (gSched.depth != 0) return 0;
  if (!gSched.initialised) return gSched.handles == nullptr ? 1 : 0;
  // A handle listed twice makes the list loop: the fast walker meets the slow one.
  for (ProtocolHandle *slow = gSched.handles, *fast = gSched.handles; fast && fast->next;) {
    slow = slow->next;
    fast = fast->next->next;
    if (slow == fast) return 0;
  }
  for (ProtocolHandle* h = gSched.handles; h; h = h->next)
    if (h->pendingReport && h->running) return 0;
  return 1;
}

void KitSchedulerWake() {
  std::lock_guard<std::mutex> hold(gWakeLock);
  if (gWakeMulti) curl_multi_wakeup(gWakeMulti);
  uint64_t one = 1;
  if (gWakeFd >= 0 && write(gWakeFd, &one, sizeof one) < 0) one = 0;  // already pending: enough
}

void KitSchedulerWakeUnlocked() {
  std::lock_guard<std::mutex> hold(gWakeLock);
  uint64_t one = 1;
  if (gWakeFd >= 0 && write(gWakeFd, &one, sizeof one) < 0) one = 0;  // already pending: enough
}

int32_t KitSchedulerActiveCount() {
  int32_t n = 0;
  for (ProtocolHandle* h = gSched.handles; h; h = h->next)
    if (!h->released && (h->running || h->pendingReport)) n++;
  return n;
}

void KitReleaseAllTransfers() {
  while (ProtocolHandle* h = gSched.handles) {
    gSched.handles = h->next;
    RemoveFromMulti(h);
    if (h->streamOpen && h->sink && h->sink->closeStream) {
      intptr_t out = 0;
      h->streamOpen = 0;
      h->sink->closeStream(h->stream, KIT_ERR_ABORTED, &out);
    }
    KitTransferFree(h);
  }
}

void KitSchedulerShutdown() {
  if (!gSched.initialised) return;
  KitReleaseAllTransfers();
  {
    std::lock_guard<std::mutex> hold(gWakeLock);
    gWakeMulti = nullptr;
    if (gWakeFd >= 0) close(gWakeFd);
    gWakeFd = -1;
  }
  curl_multi_cleanup(gSched.multi);
  gSched.multi = nullptr;
  gSched.initialised = 0;
  free(gWaitFds);
  gWaitFds = nullptr;
  gWaitFdCapacity = 0;
  curl_global_cleanup();
}

// Validates a handle the host passes back: it must be one of ours.
ProtocolHandle* KitFindHandle(ProtocolHandle* h) {
  for (ProtocolHandle* p = gSched.handles; p; p = p->next)
    if (p == h) return p;
  return nullptr;
}

// The protocol table's release: a running transfer stops without reports
// (its open stream is closed as failed); the handle is freed now, or at the
// end of the step when a step is running callbacks.
int32_t KitTransferRelease(ProtocolHandle* h) {
  if (!KitFindHandle(h) || h->released) return KIT_ERR_MISSING;
  h->released = 1;
  h->running = 0;
  h->pendingReport = 0;
  if (h->streamOpen && h->sink && h->sink->closeStream) {
    intptr_t out = 0;
    h->streamOpen = 0;
    h->sink->closeStream(h->stream, KIT_ERR_ABORTED, &out);
  }
  if (gSched.depth == 0) {
    Unlink(h);
    RemoveFromMulti(h);
    KitTransferFree(h);
  }
  return KIT_OK;
}

int32_t KitTransferAbort(ProtocolHandle* h, int32_t* scratch) {
  if (scratch) *scratch = 0;
  if (!KitFindHandle(h) || h->released) return KIT_ERR_MISSING;
  KitTransferFinish(h, KIT_ERR_ABORTED);
  return KIT_OK;
}
