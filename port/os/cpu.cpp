/*
 * Answers questions about the processor from CPUID, /proc/cpuinfo and system clocks. The CPUID,
 * MHz and time-stamp queries each load an atomic source pointer first and fall back to the real
 * reading when it is null, so a replacement takes effect from the next call. The processor count
 * and thread time come straight from the system.
 */
#include "port/os/cpu.h"

#include "port/os/clock.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define PORT_CPU_X86 1
#endif

namespace port {
namespace cpu_detail {
std::atomic<CpuidSource> gCpuidSource{nullptr};
std::atomic<CpuMhzSource> gMhzSource{nullptr};
std::atomic<TimeStampSource> gTimeStampSource{nullptr};

bool realCpuid(uint32_t leaf, CpuidRegs& out) {
#ifdef PORT_CPU_X86
    unsigned a = 0, b = 0, c = 0, d = 0;
    // __get_cpuid checks the maximum level of the leaf's range first.
    if (!__get_cpuid(leaf, &a, &b, &c, &d)) {
        // Leaf 2 and the like may lie above the reported maximum: answer zeros like the
        // processor would for an unsupported leaf of a valid range.
        out = CpuidRegs{0, 0, 0, 0};
        // An unsupported leaf therefore gives zeros and true; false is left for a processor that
        // reports no CPUID levels at all.
        return __get_cpuid_max(0, nullptr) != 0;
    }
    out = CpuidRegs{a, b, c, d};
    return true;
#else
    (void)leaf;
    out = CpuidRegs{0, 0, 0, 0};
    return false;
#endif
}

uint32_t realMhz() {
    std::FILE* file = std::fopen("/proc/cpuinfo", "r");
    if (!file) return 0;
    char line[512];
    uint32_t mhz = 0;
    // Each line is parsed by itself and reading stops at the first non-zero value, so later
    // processors are not looked at.
    while (mhz == 0 && std::fgets(line, sizeof line, file))
        mhz = cpuParseMhz(line);
    std::fclose(file);
    return mhz;
}
} // namespace cpu_detail

bool cpuid(uint32_t leaf, CpuidRegs& out) {
    CpuidSource source = cpu_detail::gCpuidSource.load();
    return source ? source(leaf, out) : cpu_detail::realCpuid(leaf, out);
}

void setCpuidSource(CpuidSource source) {
    cpu_detail::gCpuidSource.store(source);
}

int cpuProcessorCount() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? int(n) : 1;
}

uint32_t cpuParseMhz(const char* text) {
    if (!text) return 0;
    for (const char* line = text; *line;) {
        const char* end = std::strchr(line, '\n');
        size_t length = end ? size_t(end - line) : std::strlen(line);
        // The match must start the line and have something after it: "cpu MHz : 2899.998" passes
        // and ends up as 2900.
        if (length > 7 && std::strncmp(line, "cpu MHz", 7) == 0) {
            const char* colon = static_cast<const char*>(std::memchr(line, ':', length));
            if (!colon) return 0;
            char* after = nullptr;
            double mhz = std::strtod(colon + 1, &after);
            // The negated comparison also rejects a NaN, and the upper limit keeps the conversion
            // to 32 bits defined.
            if (after == colon + 1 || !(mhz > 0) || mhz > 4294967295.0) return 0;
            return uint32_t(mhz + 0.5);
        }
        if (!end) break;
        line = end + 1;
    }
    return 0;
}

uint32_t cpuMhz() {
    CpuMhzSource source = cpu_detail::gMhzSource.load();
    return source ? source() : cpu_detail::realMhz();
}

void setCpuMhzSource(CpuMhzSource source) {
    cpu_detail::gMhzSource.store(source);
}

uint64_t threadCpuNs() {
    timespec t{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0;
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

uint64_t cpuTimeStamp() {
    TimeStampSource source = cpu_detail::gTimeStampSource.load();
    if (source) return source();
#ifdef PORT_CPU_X86
    // This counts processor ticks while the other branch counts nanoseconds, so callers cannot
    // assume a unit.
    return __rdtsc();
#else
    return clockNowNs();
#endif
}

void setTimeStampSource(TimeStampSource source) {
    cpu_detail::gTimeStampSource.store(source);
}

} // namespace port

#undef PORT_CPU_X86
