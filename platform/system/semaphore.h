// Counting semaphores with a timed wait, with the wait results the download
// library reports to its callers: 0 signalled, 258 timed out, -1 failed.
#pragma once
#include <cstdint>

namespace sys {

constexpr int32_t WAIT_OBJECT_0 = 0;
constexpr int32_t WAIT_TIMEOUT = 258;
constexpr int32_t WAIT_FAILED = -1;
constexpr uint32_t WAIT_INFINITE = 0xFFFFFFFFu;

struct Semaphore;

// nullptr when initial < 0, max < 1 or initial > max.
Semaphore* SemaphoreCreate(int32_t initial, int32_t max);
void SemaphoreClose(Semaphore* s);

// Adds count; false (and no change) when that would pass the maximum or the
// semaphore is null. *previous gets the count before, when given.
bool SemaphoreRelease(Semaphore* s, int32_t count = 1, int32_t* previous = nullptr);

// Takes one count, waiting at most timeoutMs. WAIT_OBJECT_0, WAIT_TIMEOUT, or
// WAIT_FAILED for a null semaphore.
int32_t SemaphoreWait(Semaphore* s, uint32_t timeoutMs);

}  // namespace sys
