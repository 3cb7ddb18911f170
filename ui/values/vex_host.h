// The host's callback table through which the UI runtime reaches memory and tracing. The runtime
// allocates nothing except through these slots.
#pragma once
#include <cstddef>

struct VexUserFunctions {
    void* (*Allocate)(size_t size);              // slot 0
    void (*Free)(void* block);                   // slot 1
    void (*FreeSized)(void* block, size_t size); // slot 2
    void (*SpareSlot3)();                        // slot 3, never called
    void (*FrameCommandHook)(unsigned argb);     // slot 4
    void (*Trace)(const char* format, ...);      // slot 5
};

// Installs the host table (null removes it). The table must outlive the runtime.
void VexHost_install(const VexUserFunctions* table);
const VexUserFunctions* VexHost_table();

// Allocation through the installed table; null when no table is installed or the host fails.
void* VexHost_allocate(size_t size);
// Zeroed allocation through slot 0.
void* VexHost_allocateZeroed(size_t size);
void VexHost_free(void* block);
void VexHost_freeSized(void* block, size_t size);
// Formats a trace line and hands it to slot 5 when the host has one.
void VexHost_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A default table over the C library (tests and tools install it; the UI host replaces slots).
const VexUserFunctions* VexHost_defaultTable();
