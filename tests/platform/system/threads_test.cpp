// Thread message queues and semaphores: order, peeking, posts to unknown and
// ended threads, the wake hook, semaphore counts and time-outs.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/system/semaphore.h"
#include "platform/system/threads.h"

namespace {

// The thread tests drive a message queue and counting semaphores from both sides, with the gtest
// thread posting and a started thread consuming. An Echo carries the state the two share: the
// worker appends to seen, signals done, and the test reads seen after joining it. The remaining
// tests post to their own thread's queue or use one semaphore directly. Tests that share a thread
// share its queue, so they drain leftover messages with a removing peek.
struct Echo {
  sys::Semaphore* started;
  sys::Semaphore* done;
  std::vector<uint32_t> seen;
};

// Collects messages until 999 arrives.
void EchoBody(void* p) {
  Echo* e = static_cast<Echo*>(p);
  sys::SemaphoreRelease(e->started);
  for (;;) {
    sys::ThreadMessage m;
    if (!sys::ThreadPeekMessage(&m, true)) {
      // Whether this wait ends by a message or by its time-out, the loop goes back to peeking, so
      // only 999 ends the thread.
      sys::ThreadWaitMessage(1000);
      continue;
    }
    if (m.message == 999) break;
    // Folding all three fields into one number lets a single comparison check them: the post (20,
    // 1, 2) is stored as 23.
    e->seen.push_back(m.message + (uint32_t)m.wParam + (uint32_t)m.lParam);
  }
  sys::SemaphoreRelease(e->done);
}

TEST(ThreadMessages, ArriveInOrderAndPostToEndedThreadFails) {
  Echo e{sys::SemaphoreCreate(0, 1), sys::SemaphoreCreate(0, 1), {}};
  sys::ThreadId id = 0;
  sys::Thread* t = sys::ThreadStart(EchoBody, &e, &id);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(id, 0u);
  // The posts follow ThreadStart directly, so they must succeed even if the worker has not yet
  // run. The largest value is 99 * 10 = 990, which cannot be mistaken for the closing 999.
  for (uint32_t i = 0; i < 100; i++) ASSERT_TRUE(sys::ThreadPostMessage(id, i * 10, 1, 2));
  ASSERT_TRUE(sys::ThreadPostMessage(id, 999, 0, 0));
  ASSERT_EQ(sys::SemaphoreWait(e.done, 5000), sys::WAIT_OBJECT_0);
  // Joining comes before reading seen, as the worker owns the vector until it ends, and it also
  // makes id the id of an ended thread for the post below.
  sys::ThreadJoin(t);
  ASSERT_EQ(e.seen.size(), 100u);
  for (uint32_t i = 0; i < 100; i++) EXPECT_EQ(e.seen[i], i * 10 + 3);
  EXPECT_FALSE(sys::ThreadPostMessage(id, 1, 0, 0));
  EXPECT_FALSE(sys::ThreadPostMessage(0xFFFFFF00u, 1, 0, 0));
  sys::SemaphoreClose(e.started);
  sys::SemaphoreClose(e.done);
}

TEST(ThreadMessages, PeekWithoutRemovingKeepsMessage) {
  sys::ThreadEnsureQueue();
  sys::ThreadMessage m{};
  // Empties whatever is already queued on this thread, otherwise the next peek could find an older
  // message.
  while (sys::ThreadPeekMessage(&m, true)) {
  }
  EXPECT_FALSE(sys::ThreadPeekMessage(&m, false));
  ASSERT_TRUE(sys::ThreadPostMessage(sys::ThreadCurrentId(), 0x601, 7, -1));
  ASSERT_TRUE(sys::ThreadPeekMessage(&m, false));
  EXPECT_EQ(m.message, 0x601u);
  ASSERT_TRUE(sys::ThreadPeekMessage(&m, true));
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_EQ(m.lParam, -1);
  EXPECT_FALSE(sys::ThreadPeekMessage(&m, true));
  EXPECT_FALSE(sys::ThreadWaitMessage(10));
}

std::atomic<int> gWakes{0};
void CountWake(void*) { gWakes++; }

TEST(ThreadMessages, WakeHookRunsOnEveryPost) {
  sys::ThreadEnsureQueue();
  sys::ThreadSetWakeHook(CountWake, nullptr);
  // Zeroed once the hook is in place, so the count covers only the posts below. The third post
  // comes after the hook is removed, which leaves 2.
  gWakes = 0;
  sys::ThreadPostMessage(sys::ThreadCurrentId(), 1, 0, 0);
  sys::ThreadPostMessage(sys::ThreadCurrentId(), 2, 0, 0);
  sys::ThreadSetWakeHook(nullptr, nullptr);
  sys::ThreadPostMessage(sys::ThreadCurrentId(), 3, 0, 0);
  EXPECT_EQ(gWakes, 2);
  sys::ThreadMessage m;
  while (sys::ThreadPeekMessage(&m, true)) {
  }
}

TEST(Semaphores, CountsMaximumAndTimeOut) {
  EXPECT_EQ(sys::SemaphoreCreate(2, 1), nullptr);
  EXPECT_EQ(sys::SemaphoreCreate(-1, 1), nullptr);
  EXPECT_EQ(sys::SemaphoreCreate(0, 0), nullptr);
  sys::Semaphore* s = sys::SemaphoreCreate(0, 1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(sys::SemaphoreWait(s, 20), sys::WAIT_TIMEOUT);
  // Starts at a value no count can have, so a release that leaves prev unwritten fails the check
  // for 0.
  int32_t prev = -5;
  EXPECT_TRUE(sys::SemaphoreRelease(s, 1, &prev));
  EXPECT_EQ(prev, 0);
  EXPECT_FALSE(sys::SemaphoreRelease(s));  // would pass the maximum of 1
  // The refused release must leave the count at 1: this wait takes that one unit and the next
  // finds none.
  EXPECT_EQ(sys::SemaphoreWait(s, 0), sys::WAIT_OBJECT_0);
  EXPECT_EQ(sys::SemaphoreWait(s, 0), sys::WAIT_TIMEOUT);
  EXPECT_EQ(sys::SemaphoreWait(nullptr, 0), sys::WAIT_FAILED);
  EXPECT_FALSE(sys::SemaphoreRelease(nullptr));
  sys::SemaphoreClose(s);
}

void ReleaseLater(void* p) { sys::SemaphoreRelease(static_cast<sys::Semaphore*>(p)); }

TEST(Semaphores, WaitWakesOnReleaseFromAnotherThread) {
  sys::Semaphore* s = sys::SemaphoreCreate(0, 1);
  sys::Thread* t = sys::ThreadStart(ReleaseLater, s, nullptr);
  // Either order works: a release that comes before the wait leaves a count of 1 for it to take.
  // The join precedes the close because the thread still uses the semaphore.
  EXPECT_EQ(sys::SemaphoreWait(s, 10000), sys::WAIT_OBJECT_0);
  sys::ThreadJoin(t);
  sys::SemaphoreClose(s);
}

}  // namespace
