/*
 * Hands out address space in two stages: mmap first reserves a range that cannot be touched, then
 * mprotect opens and closes parts of it. Decommitting discards the contents before removing
 * access, so pages committed again read as zeros.
 */
#include "port/os/address_space.h"

#include <sys/mman.h>
#include <unistd.h>

namespace port {

void* reserveAddressSpace(size_t size) {
    void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

bool commitAddressSpace(void* address, size_t size) {
    return mprotect(address, size, PROT_READ | PROT_WRITE) == 0;
}

bool decommitAddressSpace(void* address, size_t size) {
    if (madvise(address, size, MADV_DONTNEED) != 0) return false;
    return mprotect(address, size, PROT_NONE) == 0;
}

bool discardPages(void* address, size_t size) {
    return madvise(address, size, MADV_DONTNEED) == 0;
}

bool discardWholePages(uintptr_t from, uintptr_t to) {
    static const uintptr_t page = addressSpacePageSize();
    // The start rounds up and the end down, so partly covered pages keep their data: with
    // 4096-byte pages, 5000 to 13000 becomes 8192 to 12288.
    const uintptr_t first = (from + page - 1) / page * page, last = to / page * page;
    return last > first && discardPages(reinterpret_cast<void*>(first), last - first);
}

void releaseAddressSpace(void* address, size_t size) {
    if (address) munmap(address, size);
}

size_t addressSpacePageSize() {
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? size_t(page) : 4096;
}

} // namespace port
