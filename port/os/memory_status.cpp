#include "port/os/memory_status.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <malloc.h>
#include <unistd.h>

namespace port {

uint64_t physicalMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return uint64_t(pages) * uint64_t(pageSize);
}

uint64_t residentMemoryBytes() {
    // The second field of statm is the resident set, in pages.
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long long size = 0, resident = 0;
    const int read = std::fscanf(f, "%llu %llu", &size, &resident);
    std::fclose(f);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (read != 2 || pageSize <= 0) return 0;
    return uint64_t(resident) * uint64_t(pageSize);
}

bool keepLargeBlocksApart(uint32_t bytes, uint32_t keptAtTop) {
#if defined(__GLIBC__)
    // Setting the bound also stops the library from moving it, and from moving the free space it
    // keeps at the heap's top (left at its 128 KiB default, that would give back and take again,
    // every frame, what a renderer frees and makes again each frame: each time system calls, a
    // flush of the address translations and page faults).
    return mallopt(M_MMAP_THRESHOLD, int(bytes)) == 1 &&
           mallopt(M_TRIM_THRESHOLD, int(std::min<uint32_t>(keptAtTop, INT_MAX))) == 1;
#else
    (void)bytes;
    (void)keptAtTop;
    return false;
#endif
}

} // namespace port
