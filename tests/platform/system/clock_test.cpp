// Real and virtual clock.
#include <gtest/gtest.h>

#include <ctime>

#include "platform/system/clock.h"

// Checks that virtual time stands still between explicit moves, and that a real sleep lasts.
TEST(Clock, VirtualTimeMovesOnlyBySleepAndAdvance) {
  sys::ClockSetVirtual(true);
  uint64_t t0 = sys::ClockTickMs64();
  int64_t s0 = sys::ClockNowSeconds();
  // The slack of two seconds covers a second turning over between the two reads.
  EXPECT_LE(std::llabs(s0 - (int64_t)std::time(nullptr)), 2);
  sys::ClockSleepMs(3000);
  EXPECT_EQ(sys::ClockTickMs64(), t0 + 3000);
  EXPECT_EQ(sys::ClockNowSeconds(), s0 + 3);
  sys::ClockAdvanceMs(20);
  EXPECT_EQ(sys::ClockTickMs64(), t0 + 3020);
  // Back to real time, which the sleep test below needs.
  sys::ClockSetVirtual(false);
  EXPECT_FALSE(sys::ClockIsVirtual());
}

TEST(Clock, RealSleepTakesTime) {
  uint64_t t0 = sys::ClockTickMs64();
  sys::ClockSleepMs(15);
  EXPECT_GE(sys::ClockTickMs64() - t0, 15u);
}
