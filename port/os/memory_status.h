// The machine's physical memory.
#pragma once
#include <cstdint>

namespace port {

// Bytes of physical memory; 0 when the system does not say.
uint64_t physicalMemoryBytes();

} // namespace port
