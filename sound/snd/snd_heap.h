// The library heap: blocks carved out of one caller-given block, with 8-byte descriptors
// {offset, size} growing down from its end, kept in address order.
#pragma once
#include <cstdint>

class SndHeap {
  public:
    // Zeroes the block and lays the heap over it; false when it is too small to hold anything.
    bool attach(void* block, uint32_t bytes);
    void detach();
    // Rounds up to 16 bytes; first fit in address order; null when nothing fits.
    void* alloc(uint32_t bytes);
    // A pointer the heap did not hand out is ignored.
    void free(void* block);
    // Highest use ever seen, in percent of the block.
    int peakPercent() const;
    uint32_t blockCount() const { return count_; }
    bool owns(const void* p) const;

  private:
    struct Descriptor {
        uint32_t offset;
        uint32_t size;
    };
    Descriptor get(uint32_t i) const;
    void set(uint32_t i, Descriptor d);

    uint8_t* block_ = nullptr;
    uint8_t* base_ = nullptr;
    uint32_t size_ = 0;
    uint32_t limit_ = 0;
    uint32_t lowestFree_ = 0;
    uint32_t count_ = 0;
};
