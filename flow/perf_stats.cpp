/*
 * Keeps averages of per-frame measurements and prints elapsed-time stamps, two parts that share no
 * state. PERFSTATS_sample feeds the frame rate and then each graphics counter through
 * accumulateQuantity, which adds the same value to three neighbouring slots with different
 * windows. PERFSTATS_value reads a slot back for the debug lines. PERFSTATS_init sets the windows;
 * sampling triggers it by itself, but a direct PERFSTATS_accumulate before it finds every window
 * at 0.
 */
#include "flow/perf_stats.h"

#include "flow/debug_trace.h"
#include "gfx/frame_counters.h"
#include "platform/timer.h"
#include "port/os/clock.h"
#include "system/settings_database.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace perf_stats_detail {

uint32_t gTimingReference = 0;

// The order matters: a slot is quantity * 3 + window, so "POLY60" at index 8 is quantity 2
// (graphics counter 1) with the window of 60.
const char* const kSlotNames[PERFSTATS_SLOTS] = {
    "aFPS", "FPS",    "FPS60", "aVERT", "VERT",   "VERT60", "aPOLY",
    "POLY", "POLY60", "aPRIM", "PRIM",  "PRIM60", "aVS",    "VS",
    "VS60", "aPS",    "PS",    "PS60",  "aSTRM",  "STRM",   "STRM60"};
const int32_t kWindows[PERFSTATS_WINDOWS] = {0, 1, 60};

struct Stats {
    bool initialised = false;
    uint64_t frequency = 0;
    uint64_t previous = 0;
    PerfStatSlot slots[PERFSTATS_SLOTS] = {};
};
Stats gStats;

void accumulateQuantity(int quantity, float value) {
    for (int w = 0; w < PERFSTATS_WINDOWS; ++w)
        PERFSTATS_accumulate(quantity * PERFSTATS_WINDOWS + w, value);
}

} // namespace perf_stats_detail

void CDTIMING_print(const char* label) {
    using namespace perf_stats_detail;
    const uint32_t now = TIMER_getcount();
    if (SettingsDatabase::Instance().GetInt("CD_TIMING_ON") == 0) return;
    if (!label) label = "";
    // Labels beginning "Should be 0" stay quiet when no time has passed.
    if (std::strlen(label) > 10 && label[10] == '0' && now == gTimingReference) return;
    if (gTimingReference == 0) gTimingReference = TIMER_getcount();
    const uint32_t elapsed = now - gTimingReference;
    const float tick = 0.01f;
    std::printf("TIME {%3d} (%2.2f)[%2.2f] (%s)\n", int(elapsed), double(elapsed) * double(tick),
                double(now) * double(tick), label);
    std::fflush(stdout);
    // The early returns above leave the reference alone, so the next printed stamp covers the
    // whole time since the last printed one.
    gTimingReference = now;
}

void CDTIMING_reset() {
    using namespace perf_stats_detail;
    gTimingReference = 0;
}

void PERFSTATS_init() {
    using namespace perf_stats_detail;
    gStats.initialised = true;
    for (int i = 0; i < PERFSTATS_SLOTS; ++i)
        gStats.slots[i] = PerfStatSlot{kWindows[i % PERFSTATS_WINDOWS], 0, 0.0f, 0.0f};
}

void PERFSTATS_ensureInit() {
    using namespace perf_stats_detail;
    if (!gStats.initialised) PERFSTATS_init();
}

void PERFSTATS_accumulate(int slot, float value) {
    using namespace perf_stats_detail;
    if (slot < 0 || slot >= PERFSTATS_SLOTS) return;
    PerfStatSlot& s = gStats.slots[slot];
    s.count += 1;
    s.sum += value;
    // At its 60th sample a window of 60 publishes the mean and starts again, so its average holds
    // still between blocks; a window of 1 publishes each value at once.
    if (s.window != 0 && s.count == s.window) {
        s.average = s.sum / float(s.count);
        s.sum = 0.0f;
        s.count = 0;
    }
}

void PERFSTATS_sample() {
    using namespace perf_stats_detail;
    PERFSTATS_ensureInit();
    const uint64_t now = port::clockNowNs();
    if (gStats.frequency == 0) gStats.frequency = port::kClockFrequency;
    // The first sample has no earlier time and yields no frame rate; the signed difference lets a
    // clock that went back be skipped below.
    const int64_t delta = gStats.previous ? int64_t(now - gStats.previous) : 0;
    gStats.previous = now;
    if (delta > 0) {
        const double seconds = double(delta) / double(gStats.frequency);
        if (seconds > 0.0) accumulateQuantity(0, float(1.0 / seconds));
    }
    for (int c = 0; c < GFX_COUNTER_COUNT; ++c)
        accumulateQuantity(c + 1, float(GFX_getFrameCounter(c)));
}

float PERFSTATS_value(int slot) {
    using namespace perf_stats_detail;
    if (slot < 0 || slot >= PERFSTATS_SLOTS) return 0.0f;
    const PerfStatSlot& s = gStats.slots[slot];
    // Until its first block closes a windowed slot reads 0, so a window of 60 shows 0 for 59
    // samples.
    if (s.window != 0) return s.average;
    return s.count ? s.sum / float(s.count) : 0.0f;
}

void PERFSTATS_display() {
    using namespace perf_stats_detail;
    for (const char* name : {"FPS", "FPS60", "POLY", "POLY60"}) {
        char line[64];
        std::snprintf(line, sizeof line, "%s %.2f", name,
                      double(PERFSTATS_value(PERFSTATS_slotOf(name))));
        DEBUG_trace(line);
    }
}

int PERFSTATS_slotOf(const char* name) {
    using namespace perf_stats_detail;
    if (!name) return -1;
    for (int i = 0; i < PERFSTATS_SLOTS; ++i)
        if (std::strcmp(kSlotNames[i], name) == 0) return i;
    return -1;
}

const PerfStatSlot* PERFSTATS_slot(int slot) {
    using namespace perf_stats_detail;
    if (slot < 0 || slot >= PERFSTATS_SLOTS) return nullptr;
    return &gStats.slots[slot];
}

const char* PERFSTATS_slotName(int slot) {
    using namespace perf_stats_detail;
    if (slot < 0 || slot >= PERFSTATS_SLOTS) return "";
    return kSlotNames[slot];
}

// Clearing the previous time as well makes the next sample set up the slots again and record no
// frame rate.
void PERFSTATS_reset() {
    using namespace perf_stats_detail;
    gStats = Stats{};
}
