/*
 * Carves the caller's block into pieces from base_ upwards, while one descriptor per piece grows
 * down from the block's end. alloc and free edit that descriptor list through get and set, and
 * move limit_, the end of the usable range, by 8 bytes for each descriptor. Nothing here takes a
 * lock, so callers must serialise their calls.
 */
#include "sound/snd/snd_heap.h"

#include <cstring>

bool SndHeap::attach(void* block, uint32_t bytes) {
    detach();
    if (!block || bytes < 64) return false;
    std::memset(block, 0, bytes);
    block_ = static_cast<uint8_t*>(block);
    const uintptr_t start = reinterpret_cast<uintptr_t>(block_) + 24;
    // base_ lands 24 to 39 bytes into the block, depending on its alignment. Those 39 bytes and
    // the first 8-byte descriptor make up the 47 held back in limit_.
    base_ = reinterpret_cast<uint8_t*>((start + 15) & ~uintptr_t(15));
    size_ = bytes;
    limit_ = bytes - 47;
    lowestFree_ = bytes - 15;
    count_ = 0;
    return true;
}

void SndHeap::detach() {
    block_ = base_ = nullptr;
    size_ = limit_ = lowestFree_ = count_ = 0;
}

// Descriptor i (in address order) sits i x 8 bytes below the last 8 bytes of the block.
SndHeap::Descriptor SndHeap::get(uint32_t i) const {
    Descriptor d;
    std::memcpy(&d, block_ + size_ - 8 - 8 * size_t(i), sizeof d);
    return d;
}

void SndHeap::set(uint32_t i, Descriptor d) {
    std::memcpy(block_ + size_ - 8 - 8 * size_t(i), &d, sizeof d);
}

void* SndHeap::alloc(uint32_t bytes) {
    if (!block_ || bytes == 0 || bytes > limit_) return nullptr;
    const uint32_t size = (bytes + 15) & ~15u;
    uint32_t at = 0, slot = 0;
    bool found = false;
    // With blocks at 0 (16 bytes) and 48 (32 bytes), a request for 20 becomes 32 and fits the gap
    // from 16 to 48, so it gets offset 16 and slot 1.
    uint32_t gapStart = 0;
    for (uint32_t i = 0; i <= count_ && !found; ++i) {
        // The gap before descriptor i (the last pass: after the highest block).
        const uint32_t gapEnd = i < count_ ? get(i).offset : limit_;
        const uint32_t end = gapEnd < limit_ ? gapEnd : limit_;
        if (gapStart <= end && end - gapStart >= size) {
            at = gapStart, slot = i, found = true;
        } else if (i < count_) {
            const Descriptor d = get(i);
            gapStart = d.offset + d.size;
        }
    }
    if (!found || limit_ < 8) return nullptr;
    for (uint32_t i = count_; i > slot; --i)
        set(i, get(i - 1));
    set(slot, Descriptor{at, size});
    ++count_;
    limit_ -= 8;
    if (limit_ >= at + size && limit_ - (at + size) < lowestFree_)
        lowestFree_ = limit_ - (at + size);
    return base_ + at;
}

void SndHeap::free(void* p) {
    if (!owns(p)) return;
    const uint32_t offset = uint32_t(static_cast<uint8_t*>(p) - base_);
    for (uint32_t i = 0; i < count_; ++i) {
        if (get(i).offset != offset) continue;
        for (uint32_t k = i; k + 1 < count_; ++k)
            set(k, get(k + 1));
        --count_;
        limit_ += 8;
        return;
    }
}

bool SndHeap::owns(const void* p) const {
    const uint8_t* q = static_cast<const uint8_t*>(p);
    // A range test only: an address in the middle of a block passes too, and free then needs an
    // exact offset match.
    return block_ && q >= base_ && q < block_ + size_;
}

int SndHeap::peakPercent() const {
    if (size_ == 0) return 0;
    // In a 1024-byte block, one alloc(100) takes 112 and leaves limit_ at 969, so lowestFree_ is
    // 857 and the result 16.
    return int(uint64_t(size_ - lowestFree_) * 100 / size_);
}
