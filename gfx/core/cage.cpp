#include "gfx/core/cage.h"

#include "port/os/address_space.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>

#if defined(PITCHSIDE_ASAN) || defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define CAGE_ASAN 1
#else
#define CAGE_ASAN 0
#endif

char* gCageBase = nullptr;

namespace {

constexpr uint64_t kSpan = uint64_t(1) << 32;
// The first 64 KiB are never handed out, so small words used as addresses fault.
constexpr uint64_t kFirst = uint64_t(1) << 16;
constexpr uint64_t kCommitStep = uint64_t(1) << 20;
constexpr uint64_t kGranule = 16;
// Free ranges of this size and more give their whole pages back to the system when the cage is
// trimmed.
constexpr uint64_t kDiscardFrom = uint64_t(1) << 16;
// Freed blocks stay resident for the next block that takes their room (the next load of the same
// object or buffer): the cage gives pages back once more than this has been freed since it last
// did, less what was taken again since, and whenever it is asked to (at the end of a match).
constexpr uint64_t kTrimAbove = uint64_t(4) << 20;

void poison(uint64_t offset, uint64_t size) {
#if CAGE_ASAN
    if (size) __asan_poison_memory_region(gCageBase + offset, size);
#else
    (void)offset;
    (void)size;
#endif
}

void unpoison(uint64_t offset, uint64_t size) {
#if CAGE_ASAN
    if (size) __asan_unpoison_memory_region(gCageBase + offset, size);
#else
    (void)offset;
    (void)size;
#endif
}

// Free ranges by start (to merge neighbours) and by size (best fit), live blocks by start.
struct CageState {
    std::mutex lock;
    std::map<uint64_t, uint64_t> freeByStart;
    std::set<std::pair<uint64_t, uint64_t>> freeBySize;
    std::unordered_map<uint64_t, std::pair<uint64_t, uint64_t>> live; // {taken, asked}
    uint64_t committed = 0; // bytes from the cage start that are readable and writable
    uint64_t liveBytes = 0;
    uint64_t freedSinceTrim = 0;
    bool failed = false;
};

CageState& state() {
    static CageState* s = new CageState; // lives as long as the process: static strings use it
    return *s;
}

void addFree(CageState& s, uint64_t start, uint64_t size) {
    auto next = s.freeByStart.lower_bound(start);
    if (next != s.freeByStart.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second == start) {
            start = prev->first;
            size += prev->second;
            s.freeBySize.erase({prev->second, prev->first});
            s.freeByStart.erase(prev);
        }
    }
    if (next != s.freeByStart.end() && start + size == next->first) {
        size += next->second;
        s.freeBySize.erase({next->second, next->first});
        s.freeByStart.erase(next);
    }
    s.freeByStart[start] = size;
    s.freeBySize.insert({size, start});
}

void removeFree(CageState& s, uint64_t start, uint64_t size) {
    s.freeByStart.erase(start);
    s.freeBySize.erase({size, start});
}

bool reserveLocked(CageState& s) {
    if (gCageBase) return true;
    if (s.failed) return false;
    void* base = port::reserveAddressSpace(kSpan);
    if (!base) {
        s.failed = true;
        return false;
    }
    gCageBase = static_cast<char*>(base);
    s.committed = kFirst;
    addFree(s, kFirst, kSpan - kFirst);
    return true;
}

bool commitTo(CageState& s, uint64_t end) {
    if (end <= s.committed) return true;
    uint64_t newEnd = (end + kCommitStep - 1) / kCommitStep * kCommitStep;
    if (newEnd > kSpan) newEnd = kSpan;
    if (!port::commitAddressSpace(gCageBase + s.committed, newEnd - s.committed)) return false;
    poison(s.committed, newEnd - s.committed);
    s.committed = newEnd;
    return true;
}

// Gives back the whole pages of every large free range that lies in the committed part.
uint64_t trimLocked(CageState& s) {
    s.freedSinceTrim = 0;
    uint64_t given = 0;
    for (const auto& [start, size] : s.freeByStart) {
        if (start >= s.committed) break;
        const uint64_t end = std::min(start + size, s.committed);
        if (end - start < kDiscardFrom) continue;
        if (port::discardWholePages(reinterpret_cast<uintptr_t>(gCageBase + start),
                                    reinterpret_cast<uintptr_t>(gCageBase + end)))
            given += end - start;
    }
    return given;
}

} // namespace

bool CAGE_reserve() {
    CageState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return reserveLocked(s);
}

void* CAGE_alloc(size_t size, size_t alignment) {
    if (size > kSpan / 2) return nullptr;
    if (alignment < kGranule) alignment = kGranule;
    if (alignment & (alignment - 1) || alignment > (size_t(1) << 20)) return nullptr;
    const uint64_t need = (uint64_t(size ? size : 1) + kGranule - 1) / kGranule * kGranule;
    CageState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!reserveLocked(s)) return nullptr;
    for (auto it = s.freeBySize.lower_bound({need, 0}); it != s.freeBySize.end(); ++it) {
        const uint64_t start = it->second, rangeSize = it->first;
        const uint64_t at = (start + alignment - 1) / alignment * alignment;
        if (at + need > start + rangeSize) continue;
        if (!commitTo(s, at + need)) return nullptr;
        removeFree(s, start, rangeSize);
        if (at > start) addFree(s, start, at - start);
        if (start + rangeSize > at + need) addFree(s, at + need, start + rangeSize - at - need);
        s.live[at] = {need, size};
        s.liveBytes += need;
        // What is taken again is most likely what was freed last, still resident.
        s.freedSinceTrim -= std::min(s.freedSinceTrim, need);
        unpoison(at, size); // the rounding slack stays poisoned
        return gCageBase + at;
    }
    return nullptr;
}

bool CAGE_free(void* block) {
    if (!block) return true;
    if (!CAGE_contains(block)) return false;
    CageState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    const uint64_t at = uint64_t(static_cast<char*>(block) - gCageBase);
    auto it = s.live.find(at);
    if (it == s.live.end()) return false;
    const uint64_t size = it->second.first;
    s.live.erase(it);
    s.liveBytes -= size;
    poison(at, size);
    addFree(s, at, size);
    s.freedSinceTrim += size;
    if (s.freedSinceTrim > kTrimAbove) trimLocked(s);
    return true;
}

size_t CAGE_trim() {
    CageState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return gCageBase ? size_t(trimLocked(s)) : 0;
}

size_t CAGE_blockSize(const void* block) {
    if (!block || !CAGE_contains(block)) return 0;
    CageState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.live.find(uint64_t(static_cast<const char*>(block) - gCageBase));
    return it == s.live.end() ? 0 : size_t(it->second.second);
}

bool CAGE_contains(const void* p, size_t size) {
    if (!gCageBase || !p) return false;
    const uintptr_t offset = uintptr_t(p) - uintptr_t(gCageBase);
    return offset < kSpan && size <= kSpan - offset;
}

size_t CAGE_liveBytes() {
    CageState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return size_t(s.liveBytes);
}

size_t CAGE_committedBytes() {
    CageState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return gCageBase ? size_t(s.committed) : 0;
}

void CAGE_outside(const void* p) {
    std::fprintf(stderr, "address %p lies outside the pointer cage\n", p);
    std::abort();
}
