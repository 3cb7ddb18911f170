// Monotonic time for the loop clock, timers and waits.
#pragma once
#include <cstdint>

namespace port {

// Nanoseconds of a monotonic 64-bit clock; never wraps in practice.
uint64_t clockNowNs();
// Units of clockNowNs per second.
constexpr uint64_t kClockFrequency = 1000000000ull;

// Tests and the headless run drive time through an injected source. Null restores the real clock.
using ClockSource = uint64_t (*)();
void setClockSource(ClockSource source);
bool clockIsInjected();

// A manual clock for tests and headless runs: time moves only when advanced.
void manualClockSet(uint64_t ns);
void manualClockAdvance(uint64_t ns);
uint64_t manualClockNow();
// Switches the clock source to the manual clock (keeping its current value).
void useManualClock();

void sleepMs(uint32_t ms);

} // namespace port
