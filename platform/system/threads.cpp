// Threads and their message queues. A registry maps thread ids to queues;
// a queue leaves the registry when its thread ends, so a post to an ended
// thread fails as it should. Queues are shared_ptr-owned so a poster that
// found a queue can finish its post even if the thread is just ending.
#include "platform/system/threads.h"

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace sys {

namespace {

struct Queue {
  std::mutex lock;
  std::condition_variable ready;
  std::deque<ThreadMessage> messages;
  void (*wake)(void*) = nullptr;
  void* wakeArg = nullptr;
};

std::mutex gRegistryLock;
std::unordered_map<ThreadId, std::shared_ptr<Queue>>& Registry() {
  static auto* registry = new std::unordered_map<ThreadId, std::shared_ptr<Queue>>();
  return *registry;
}
std::atomic<ThreadId> gNextId{1};

// Removes the calling thread's queue from the registry when the thread ends.
struct QueueOwner {
  ThreadId id = 0;
  std::shared_ptr<Queue> queue;
  ~QueueOwner() {
    if (!queue) return;
    std::lock_guard<std::mutex> g(gRegistryLock);
    Registry().erase(id);
  }
};

thread_local ThreadId tId = 0;
thread_local QueueOwner tQueue;

std::shared_ptr<Queue> FindQueue(ThreadId id) {
  std::lock_guard<std::mutex> g(gRegistryLock);
  auto it = Registry().find(id);
  return it == Registry().end() ? nullptr : it->second;
}

struct StartArgs {
  void (*body)(void*);
  void* arg;
  ThreadId id;
};

}  // namespace

struct Thread {
  std::thread thread;
};

ThreadId ThreadCurrentId() {
  if (tId == 0) tId = gNextId++;
  return tId;
}

void ThreadEnsureQueue() {
  if (tQueue.queue) return;
  tQueue.id = ThreadCurrentId();
  tQueue.queue = std::make_shared<Queue>();
  std::lock_guard<std::mutex> g(gRegistryLock);
  Registry()[tQueue.id] = tQueue.queue;
}

// Undoes a start whose thread did not come up.
static void ThreadStartFailed(Thread* t, ThreadId id) {
  std::lock_guard<std::mutex> g(gRegistryLock);
  Registry().erase(id);
  delete t;
}

Thread* ThreadStart(void (*body)(void*), void* arg, ThreadId* id) {
  if (body == nullptr) return nullptr;
  ThreadId newId = gNextId++;
  // The queue exists before the thread runs, so a post right after the
  // start (before the body has run a single line) already lands.
  auto queue = std::make_shared<Queue>();
  {
    std::lock_guard<std::mutex> g(gRegistryLock);
    Registry()[newId] = queue;
  }
  Thread* t = new Thread;
  try {
    t->thread = std::thread([body, arg, newId, queue]() {
      tId = newId;
      tQueue.id = newId;
      tQueue.queue = queue;
      body(arg);
    });
  } catch (const std::system_error&) {  // no thread to be had
    ThreadStartFailed(t, newId);
    return nullptr;
  } catch (const std::bad_alloc&) {
    ThreadStartFailed(t, newId);
    return nullptr;
  }
  if (id) *id = newId;
  return t;
}

void ThreadClose(Thread* t) {
  if (t == nullptr) return;
  if (t->thread.joinable()) t->thread.detach();
  delete t;
}

void ThreadJoin(Thread* t) {
  if (t == nullptr) return;
  if (t->thread.joinable() && t->thread.get_id() != std::this_thread::get_id())
    t->thread.join();
  else if (t->thread.joinable())
    t->thread.detach();
  delete t;
}

bool ThreadPostMessage(ThreadId id, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  std::shared_ptr<Queue> q = FindQueue(id);
  if (!q) return false;
  void (*wake)(void*);
  void* wakeArg;
  {
    std::lock_guard<std::mutex> g(q->lock);
    q->messages.push_back(ThreadMessage{message, wParam, lParam});
    wake = q->wake;
    wakeArg = q->wakeArg;
  }
  q->ready.notify_one();
  if (wake) wake(wakeArg);
  return true;
}

bool ThreadPeekMessage(ThreadMessage* out, bool remove) {
  ThreadEnsureQueue();
  Queue& q = *tQueue.queue;
  std::lock_guard<std::mutex> g(q.lock);
  if (q.messages.empty()) return false;
  if (out) *out = q.messages.front();
  if (remove) q.messages.pop_front();
  return true;
}

bool ThreadWaitMessage(uint32_t timeoutMs) {
  ThreadEnsureQueue();
  Queue& q = *tQueue.queue;
  std::unique_lock<std::mutex> g(q.lock);
  return q.ready.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return !q.messages.empty(); });
}

void ThreadSetWakeHook(void (*wake)(void*), void* arg) {
  ThreadEnsureQueue();
  Queue& q = *tQueue.queue;
  std::lock_guard<std::mutex> g(q.lock);
  q.wake = wake;
  q.wakeArg = arg;
}

}  // namespace sys
