// Threads with a message queue each, in the manner the download library's
// browser thread is driven: any thread may post a message to a thread id; the
// owner peeks at its queue with or without removing, in posting order.
// A thread started here has its queue before its body runs; any other thread
// (the main thread, say) gets one by calling ThreadEnsureQueue.
#pragma once
#include <cstdint>

namespace sys {

using ThreadId = uint32_t;

struct ThreadMessage {
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

struct Thread;  // a started thread; joined or detached through ThreadClose

// Id of the calling thread (never 0).
ThreadId ThreadCurrentId();

// Gives the calling thread a message queue if it has none yet.
void ThreadEnsureQueue();

// Starts body(arg) on a new thread that already has its queue. Fills *id.
// Returns the thread, or nullptr when it cannot be created.
Thread* ThreadStart(void (*body)(void*), void* arg, ThreadId* id);

// Releases the handle. The thread runs on if it has not ended (detached).
void ThreadClose(Thread* t);

// Waits for the thread to end, then releases the handle.
void ThreadJoin(Thread* t);

// Appends a message to the queue of thread id. False when no thread with that
// id has a queue (unknown id, or the thread has ended).
bool ThreadPostMessage(ThreadId id, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Looks at the calling thread's queue: true and *out set when a message
// waits; removes it when remove is true.
bool ThreadPeekMessage(ThreadMessage* out, bool remove);

// Blocks until the calling thread's queue has a message or timeoutMs passes.
// True when a message waits.
bool ThreadWaitMessage(uint32_t timeoutMs);

// Calls wake(arg) after every message posted to the calling thread's queue,
// from the posting thread; lets a thread that sleeps in another wait (a socket
// poll) be woken. nullptr removes it.
void ThreadSetWakeHook(void (*wake)(void*), void* arg);

}  // namespace sys
