/*
 * Reads integers out of raw bytes and steps through a movie's chunks to a wanted frame. SetSource
 * must come first and restarts the count; DecodeFrame then pulls chunks in order, counting one
 * frame for each, and finds key frames by their big-endian tags.
 */
#include "sound/vp6_helpers.h"

#include <cstring>

uint32_t VP6_readBE(const uint8_t* bytes, int width) {
    if (!bytes || width < 1 || width > 4) return 0;
    uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | bytes[i];
    return v;
}

uint32_t VP6_readNative(const uint8_t* bytes, int width) {
    if (!bytes || width < 1 || width > 4) return 0;
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | bytes[i];
    return v;
}

const uint8_t* VP6_recordData(const uint8_t* record) {
    if (!record) return nullptr;
    if (record[13] & 0x10) return record + VP6_readNative(record + 16, 4);
    return record + 16;
}

uint32_t VP6_chunkTag(const MovieChunk* chunk) {
    if (!chunk || !chunk->bytes || chunk->size < 4) return kVp6KeyFrameTag;
    return VP6_readBE(chunk->bytes, 4);
}

int VP6_CODEC_INTERNAL::SetSource(MovieChunkSource* source, int) {
    source_ = source;
    frameNumber_ = 0;
    return 2;
}

const MovieChunk* VP6_CODEC_INTERNAL::DecodeFrame(int wanted) {
    if (!source_) return nullptr;
    const MovieChunk* chunk = nullptr;
    // From frame 0, wanted 16 steps chunk by chunk and 17 skips. The skip does not look at wanted,
    // so it can end beyond it; the loop below then takes nothing and the key frame is returned.
    if (wanted - frameNumber_ > 16) {
        // Far behind: skip to the next key frame.
        while ((chunk = source_->NextChunk()) != nullptr) {
            ++frameNumber_;
            if (VP6_chunkTag(chunk) == kVp6KeyFrameTag) break;
        }
        if (!chunk) return nullptr;
    }
    while (frameNumber_ < wanted) {
        const MovieChunk* next = source_->NextChunk();
        if (!next) break;
        chunk = next;
        ++frameNumber_;
    }
    return chunk;
}

int VP6_CODEC_INTERNAL::GetFrameNumber() const {
    return frameNumber_;
}

float VP6_CODEC_INTERNAL::GetFrameRate() const {
    return frameRate_;
}
