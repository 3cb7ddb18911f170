// Processor identification, processor count, nominal clock, thread processor time and
// time-stamp counter.
#pragma once
#include <cstdint>

namespace port {

struct CpuidRegs {
    uint32_t eax, ebx, ecx, edx;
};

// Executes CPUID for the leaf (sub-leaf 0). False when the processor has no CPUID instruction
// (every processor that is not x86).
bool cpuid(uint32_t leaf, CpuidRegs& out);
// Tests describe an imaginary processor through their own CPUID. Null restores the real one.
using CpuidSource = bool (*)(uint32_t leaf, CpuidRegs& out);
void setCpuidSource(CpuidSource source);

// Number of processors the system reports (at least 1).
int cpuProcessorCount();

// The nominal clock in MHz that the system reports ("cpu MHz" of /proc/cpuinfo, rounded),
// 0 when it reports none.
uint32_t cpuMhz();
// The "cpu MHz" value of the first processor in a /proc/cpuinfo text, rounded; 0 when absent.
uint32_t cpuParseMhz(const char* text);
using CpuMhzSource = uint32_t (*)();
void setCpuMhzSource(CpuMhzSource source);

// Processor time the calling thread has used, in nanoseconds (user and system): what a piece of
// work costs, which a loaded machine does not stretch as it stretches real time.
uint64_t threadCpuNs();

// The processor's time-stamp counter (the monotonic clock in ns where there is none).
uint64_t cpuTimeStamp();
using TimeStampSource = uint64_t (*)();
void setTimeStampSource(TimeStampSource source);

} // namespace port
