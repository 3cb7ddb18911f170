// A frame source fed from chunks held in memory, for the codec tests.
#pragma once
#include "sound/movie/movie_types.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace movie_test {

// A FrameSource gets the feed as its context pointer and calls the two static functions. Slots
// point straight into chunks, so those bytes must stay unchanged while slots are in use.
struct ChunkFeed {
    std::vector<std::vector<uint8_t>> chunks;
    size_t next = 0;
    // A deque, because push_back leaves pointers to its earlier elements valid, and Next hands
    // such pointers out.
    std::deque<AV::ChunkSlot> slots;
    int released = 0;

    static AV::ChunkSlot* Next(void* context) {
        auto* feed = static_cast<ChunkFeed*>(context);
        if (feed->next >= feed->chunks.size()) return nullptr;
        const std::vector<uint8_t>& c = feed->chunks[feed->next++];
        feed->slots.push_back({nullptr, c.data(), uint32_t(c.size())});
        return &feed->slots.back();
    }
    static void Release(void* context, AV::ChunkSlot*) {
        ++static_cast<ChunkFeed*>(context)->released;
    }
};

// Flat planar YUV 4:2:0 pictures.
inline std::vector<uint8_t> flatPicture(int w, int h, uint8_t y, uint8_t u = 128, uint8_t v = 128) {
    std::vector<uint8_t> p(size_t(w * h * 3 / 2), y);
    // For 32 x 16, Y takes 512 bytes, then U and V 128 each.
    std::fill(p.begin() + w * h, p.begin() + w * h + w * h / 4, u);
    std::fill(p.begin() + w * h + w * h / 4, p.end(), v);
    return p;
}

} // namespace movie_test
