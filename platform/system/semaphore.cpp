// Counting semaphores over a mutex and a condition variable.
#include "platform/system/semaphore.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace sys {

// Keeps a count between 0 and max under one mutex. A wait sleeps on the condition variable until
// the count is positive and then takes one; a release adds to the count and wakes the waiters.
struct Semaphore {
  std::mutex lock;
  std::condition_variable signalled;
  int32_t count;
  int32_t max;
};

Semaphore* SemaphoreCreate(int32_t initial, int32_t max) {
  if (initial < 0 || max < 1 || initial > max) return nullptr;
  Semaphore* s = new Semaphore;
  s->count = initial;
  s->max = max;
  return s;
}

void SemaphoreClose(Semaphore* s) { delete s; }

bool SemaphoreRelease(Semaphore* s, int32_t count, int32_t* previous) {
  if (s == nullptr || count < 1) return false;
  {
    std::lock_guard<std::mutex> g(s->lock);
    // Subtracting keeps a large count from overflowing: with 3 of 4 in use as the count, 1 still
    // fits and 2 is refused.
    if (count > s->max - s->count) return false;
    if (previous) *previous = s->count;
    s->count += count;
  }
  // One release may add several counts, so every waiter wakes and tests again.
  s->signalled.notify_all();
  return true;
}

int32_t SemaphoreWait(Semaphore* s, uint32_t timeoutMs) {
  if (s == nullptr) return WAIT_FAILED;
  std::unique_lock<std::mutex> g(s->lock);
  auto available = [s] { return s->count > 0; };
  if (timeoutMs == WAIT_INFINITE) {
    s->signalled.wait(g, available);
  } else if (!s->signalled.wait_for(g, std::chrono::milliseconds(timeoutMs), available)) {
    return WAIT_TIMEOUT;
  }
  s->count--;
  return WAIT_OBJECT_0;
}

}  // namespace sys
