/*
 * Reads time from an installed source, or from CLOCK_MONOTONIC when there is none; the atomics let
 * one thread switch or advance time while others read it. Sleeping takes real time under either.
 */
#include "port/os/clock.h"

#include <atomic>
#include <time.h>

namespace port {
namespace {
std::atomic<ClockSource> gClockSource{nullptr};
std::atomic<uint64_t> gManualNs{0};
uint64_t realNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}
} // namespace

uint64_t clockNowNs() {
    ClockSource s = gClockSource.load(std::memory_order_acquire);
    return s ? s() : realNow();
}

void setClockSource(ClockSource source) { gClockSource.store(source, std::memory_order_release); }
bool clockIsInjected() { return gClockSource.load() != nullptr; }

void manualClockSet(uint64_t ns) { gManualNs.store(ns); }
void manualClockAdvance(uint64_t ns) { gManualNs.fetch_add(ns); }
uint64_t manualClockNow() { return gManualNs.load(); }
void useManualClock() { setClockSource(&manualClockNow); }

void sleepMs(uint32_t ms) {
    timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    // An interrupted nanosleep stores the remaining time in ts, so each retry waits only for the
    // rest.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

} // namespace port
