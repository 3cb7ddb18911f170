// The machine's physical memory and the process's own use of it.
#pragma once
#include <cstdint>

namespace port {

// Bytes of physical memory; 0 when the system does not say.
uint64_t physicalMemoryBytes();

// Bytes of this process's memory resident in physical memory now; 0 when the system does not say.
uint64_t residentMemoryBytes();

} // namespace port
