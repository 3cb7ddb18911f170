/*
 * Hands out chunks of storage that grow block by block inside one caller-owned buffer, where its
 * own trackers also live. AllocChunk claims a chunk with one block, Write appends and chains more
 * blocks as needed, Read follows the chain, and FreeChunk returns the blocks. The free counts and
 * the lowest free indices are shared by these methods and must change together with the trackers.
 */
#include "pres/highlight_memory.h"

#include <cstring>

#include "platform/error.h"

namespace PRES {

// The tracker count is first worked out as if block trackers took no room, then the blocks are
// counted in what is left. With 1048576 bytes, 21 chunks and blocks of 4096, the chunk trackers
// take 420 bytes, 255 block trackers take 3060, and 255 blocks fit from offset 3480, leaving 616
// bytes over.
HighlightMemory::HighlightMemory(uint8_t* buffer, int size, int chunks, int blockSize)
    : buffer_(buffer), blockSize_(blockSize), chunkCount_(chunks) {
    PRINT_channel(PRINT_CHANNEL_MEMORY,
                  "Constructing MemoryManager with size %i, block size %i, chunk count %i.\n", size,
                  blockSize, chunks);
    const int chunkBytes = 20 * chunks;
    chunks_ = reinterpret_cast<ChunkTracker*>(buffer);
    PRINT_channel(PRINT_CHANNEL_MEMORY, "Chunk trackers allocated, memory usage: %i.\n",
                  chunkBytes);
    const int trackers = size > chunkBytes ? (size - chunkBytes) / blockSize : 0;
    blocks_ = reinterpret_cast<BlockTracker*>(buffer + chunkBytes);
    PRINT_channel(PRINT_CHANNEL_MEMORY, "Block trackers allocated, memory usage: %i.\n",
                  12 * trackers);
    firstBlock_ = uint32_t(chunkBytes + 12 * trackers);
    const int rest = size - int(firstBlock_);
    blockCount_ = rest > 0 ? rest / blockSize : 0;
    if (blockCount_ > trackers) blockCount_ = trackers;
    PRINT_channel(PRINT_CHANNEL_MEMORY, "Blocks allocated, count: %i, memory usage: %i.\n",
                  blockCount_, blockCount_ * blockSize);
    Reset();
    wasted_ = rest - blockCount_ * blockSize;
    PRINT_channel(PRINT_CHANNEL_MEMORY, "Done constructing MemoryManager, wasted memory: %ib.\n",
                  wasted_);
}

// Frees all chunks at once by rewriting the trackers; the bytes in the blocks are left as they
// are.
void HighlightMemory::Reset() {
    for (int c = 0; c < chunkCount_; ++c)
        chunks_[c] = {0, -1, -1, blockSize_, 0};
    for (int b = 0; b < blockCount_; ++b)
        blocks_[b] = {0, -1, firstBlock_ + uint32_t(b) * uint32_t(blockSize_)};
    freeBlocks_ = blockCount_;
    freeChunks_ = chunkCount_;
    firstFreeBlock_ = 0;
    firstFreeChunk_ = 0;
    PRINT_channel(PRINT_CHANNEL_MEMORY, "MemoryManager reset.\n");
}

// Returns the block count when nothing is free. That is above any real index, so the next block
// freed lowers firstFreeBlock_ correctly.
int HighlightMemory::FindFreeBlock(int from) const {
    for (int b = from < 0 ? 0 : from; b < blockCount_; ++b)
        if (!blocks_[b].inUse) return b;
    return blockCount_;
}

int HighlightMemory::FindFreeChunk(int from) const {
    for (int c = from < 0 ? 0 : from; c < chunkCount_; ++c)
        if (!chunks_[c].inUse) return c;
    return chunkCount_;
}

int HighlightMemory::AllocChunk() {
    if (freeChunks_ == 0 || freeBlocks_ == 0) return -1;
    const int c = firstFreeChunk_;
    const int b = firstFreeBlock_;
    chunks_[c] = {1, b, b, blockSize_, 0};
    blocks_[b].inUse = 1;
    blocks_[b].next = -1;
    --freeChunks_;
    --freeBlocks_;
    // The index just taken was the lowest free one, so the search can start right after it.
    firstFreeChunk_ = FindFreeChunk(c + 1);
    firstFreeBlock_ = FindFreeBlock(b + 1);
    return c;
}

void HighlightMemory::FreeChunk(int chunk) {
    if (chunk < 0 || chunk >= chunkCount_ || !chunks_[chunk].inUse) return;
    ChunkTracker& c = chunks_[chunk];
    for (int b = c.first; b >= 0 && b < blockCount_;) {
        // The link must be read before it is cleared, or the rest of the chain would be lost.
        const int next = blocks_[b].next;
        blocks_[b].inUse = 0;
        blocks_[b].next = -1;
        ++freeBlocks_;
        if (b < firstFreeBlock_) firstFreeBlock_ = b;
        b = next;
    }
    c = {0, -1, -1, blockSize_, 0};
    ++freeChunks_;
    if (chunk < firstFreeChunk_) firstFreeChunk_ = chunk;
}

// The room is checked for the whole length first, so the loop cannot run out of blocks halfway.
// With 96 bytes left in the last block of 4096, writing 5000 copies 96, then 4096, then 808, and
// leaves 3288 free.
bool HighlightMemory::Write(int chunk, const void* source, int length) {
    if (chunk < 0 || chunk >= chunkCount_ || !chunks_[chunk].inUse || length < 0) return false;
    ChunkTracker& c = chunks_[chunk];
    if (int64_t(length) > int64_t(freeBlocks_) * blockSize_ + c.freeInLast) return false;
    const uint8_t* from = static_cast<const uint8_t*>(source);
    int left = length;
    while (left > 0) {
        // A new block is taken only while data remains, so a write that ends exactly on a block's
        // end claims no empty block.
        if (c.freeInLast == 0) {
            const int b = firstFreeBlock_;
            blocks_[b].inUse = 1;
            blocks_[b].next = -1;
            blocks_[c.last].next = b;
            c.last = b;
            c.freeInLast = blockSize_;
            --freeBlocks_;
            firstFreeBlock_ = FindFreeBlock(b + 1);
        }
        const int n = left < c.freeInLast ? left : c.freeInLast;
        std::memcpy(buffer_ + blocks_[c.last].offset + (blockSize_ - c.freeInLast), from,
                    size_t(n));
        from += n;
        left -= n;
        c.freeInLast -= n;
    }
    c.written += length;
    return true;
}

// The limit is the end of the chain, not the number of bytes written, so the caller must know how
// much it stored. On false, part of the destination may already be filled.
bool HighlightMemory::Read(int chunk, int offset, void* destination, int length) const {
    if (chunk < 0 || chunk >= chunkCount_ || !chunks_[chunk].inUse || offset < 0 || length < 0)
        return false;
    int b = chunks_[chunk].first;
    // Whole blocks are skipped along the chain until the offset falls inside one.
    while (offset >= blockSize_) {
        if (b < 0 || b >= blockCount_) return false;
        b = blocks_[b].next;
        offset -= blockSize_;
    }
    uint8_t* to = static_cast<uint8_t*>(destination);
    while (length > 0) {
        if (b < 0 || b >= blockCount_) return false;
        const int n = length < blockSize_ - offset ? length : blockSize_ - offset;
        std::memcpy(to, buffer_ + blocks_[b].offset + offset, size_t(n));
        to += n;
        length -= n;
        offset = 0;
        b = blocks_[b].next;
    }
    return true;
}

} // namespace PRES
