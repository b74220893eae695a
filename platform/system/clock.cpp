// Real and virtual time. The virtual clock is a millisecond counter that only
// ClockSleepMs and ClockAdvanceMs move; its seconds count from the real time
// at the moment it was switched on.
#include "platform/system/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace sys {

namespace {
std::atomic<bool> gVirtual{false};
std::atomic<uint64_t> gVirtualMs{0};
std::atomic<int64_t> gVirtualBaseSeconds{0};
std::atomic<uint64_t> gVirtualStartMs{0};

uint64_t RealTickMs() {
  using namespace std::chrono;
  return (uint64_t)duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

int64_t ClockNowSeconds() {
  if (gVirtual) return gVirtualBaseSeconds + (int64_t)((gVirtualMs - gVirtualStartMs) / 1000);
  return (int64_t)std::time(nullptr);
}

uint64_t ClockTickMs64() { return gVirtual ? gVirtualMs.load() : RealTickMs(); }

uint32_t ClockTickMs() { return (uint32_t)ClockTickMs64(); }

void ClockSleepMs(uint32_t ms) {
  if (gVirtual)
    gVirtualMs += ms;
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void ClockSetVirtual(bool on) {
  if (on && !gVirtual) {
    gVirtualBaseSeconds = (int64_t)std::time(nullptr);
    gVirtualMs = RealTickMs();
    gVirtualStartMs = gVirtualMs.load();
  }
  gVirtual = on;
}

bool ClockIsVirtual() { return gVirtual; }

void ClockAdvanceMs(uint64_t ms) {
  if (gVirtual) gVirtualMs += ms;
}

}  // namespace sys
