// Recursive critical sections of the core library.
#pragma once
#include <cstdint>

// A 32-bit word followed by the lock. Deleting the object writes "Ftum" into the word, which
// makes a use after deletion easy to spot in a memory dump.
struct CriticalSection {
    uint32_t word;
    alignas(16) unsigned char lock[64];
};

void SYS_initcritical(CriticalSection* section);
void SYS_deletecritical(CriticalSection* section);
// Recursive for the owning thread.
void SYS_entercritical(CriticalSection* section);
void SYS_leavecritical(CriticalSection* section);
