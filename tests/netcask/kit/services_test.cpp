// The kit's services: header lists, the buffer pool, the date reader, the
// transport chain, upload bodies, and the scheduler's idle step and wake-up.
#include "kit_test_host.h"

#include <gtest/gtest.h>

#include <ostream>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// Exercises the kit's plain C-style calls, with each test checking return codes, error cases and,
// where there is one, the release of what it created. Objects are opaque pointers that pass from a
// create call through the calls under test to a release or destroy call. Two things outlive a
// single test: the attach and detach counters of the chain test, which it zeroes before its first
// push, and the scheduler, which takes no handle and so is shared by the whole process. The
// scheduler test therefore depends on its order of steps: before init, running, after shutdown.
TEST(KitHeaderList, CreateFindCopyAddRemove) {
  HeaderPair pairs[2] = {{"User-Agent", "KorvexLink"}, {"Accept", "*/*"}};
  HeaderList* list = KitHeaderListCreate(pairs, 2);
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(KitHeaderListFind(list, "user-agent"), "KorvexLink");
  EXPECT_EQ(KitHeaderListFind(list, "Missing"), nullptr);
  HeaderList* copy = KitHeaderListCopy(list);
  ASSERT_NE(copy, nullptr);
  // Adding appends even when the name exists. The copy now holds User-Agent and two Accept
  // headers, so the count is 3, and removing "accept" takes both and leaves 1.
  EXPECT_EQ(KitHeaderListAdd(copy, "Accept", "text/plain"), KIT_OK);
  EXPECT_STREQ(KitHeaderListFind(copy, "ACCEPT"), "*/*") << "the first header of a name wins";
  EXPECT_EQ(KitHeaderListCount(copy), 3);
  EXPECT_EQ(KitHeaderListCount(list), 2) << "the copy is deep";
  EXPECT_EQ(KitHeaderListRemove(copy, "accept"), 2);
  EXPECT_EQ(KitHeaderListCount(copy), 1);
  EXPECT_EQ(KitHeaderListAdd(copy, "X", "y"), KIT_OK);
  const char* name = nullptr;
  const char* value = nullptr;
  // After the removal User-Agent is at index 0 and X at index 1, so index 2 is just past the end.
  EXPECT_EQ(KitHeaderListAt(copy, 1, &name, &value), KIT_OK);
  EXPECT_STREQ(name, "X");
  EXPECT_STREQ(value, "y");
  EXPECT_EQ(KitHeaderListAt(copy, 2, &name, &value), KIT_ERR_MISSING);
  EXPECT_EQ(KitHeaderListAdd(copy, nullptr, "v"), KIT_ERR_MISSING);
  EXPECT_EQ(KitHeaderListCopy(nullptr), nullptr);
  KitHeaderListRelease(copy);
  KitHeaderListRelease(list);
}

TEST(KitBufferPool, BuffersComeBackAndOverflowIsAllocatedOnDemand) {
  BufferPool* pool = KitBufferPoolCreate(2, 4096, 1);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(KitBufferPoolBufferSize(pool), 4096);
  DataBuffer* a = KitBufferGet(pool);
  DataBuffer* b = KitBufferGet(pool);
  DataBuffer* c = KitBufferGet(pool);  // beyond the pool's 2
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(KitBufferLength(a), 0);
  memcpy(KitBufferWritable(a), "abc", 3);
  KitBufferSetLength(a, 3);
  EXPECT_EQ(KitBufferLength(a), 3);
  EXPECT_EQ(memcmp(KitBufferData(a), "abc", 3), 0);
  KitBufferSetLength(b, 99999);
  EXPECT_EQ(KitBufferLength(b), 4096) << "length is capped at the capacity";
  KitBufferRelease(a);
  KitBufferRelease(a);  // a second give-back is ignored
  // b and c are still out, so a is the one buffer the pool has back. Its length, 3 when it was
  // released, must read 0 again.
  DataBuffer* again = KitBufferGet(pool);
  EXPECT_EQ(again, a);
  EXPECT_EQ(KitBufferLength(again), 0);
  // Had the second release queued a twice, this call would return it while "again" still holds it,
  // and two users would share one buffer.
  DataBuffer* fresh = KitBufferGet(pool);
  EXPECT_NE(fresh, a) << "a buffer given back twice is handed out once";
  KitBufferRelease(c);
  // b, again and fresh are still out: destroying the pool frees them.
  KitBufferPoolDestroy(pool);
  EXPECT_EQ(KitBufferPoolCreate(1, 0, 1), nullptr);
}

// One row of the date table; text may be null, and 0 seconds is the result for text that can't be
// read.
struct DateCase {
  const char* text;
  int64_t seconds;
};

// GoogleTest finds this by its name and uses it to show the parameter. Streaming a null char
// pointer is undefined, hence the substitute text.
void PrintTo(const DateCase& c, std::ostream* os) { *os << (c.text ? c.text : "(none)"); }

class KitDates : public ::testing::TestWithParam<DateCase> {};

TEST_P(KitDates, ReadsHttpDates) { EXPECT_EQ(KitParseHttpDate(GetParam().text), GetParam().seconds); }

// The first three rows write the same instant in the three HTTP date forms, so they must agree;
// the two-digit year 94 has to be read as 1994.
INSTANTIATE_TEST_SUITE_P(Table, KitDates,
                         ::testing::Values(DateCase{"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
                                           DateCase{"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
                                           DateCase{"Sun Nov  6 08:49:37 1994", 784111777},
                                           DateCase{"Thu, 02 Jan 2020 03:04:05 GMT", 1577934245},
                                           DateCase{"not a date at all", 0}, DateCase{"", 0},
                                           DateCase{nullptr, 0}));

TEST(KitDateWriter, WritesRfc1123AndReadsItBack) {
  char text[40];
  ASSERT_EQ(KitFormatHttpDate(784111777, text, sizeof text), KIT_OK);
  EXPECT_STREQ(text, "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(KitParseHttpDate(text), 784111777);
  // The text needs 29 characters and a terminator, 30 bytes in all: 40 is enough and 10 is
  // refused.
  EXPECT_EQ(KitFormatHttpDate(0, text, 10), KIT_ERR_MISSING);
}

// The table takes plain function pointers, which can't capture, so the callbacks count in globals.
int gAttached, gDetached;
int32_t CountAttach(void*, void** state) {
  gAttached++;
  *state = nullptr;
  return KIT_OK;
}
int32_t CountDetach(void*) {
  gDetached++;
  return KIT_OK;
}
// Fails without counting. Its table still carries CountDetach, so a detach of the layer that never
// attached would show up in gDetached.
int32_t FailAttach(void*, void**) { return KIT_ERR_MEMORY; }

TEST(KitChain, PushesLayersAndDetachesThemTopFirst) {
  TransportTable counting = {CountAttach, CountDetach, nullptr, nullptr};
  TransportTable failing = {FailAttach, CountDetach, nullptr, nullptr};
  TransportChain* chain = nullptr;
  ASSERT_EQ(KitChainCreate(&chain), KIT_OK);
  EXPECT_EQ(KitChainDepth(chain), 0);
  gAttached = gDetached = 0;
  EXPECT_EQ(KitChainPush(chain, &counting, nullptr), KIT_OK);
  EXPECT_EQ(KitChainPush(chain, &failing, nullptr), KIT_ERR_MEMORY);
  EXPECT_EQ(KitChainDepth(chain), 1) << "a failed push adds nothing";
  EXPECT_EQ(KitChainLayer(chain, 0), &counting);
  EXPECT_EQ(KitChainLayer(chain, 1), nullptr);
  EXPECT_EQ(KitChainPush(nullptr, &counting, nullptr), KIT_ERR_MISSING);
  EXPECT_EQ(KitChainCreate(nullptr), KIT_ERR_MISSING);
  KitChainDestroy(chain);
  // Two pushes were tried and one succeeded, so both counts are 1; detaching the failed layer as
  // well would make gDetached 2.
  EXPECT_EQ(gAttached, 1);
  EXPECT_EQ(gDetached, 1);
}

TEST(KitUploadBody, ReadsTheFileAndRewinds) {
  std::string dir = MakeTempDir();
  std::string path = dir + "/body.txt";
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("0123456789", f);
  fclose(f);
  void* body = nullptr;
  const UploadBodyTable* t = nullptr;
  ASSERT_EQ(KitUploadBodyFromFile(path.c_str(), &body, &t), KIT_OK);
  EXPECT_EQ(t->length(body), 10);
  char buf[8];
  // The 10 bytes come through the 8-byte buffer as 8, then 2, then 0, which marks the end.
  EXPECT_EQ(t->read(body, buf, 8), 8);
  EXPECT_EQ(t->read(body, buf, 8), 2);
  EXPECT_EQ(t->read(body, buf, 8), 0);
  EXPECT_EQ(t->rewind(body), KIT_OK);
  EXPECT_EQ(t->read(body, buf, 3), 3);
  EXPECT_EQ(memcmp(buf, "012", 3), 0);
  EXPECT_EQ(t->release(body), KIT_OK);
  EXPECT_EQ(KitUploadBodyFromFile((dir + "/missing").c_str(), &body, &t), KIT_ERR_MISSING);
  EXPECT_EQ(KitUploadBodyFromFile(dir.c_str(), &body, &t), KIT_ERR_MISSING) << "a directory is no body";
  // rmdir removes only an empty directory, so the file has to go first.
  unlink(path.c_str());
  rmdir(dir.c_str());
}

TEST(KitScheduler, IdleStepAndWakeFromAnotherThread) {
  // Must stay ahead of the init call, as it checks the step on a scheduler that hasn't been
  // started.
  EXPECT_EQ(KitSchedulerStep(), 0) << "not initialised: nothing to run";
  ASSERT_EQ(KitSchedulerInit(), KIT_OK) << "success is KIT_OK, as for every kit call";
  EXPECT_EQ(KitSchedulerInit(), KIT_OK) << "a second init does nothing";
  EXPECT_EQ(KitSchedulerStep(), 0);
  EXPECT_EQ(KitSchedulerActiveCount(), 0);
  // A wait of 20 seconds ends when another thread wakes the scheduler.
  auto start = std::chrono::steady_clock::now();
  // The 50 ms pause gives the main thread time to enter its wait before the wake arrives.
  std::thread waker([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    KitSchedulerWake();
  });
  KitSchedulerWait(20000);
  auto waited = std::chrono::steady_clock::now() - start;
  waker.join();
  // The limit is half of the 20-second wait: a lost wake-up fails, while a slow machine still
  // passes.
  EXPECT_LT(waited, std::chrono::seconds(10));
  KitSchedulerShutdown();
  KitSchedulerWake();  // after shutdown: does nothing
}

}  // namespace
