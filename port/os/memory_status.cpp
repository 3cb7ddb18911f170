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

bool keepLargeBlocksApart(uint32_t bytes) {
#if defined(__GLIBC__)
    // Setting the bound also stops the library from moving it, and from moving the amount of free
    // space at the heap's top that it keeps rather than giving back: left at its small default,
    // the renderer's blocks of a few hundred KiB, freed and made again every frame, shrank the
    // heap and grew it back (each time a system call, a flush of the address translations and
    // page faults). Twice the bound, as the library's own moving rule would set it.
    const uint64_t keep = std::min<uint64_t>(uint64_t(bytes) * 2, INT_MAX);
    return mallopt(M_MMAP_THRESHOLD, int(bytes)) == 1 && mallopt(M_TRIM_THRESHOLD, int(keep)) == 1;
#else
    (void)bytes;
    return false;
#endif
}

} // namespace port
