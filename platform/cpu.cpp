/*
 * Identifies the processor, its features and its clock rate, and keeps the results in the globals
 * of cpu_detail. SYS_detectcpu drives it: the first call reads the features, takes the clock rate
 * from the system or measures it, and then fills the info record; later calls only refill that
 * record. The getters merely expose these globals, which hold zeros until detection has run.
 * Nothing here locks, so detection and reset must not run alongside readers on other threads.
 */
#include "platform/cpu.h"

#include "port/os/clock.h"
#include "port/os/cpu.h"

#include <cstdlib>
#include <cstring>

namespace cpu_detail {
CpuFlags gFlags{};
CpuInfo gInfo{};
uint64_t gClockHz = 0;
uint32_t gClock32 = 0;
bool gMeasured = false;
char gName[16] = "Pentium";

// An unset or empty variable keeps the detected value. Text that does not start with a number
// parses as 0 and so switches the feature off.
void applyOverride(const char* name, int32_t& flag) {
    const char* text = std::getenv(name);
    if (text && *text) flag = int32_t(std::strtol(text, nullptr, 10));
}

// Spins until the performance counter has advanced by count units; gives up when the counter
// stays unchanged for 1,000,000 reads in a row.
void waitCounter(uint64_t count) {
    uint64_t start = SYS_perfcounter();
    uint64_t last = start;
    uint32_t unchanged = 0;
    for (;;) {
        uint64_t now = SYS_perfcounter();
        if (now - start >= count) return;
        if (now == last) {
            if (++unchanged >= 1000000) return;
        } else {
            unchanged = 0;
            last = now;
        }
    }
}

// Counts time stamp ticks over five rounds of a fifth of a second each, so a call takes about one
// second.
uint64_t measureClock() {
    uint64_t fifth = SYS_perffrequency() / 5;
    uint64_t diff[5];
    for (int round = 0; round < 5; ++round) {
        // Waits for the counter to move, so that the round starts close to a fresh tick.
        waitCounter(1);
        uint64_t before = SYS_rdtsc();
        waitCounter(fifth);
        diff[round] = SYS_rdtsc() - before;
    }
    // The first round warms up and is discarded; of the others the second-smallest is kept.
    uint64_t kept[4] = {diff[1], diff[2], diff[3], diff[4]};
    for (int i = 1; i < 4; ++i)
        for (int j = i; j > 0 && kept[j] < kept[j - 1]; --j) {
            uint64_t t = kept[j];
            kept[j] = kept[j - 1];
            kept[j - 1] = t;
        }
    // Rounds that saw no count are ignored: the smallest counts when only one remains.
    int nonZero = 0;
    for (uint64_t d : kept)
        nonZero += d != 0;
    uint64_t chosen = 0;
    if (nonZero == 1) chosen = kept[3];
    // Zeros sort to the front. With four valid rounds this picks kept[1], with three kept[2] and
    // with two kept[3], which is the second-smallest valid count each time.
    if (nonZero > 1) chosen = kept[4 - nonZero + 1];
    return 5 * chosen;
}

void fillInfo() {
    // With no known clock rate the whole record stays zero, even where flags were detected.
    if (gClockHz == 0) {
        std::memset(&gInfo, 0, sizeof gInfo);
        return;
    }
    CpuInfo& i = gInfo;
    std::memset(&i, 0, sizeof i);
    i.clockHz = gClockHz;
    std::strncpy(i.modelName, SYS_cpuname(), sizeof i.modelName - 1);
    i.processors = gFlags.processors;
    std::memcpy(i.vendor, gFlags.vendor, sizeof gFlags.vendor);
    i.family = gFlags.family;
    i.model = gFlags.model;
    i.stepping = gFlags.stepping;
    i.p6 = gFlags.p6;
    i.intel = gFlags.intel;
    i.amd = gFlags.amd;
    i.cyrix = gFlags.cyrix;
    i.centaur = gFlags.centaur;
    i.tsc = gFlags.tsc;
    i.cmov = gFlags.cmov;
    i.movnt = gFlags.movnt;
    i.mmx = gFlags.mmx;
    i.sse = gFlags.sse;
    i.sse2 = gFlags.sse2;
    i.k3d = gFlags.k3d;
}
} // namespace cpu_detail

void SYS_detectfeatures() {
    using namespace cpu_detail;
    std::memset(&gFlags, 0, sizeof gFlags);
    gFlags.processors = 1;
    port::CpuidRegs r{};
    // Without CPUID (anything but x86) no maker or feature is known. The old Cyrix division
    // test concerned 486-class processors without CPUID and has no meaning here.
    if (port::cpuid(0, r)) {
        gFlags.processors = port::cpuProcessorCount();
        // CPUID leaf 0 spreads the maker's name over EBX, EDX and ECX in that order; copied
        // otherwise, the comparisons below would fail.
        std::memcpy(gFlags.vendor + 0, &r.ebx, 4);
        std::memcpy(gFlags.vendor + 4, &r.edx, 4);
        std::memcpy(gFlags.vendor + 8, &r.ecx, 4);
        gFlags.vendor[12] = 0;
        if (std::strcmp(gFlags.vendor, "GenuineIntel") == 0) gFlags.intel = 1;
        if (std::strcmp(gFlags.vendor, "AuthenticAMD") == 0) gFlags.amd = 1;
        if (std::strcmp(gFlags.vendor, "CyrixInstead") == 0) gFlags.cyrix = 1;
        if (std::strcmp(gFlags.vendor, "CentaurHauls") == 0) gFlags.centaur = 1;

        port::CpuidRegs f{};
        port::cpuid(1, f);
        gFlags.family = int32_t((f.eax >> 8) & 15);
        gFlags.model = int32_t((f.eax >> 4) & 15);
        gFlags.stepping = int32_t(f.eax & 15);
        gFlags.p6 = gFlags.family > 5;

        if (gFlags.amd) {
            port::CpuidRegs e{};
            port::cpuid(0x80000000u, e);
            // Leaf 0x80000000 returns the highest extended leaf, so 0x80000001 is queried only
            // where it exists.
            if (e.eax > 0x80000000u) {
                port::cpuid(0x80000001u, e);
                if (e.edx & (1u << 31)) gFlags.k3d = 1;
                if (e.edx & (1u << 22)) gFlags.movnt = 1;
            }
        }
        if (f.edx & (1u << 26)) gFlags.sse2 = 1;
        if (f.edx & (1u << 23)) gFlags.mmx = 1;
        if (f.edx & (1u << 25)) {
            gFlags.sse = 1;
            gFlags.movnt = 1;
        }
        if (f.edx & (1u << 4)) gFlags.tsc = 1;
        if (f.edx & (1u << 15)) gFlags.cmov = 1;
    }
    // Applied last so that the environment wins over what was detected, even without CPUID.
    applyOverride("ISMMX", gFlags.mmx);
    applyOverride("ISK3D", gFlags.k3d);
    applyOverride("ISSSE", gFlags.sse);
    applyOverride("ISSSE2", gFlags.sse2);
    applyOverride("ISMOVNT", gFlags.movnt);
}

uint32_t SYS_detectcpu() {
    using namespace cpu_detail;
    if (!gMeasured) {
        SYS_detectfeatures();
        uint32_t mhz = SYS_cpumhz();
        gClockHz = mhz ? uint64_t(mhz) * 1000000u : measureClock();
        // Clamped rather than cut off: 5,000,000,000 Hz would otherwise be reported as
        // 705,032,704.
        gClock32 = gClockHz > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(gClockHz);
        gMeasured = true;
    }
    fillInfo();
    return gClock32;
}

const CpuInfo* SYS_getcpuinfo() {
    return &cpu_detail::gInfo;
}
const CpuFlags& SYS_cpuflags() {
    return cpu_detail::gFlags;
}
uint64_t SYS_cpuclock() {
    return cpu_detail::gClockHz;
}

// Derives the name from the current flags, so overrides can change it. Later tests overwrite
// earlier choices: an Intel processor with SSE2 is "Pentium4" whatever else is set. The text lives
// in one shared buffer that the next call rewrites.
const char* SYS_cpuname() {
    using namespace cpu_detail;
    const CpuFlags& f = gFlags;
    const char* name = "Pentium";
    if (f.intel) {
        if (f.p6) {
            name = "PentiumPro";
            if (f.mmx) {
                name = "Pentium2";
                if (f.sse) name = "Pentium3";
            }
        }
        if (f.sse2) name = "Pentium4";
    } else if (f.amd) {
        name = "K6";
        if (f.k3d) {
            name = "K6-2";
            if (f.p6) {
                name = "Athlon";
                if (f.sse) {
                    name = "AthlonXP";
                    if (f.processors > 1) name = "AthlonMP";
                }
            }
        }
    } else if (f.cyrix) {
        name = "Cyrix";
    } else if (f.centaur) {
        name = "WinChip";
    }
    std::strncpy(gName, name, sizeof gName - 1);
    gName[sizeof gName - 1] = 0;
    return gName;
}

uint64_t SYS_rdtsc() {
    return port::cpuTimeStamp();
}
uint64_t SYS_perfcounter() {
    return port::clockNowNs();
}
uint64_t SYS_perffrequency() {
    return port::kClockFrequency;
}
uint32_t SYS_cpumhz() {
    return port::cpuMhz();
}

// Clearing gMeasured makes the next SYS_detectcpu read the overrides and determine the clock rate
// again.
void SYS_resetcpu() {
    using namespace cpu_detail;
    std::memset(&gFlags, 0, sizeof gFlags);
    std::memset(&gInfo, 0, sizeof gInfo);
    gClockHz = 0;
    gClock32 = 0;
    gMeasured = false;
}
