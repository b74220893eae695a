// Browser thread start and stop, its message loop, and the posting side.
// The loop's order of work: take a message if one waits; otherwise run one
// kit scheduler step, then sleep until a message is posted (the posting side
// wakes the kit) or a socket of a transfer becomes ready: at most 10 ms while
// transfers run, at most a second when the kit had nothing to run. The kit
// returns from the wait at once when it has work that needs no socket event.
// Neither the thread nor a caller waiting for its answer ever spins: each
// sleeps in the kernel until it is woken.
//
// The thread holds the kit's lock all the time but while it sleeps in that
// wait. A request that finds the lock free there, and no message waiting
// before it, is started by the caller itself under the lock, its first kit
// step (which sends it) included, and the thread is woken to watch its
// socket: the request then costs no hand-over to the thread and back, and
// goes out at once instead of after the thread's wake-up. Likewise a host
// polling its job's progress runs a kit step itself when the lock is free
// (StepKitIfIdle), so an answer that has arrived is taken in by that poll
// instead of after the thread has woken for it. A file URL always goes to
// the thread: the kit reads a local file within the step that starts it,
// and a slow file (a named pipe without a writer, a stalled network mount)
// would hold the caller there instead of the thread.
#include "netcask/dlm/browser_thread.h"

#include <strings.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "netcask/dlm/jobs.h"
#include "netcask/dlm/module_host.h"
#include "netcask/dlm/netcask.h"
#include "netcask/dlm/options.h"
#include "netcask/dlm/requests.h"

BrowserThread gBrowser;

namespace {

constexpr int32_t kIdleWaitMs = 1000;  // a safety net; posts and sockets wake it sooner
constexpr int32_t kBusyWaitMs = 10;
std::atomic<uint32_t> gReplyWaitMs{kReplyWaitMs};

// The kit's lock (see the top of the file), and whether a caller holding it
// may start a request itself: set by the thread while its kit is ready.
std::mutex gKitLock;
bool gCallersMayStart = false;
// Messages posted to the thread and messages it has taken: while they
// differ, a request goes through the queue, after the ones before it.
std::atomic<uint32_t> gPosted{0}, gTaken{0};

// The kit's wake-up may be called only while its scheduler exists; posters
// check this under the lock.
std::mutex gWakeLock;
bool gWakeOn = false;

void WakeKit(void*) {
  gPosted.fetch_add(1);
  std::lock_guard<std::mutex> g(gWakeLock);
  if (gWakeOn) KitSchedulerWake();
}

void SetWake(bool on) {
  std::lock_guard<std::mutex> g(gWakeLock);
  gWakeOn = on;
}

// Answers a block whose caller still waits; false when the caller gave up.
template <typename Block>
bool Answer(Block& block) {
  int32_t expected = BLOCK_PENDING;
  if (!block.reply.status.compare_exchange_strong(expected, BLOCK_ANSWERED)) return false;
  sys::SemaphoreRelease(block.reply.semaphore);
  return true;
}

// Waits for this block's own answer, at most the reply wait.
template <typename Block>
int32_t AwaitAnswer(Block& block) {
  int32_t w = sys::SemaphoreWait(block.reply.semaphore, gReplyWaitMs.load());
  if (w != sys::WAIT_OBJECT_0) {
    int32_t expected = BLOCK_PENDING;
    // Answered between the timeout and now: the answer stands.
    if (!block.reply.status.compare_exchange_strong(expected, BLOCK_ABANDONED)) return sys::WAIT_OBJECT_0;
  }
  return w;
}

// Starts the block's request for job; WEBDLM_ERROR when it does not start.
int32_t StartFromBlock(const UrlRequestBlock& block, UrlJob* job) {
  if (!block.url || block.url->empty()) return WEBDLM_ERROR;
  auto c = [](const std::optional<std::string>& s) { return s ? s->c_str() : nullptr; };
  return StartUrlRequest(job, c(block.method), c(block.url), c(block.localFile), c(block.credentials),
                         block.reserved, block.notAfter);
}

void HandleUrlRequest(const sys::ThreadMessage& m) {
  auto* owned = reinterpret_cast<std::shared_ptr<UrlRequestBlock>*>(m.wParam);
  std::shared_ptr<UrlRequestBlock> block = std::move(*owned);
  delete owned;
  UrlJob* job = reinterpret_cast<UrlJob*>(m.lParam);
  int32_t result = StartFromBlock(*block, job);
  block->result = result;
  // A caller that gave up holds the job handle; a start that failed must
  // then end the job, or it would stay in state 1 for ever.
  if (!Answer(*block) && result == WEBDLM_ERROR) SetJobState(job, JOB_FAILED, KIT_ERR_GENERAL);
}

void HandleOption(const sys::ThreadMessage& m, bool get) {
  auto* owned = reinterpret_cast<std::shared_ptr<OptionBlock>*>(m.wParam);
  std::shared_ptr<OptionBlock> block = std::move(*owned);
  delete owned;
  const char* key = block->key ? block->key->c_str() : nullptr;
  if (get) {
    GetOption(block->index, key, block->hasBuffer ? block->buffer.data() : nullptr, int32_t(m.lParam));
  } else {
    SetOption(block->index, key, block->value ? block->value->c_str() : nullptr);
  }
  Answer(*block);
}

void ThreadBody(void*) {
  std::unique_lock<std::mutex> kit(gKitLock);
  CreateDisplayPalette();
  if (StartModuleHost() == WEBDLM_OK) {
    sys::ThreadSetWakeHook(WakeKit, nullptr);
    SetWake(true);
    if (LoadProtocolLibrary("all") == WEBDLM_OK) CreateDefaultHeaders();
  }
  gCallersMayStart = gModuleHost.started;
  gBrowser.running.store(1);
  sys::SemaphoreRelease(gBrowser.startSemaphore.load());

  bool quit = false;
  while (!quit) {
    sys::ThreadMessage m;
    if (!sys::ThreadPeekMessage(&m, true)) {
      if (!gModuleHost.started) {
        sys::ThreadWaitMessage(kIdleWaitMs);
        continue;
      }
      int32_t busy = KitSchedulerStep();
      KitSchedulerWaitUnlocked(busy ? kBusyWaitMs : kIdleWaitMs, gKitLock);
      continue;
    }
    gTaken.fetch_add(1);
    switch (m.message) {
      case BROWSER_URL_REQUEST: HandleUrlRequest(m); break;
      case BROWSER_STOP_TRANSFER:
        if (gModuleHost.started) StopTransfer(reinterpret_cast<UrlJob*>(m.wParam));
        break;
      case BROWSER_QUIT: {
        gCallersMayStart = false;
        // Every transfer is aborted, so the quit does not wait for older
        // transfers to run to their end.
        if (gModuleHost.started) StopAllTransfers();
        ReleaseDefaultHeaders();
        sys::ThreadSetWakeHook(nullptr, nullptr);
        SetWake(false);
        ShutdownModuleHost();
        DeleteDisplayPalette();
        sys::Semaphore* stop = gBrowser.stopSemaphore.load();
        if (stop) sys::SemaphoreRelease(stop);
        quit = true;
        break;
      }
      case BROWSER_GET_OPTION: HandleOption(m, true); break;
      case BROWSER_SET_OPTION: HandleOption(m, false); break;
      default:
        // No window of this thread handles other messages; dispatching
        // them changes nothing.
        break;
    }
  }
  // Blocks posted after the quit will not be answered; their callers time out.
  sys::ThreadMessage late;
  while (sys::ThreadPeekMessage(&late, true)) {
    if (late.message == BROWSER_URL_REQUEST)
      delete reinterpret_cast<std::shared_ptr<UrlRequestBlock>*>(late.wParam);
    else if (late.message == BROWSER_GET_OPTION || late.message == BROWSER_SET_OPTION)
      delete reinterpret_cast<std::shared_ptr<OptionBlock>*>(late.wParam);
  }
  sys::SemaphoreClose(gBrowser.startSemaphore.exchange(nullptr));
  gBrowser.running.store(0);
  // The stop semaphore and the thread handle are closed by the stopping
  // caller once its wait has ended: it may still be waking on the one, and
  // joining the other keeps the library's code mapped until the thread is gone.
}

}  // namespace

void SetReplyWaitMs(uint32_t ms) { gReplyWaitMs.store(ms); }

int32_t StartBrowserThread() {
  // The platform has no variant without threads; the version check of the
  // original platform has nothing to refuse here.
  sys::Semaphore* start = sys::SemaphoreCreate(0, 1);
  if (start == nullptr) return WEBDLM_ERROR;
  gBrowser.startSemaphore.store(start);
  sys::ThreadId id = 0;
  sys::Thread* t = sys::ThreadStart(ThreadBody, nullptr, &id);
  if (t == nullptr) {
    sys::SemaphoreClose(gBrowser.startSemaphore.exchange(nullptr));
    return WEBDLM_ERROR;
  }
  gBrowser.threadHandle = t;
  gBrowser.threadId = id;
  sys::SemaphoreWait(start, kStartWaitMs);
  return WEBDLM_OK;
}

int32_t StopBrowserThread() {
  if (gBrowser.stopSemaphore.load() == nullptr) gBrowser.stopSemaphore.store(sys::SemaphoreCreate(0, 1));
  if (gBrowser.running.load() == 0) {
    // Nothing to stop; a thread that never ran cannot release it.
    if (gBrowser.threadHandle == nullptr) sys::SemaphoreClose(gBrowser.stopSemaphore.exchange(nullptr));
    return WEBDLM_OK;
  }
  if (!sys::ThreadPostMessage(gBrowser.threadId, BROWSER_QUIT, 0, 0)) return WEBDLM_ERROR;
  if (sys::SemaphoreWait(gBrowser.stopSemaphore.load(), kStopWaitMs) != sys::WAIT_OBJECT_0)
    return WEBDLM_ERROR;
  sys::ThreadJoin(gBrowser.threadHandle);
  gBrowser.threadHandle = nullptr;
  gBrowser.threadId = 0;
  sys::SemaphoreClose(gBrowser.stopSemaphore.exchange(nullptr));
  return WEBDLM_OK;
}

namespace {

// Whether url names the file scheme (any case, as the kit takes it).
bool IsFileUrl(const std::optional<std::string>& url) {
  return url && url->size() >= 5 && strncasecmp(url->c_str(), "file:", 5) == 0;
}

}  // namespace

int32_t PostUrlRequest(const std::shared_ptr<UrlRequestBlock>& block, void* job) {
  if (block->reply.semaphore == nullptr) return WEBDLM_ERROR;
  if (!IsFileUrl(block->url)) {
    std::unique_lock<std::mutex> kit(gKitLock, std::try_to_lock);
    if (kit.owns_lock() && gCallersMayStart && gPosted.load() == gTaken.load()) {
      int32_t result = StartFromBlock(*block, reinterpret_cast<UrlJob*>(job));
      if (result != WEBDLM_ERROR) KitSchedulerStep();
      kit.unlock();
      KitSchedulerWakeUnlocked();  // the thread's wait takes in the new transfer's socket
      return result;
    }
  }
  auto* owned = new std::shared_ptr<UrlRequestBlock>(block);
  if (!sys::ThreadPostMessage(gBrowser.threadId, BROWSER_URL_REQUEST, reinterpret_cast<uintptr_t>(owned),
                              reinterpret_cast<intptr_t>(job))) {
    // No browser thread to hand the work to: the transfer does not start.
    delete owned;
    return WEBDLM_ERROR;
  }
  AwaitAnswer(*block);
  return block->reply.status.load() == BLOCK_ANSWERED ? block->result : 0;
}

void StepKitIfIdle() {
  std::unique_lock<std::mutex> kit(gKitLock, std::try_to_lock);
  if (!kit.owns_lock() || !gCallersMayStart || gPosted.load() != gTaken.load()) return;
  if (KitSchedulerActiveCount() > 0) KitSchedulerStep();
}

int32_t PostSetOption(int32_t index, const char* key, const char* value) {
  auto block = std::make_shared<OptionBlock>();
  if (block->reply.semaphore == nullptr) return sys::WAIT_FAILED;
  block->index = index;
  if (key) block->key = key;
  if (value) block->value = value;
  auto* owned = new std::shared_ptr<OptionBlock>(block);
  if (!sys::ThreadPostMessage(gBrowser.threadId, BROWSER_SET_OPTION, reinterpret_cast<uintptr_t>(owned), 0)) {
    delete owned;
    return sys::WAIT_TIMEOUT;
  }
  return AwaitAnswer(*block);
}

int32_t PostGetOption(int32_t index, const char* key, char* buffer, int32_t size) {
  auto block = std::make_shared<OptionBlock>();
  if (block->reply.semaphore == nullptr) return sys::WAIT_FAILED;
  block->index = index;
  if (key) block->key = key;
  size_t n = buffer && size > 0 ? size_t(size) : 0;
  if (buffer) {
    // The module may leave the buffer untouched, so it starts as the caller's.
    block->hasBuffer = true;
    block->buffer.assign(buffer, buffer + n);
    if (n == 0) block->buffer.resize(1);
  }
  auto* owned = new std::shared_ptr<OptionBlock>(block);
  if (!sys::ThreadPostMessage(gBrowser.threadId, BROWSER_GET_OPTION, reinterpret_cast<uintptr_t>(owned),
                              intptr_t(size))) {
    delete owned;
    return sys::WAIT_TIMEOUT;
  }
  int32_t w = AwaitAnswer(*block);
  if (w == sys::WAIT_OBJECT_0 && n > 0) std::memcpy(buffer, block->buffer.data(), n);
  return w;
}

int32_t PostStopTransfer(void* job) {
  return sys::ThreadPostMessage(gBrowser.threadId, BROWSER_STOP_TRANSFER, reinterpret_cast<uintptr_t>(job), 0)
             ? 1
             : 0;
}
