// Time: seconds since 1970, a millisecond tick and a sleep. Tests switch to a
// virtual clock in which sleeping only advances the time, so a 3-second wait
// or a 20-millisecond period costs them nothing.
#pragma once
#include <cstdint>

namespace sys {

int64_t ClockNowSeconds();  // seconds since 1970 (UTC)
uint32_t ClockTickMs();     // milliseconds since an arbitrary start, wraps
uint64_t ClockTickMs64();   // the same, without wrapping
void ClockSleepMs(uint32_t ms);

// Virtual time: on, time stands still except through ClockSleepMs and
// ClockAdvanceMs. ClockNowSeconds starts from the real time when switched on.
void ClockSetVirtual(bool on);
bool ClockIsVirtual();
void ClockAdvanceMs(uint64_t ms);

}  // namespace sys
