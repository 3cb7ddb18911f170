// The fuzz targets built into one executable (fuzz_check): each target's entry, renamed.
#pragma once
#include <cstddef>
#include <cstdint>

namespace fuzz_check {

struct Target {
    const char* name;
    int (*entry)(const uint8_t* data, size_t size);
};

// Every target, ending with a null name.
extern const Target kTargets[];

} // namespace fuzz_check
