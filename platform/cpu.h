// Processor identification: maker, family, features, processor count and clock rate. The
// feature flags choose the code paths of the bulk memory operations and the vertex kernels.
#pragma once
#include <cstdint>

// The processor description filled at start-up; all zeros when no clock rate could be found.
struct CpuInfo {
    uint64_t clockHz;
    char modelName[16];
    int32_t processors;
    char vendor[16];
    int32_t family, model, stepping;
    int32_t p6, intel, amd, cyrix, centaur;
    int32_t tsc, cmov, movnt, mmx, sse, sse2, k3d;
};

// The process-wide processor flags (0 or 1 unless an environment override gave another value).
struct CpuFlags {
    int32_t mmx, movnt, sse, sse2, k3d, tsc, cmov, p6;
    int32_t intel, amd, cyrix, centaur;
    int32_t family, model, stepping;
    int32_t processors;
    char vendor[13];
};

// Detects on the first call (features and clock) and returns the clock rate in Hz as 32 bits
// (0xFFFFFFFF when larger); later calls only refill the CpuInfo record.
uint32_t SYS_detectcpu();
// The feature part of SYS_detectcpu, without the clock.
void SYS_detectfeatures();
const CpuInfo* SYS_getcpuinfo();
const CpuFlags& SYS_cpuflags();
// The model name derived from maker and features ("Pentium4", "AthlonXP", ...).
const char* SYS_cpuname();
// The clock rate in Hz, 64-bit (0 before detection).
uint64_t SYS_cpuclock();
uint64_t SYS_rdtsc();
uint64_t SYS_perfcounter();
uint64_t SYS_perffrequency();
// The system's nominal clock in MHz, 0 when it reports none.
uint32_t SYS_cpumhz();
// Forgets the detection so that the next SYS_detectcpu detects again (tests).
void SYS_resetcpu();
