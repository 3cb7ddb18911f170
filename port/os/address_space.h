// Reserved address space: a range that takes no memory until parts of it are committed.
#pragma once
#include <cstddef>
#include <cstdint>

namespace port {

// Reserves `size` bytes of address space with no access and no backing store. Null on failure.
void* reserveAddressSpace(size_t size);
// Makes [address, address + size) readable and writable (page-aligned start and size).
bool commitAddressSpace(void* address, size_t size);
// Gives the pages back to the system and makes them inaccessible again; the range stays reserved.
bool decommitAddressSpace(void* address, size_t size);
// Gives the pages of [address, address + size) back to the system (page-aligned start and size);
// the range stays readable and writable and reads as zeros until written again.
bool discardPages(void* address, size_t size);
// Gives back the whole pages that lie inside [from, to); false when there is none.
bool discardWholePages(uintptr_t from, uintptr_t to);
// Returns a whole reservation.
void releaseAddressSpace(void* address, size_t size);
// Bytes of one page of address space.
size_t addressSpacePageSize();

} // namespace port
