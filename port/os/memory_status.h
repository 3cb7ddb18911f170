// The machine's physical memory and the process's own use of it.
#pragma once
#include <cstdint>

namespace port {

// Bytes of physical memory; 0 when the system does not say.
uint64_t physicalMemoryBytes();

// Bytes of this process's memory resident in physical memory now; 0 when the system does not say.
uint64_t residentMemoryBytes();

// From now on, blocks of `bytes` and more that the C library hands out have mappings of their own
// and go back to the system when freed. By default the library raises that bound to the size of
// each large block freed, so that a renderer which makes and frees large blocks frame after
// frame takes them from the heap instead, whose resident size then creeps up through a match.
// Free space at the heap's top goes back to the system only beyond `keptAtTop` bytes. Call before
// any thread starts. False when the library refuses.
bool keepLargeBlocksApart(uint32_t bytes, uint32_t keptAtTop);

} // namespace port
