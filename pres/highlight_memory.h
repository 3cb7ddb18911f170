// The highlight store's own allocator: one fixed buffer divided into equal blocks that are
// chained into chunks, one chunk per stored highlight. Blocks are all the same size so that the
// blocks of any freed chunk serve any later highlight. The trackers live at the front of the
// buffer: chunk trackers (20 bytes each), block trackers (12 bytes each), then the blocks.
#pragma once
#include <cstdint>

namespace PRES {

class HighlightMemory {
  public:
    HighlightMemory(uint8_t* buffer, int size, int chunks, int blockSize);
    void Reset();
    // A free chunk with one block; -1 when no chunk or no block is free.
    int AllocChunk();
    void FreeChunk(int chunk);
    // Appends to the chunk; false (nothing written) when the free room is short.
    bool Write(int chunk, const void* source, int length);
    // From an offset of the chunk; false when its chain ends first.
    bool Read(int chunk, int offset, void* destination, int length) const;

    int BlockSize() const { return blockSize_; }
    int BlockCount() const { return blockCount_; }
    int FreeBlocks() const { return freeBlocks_; }
    int FreeChunks() const { return freeChunks_; }
    int Wasted() const { return wasted_; }

  private:
    struct ChunkTracker {
        int32_t inUse;
        int32_t first;
        int32_t last;
        int32_t freeInLast;
        int32_t written;
    };
    struct BlockTracker {
        int32_t inUse;
        int32_t next;
        uint32_t offset; // from the buffer start
    };
    static_assert(sizeof(ChunkTracker) == 20 && sizeof(BlockTracker) == 12);

    int FindFreeBlock(int from) const;
    int FindFreeChunk(int from) const;

    uint8_t* buffer_;
    ChunkTracker* chunks_;
    BlockTracker* blocks_;
    uint32_t firstBlock_;
    int blockSize_;
    int blockCount_;
    int freeBlocks_ = 0;
    int chunkCount_;
    int freeChunks_ = 0;
    int firstFreeBlock_ = 0;
    int firstFreeChunk_ = 0;
    int wasted_ = 0;
};

} // namespace PRES
