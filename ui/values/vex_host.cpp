/*
 * Passes allocation, freeing and tracing on to the installed callback table, and offers a default
 * table built on the C library. While no table is installed, allocation yields null, and freeing
 * and tracing do nothing. Blocks go back through the table installed at the time of freeing, so
 * tables should not be exchanged while blocks are in use.
 */
#include "ui/values/vex_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
const VexUserFunctions* g_vexHostTable = nullptr;

void* VexHostDefaultAllocate(size_t size) {
    // malloc(0) may return null, which callers would take for a failed allocation, so an empty
    // request asks for one byte.
    return std::malloc(size ? size : 1);
}
void VexHostDefaultFree(void* block) {
    std::free(block);
}
void VexHostDefaultFreeSized(void* block, size_t) {
    std::free(block);
}
void VexHostDefaultTrace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}
VexUserFunctions VexHostDefaults() {
    // Value initialization leaves the slots that are not set below null.
    VexUserFunctions table{};
    table.Allocate = VexHostDefaultAllocate;
    table.Free = VexHostDefaultFree;
    table.FreeSized = VexHostDefaultFreeSized;
    table.Trace = VexHostDefaultTrace;
    return table;
}
const VexUserFunctions kVexHostDefaults = VexHostDefaults();
} // namespace

void VexHost_install(const VexUserFunctions* table) {
    g_vexHostTable = table;
}

const VexUserFunctions* VexHost_table() {
    return g_vexHostTable;
}

const VexUserFunctions* VexHost_defaultTable() {
    return &kVexHostDefaults;
}

void* VexHost_allocate(size_t size) {
    if (!g_vexHostTable || !g_vexHostTable->Allocate) return nullptr;
    return g_vexHostTable->Allocate(size);
}

void* VexHost_allocateZeroed(size_t size) {
    void* block = VexHost_allocate(size);
    if (block) std::memset(block, 0, size);
    return block;
}

void VexHost_free(void* block) {
    if (!block || !g_vexHostTable || !g_vexHostTable->Free) return;
    g_vexHostTable->Free(block);
}

void VexHost_freeSized(void* block, size_t size) {
    if (!block || !g_vexHostTable) return;
    // A host without the sized slot still frees through the plain one.
    if (g_vexHostTable->FreeSized)
        g_vexHostTable->FreeSized(block, size);
    else if (g_vexHostTable->Free)
        g_vexHostTable->Free(block);
}

void VexHost_trace(const char* format, ...) {
    if (!g_vexHostTable || !g_vexHostTable->Trace) return;
    char line[1024];
    va_list args;
    va_start(args, format);
    // Longer lines are cut to 1023 characters and the terminating zero.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // The finished text goes in as an argument, since a percent sign in it would otherwise be read
    // as a format again.
    g_vexHostTable->Trace("%s", line);
}
