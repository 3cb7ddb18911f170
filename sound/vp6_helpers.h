// Byte readers and the small virtual operations of the movie codec wrapper.
#pragma once
#include <cstdint>

// Big-endian / little-endian value of width 1 to 4 bytes; 0 for any other width.
uint32_t VP6_readBE(const uint8_t* bytes, int width);
uint32_t VP6_readNative(const uint8_t* bytes, int width);
// Data of a chunk record: when bit 0x10 of byte 13 is set, the record's address plus the 32-bit
// offset at its byte 16; otherwise the address of its byte 16.
const uint8_t* VP6_recordData(const uint8_t* record);

// A movie chunk: its bytes begin with the four-byte tag.
struct MovieChunk {
    const uint8_t* bytes;
    uint32_t size;
};
constexpr uint32_t kVp6KeyFrameTag = 0x4D56304B; // "MV0K"
// The chunk's tag read big-endian; "MV0K" for a null chunk (or one shorter than a tag).
uint32_t VP6_chunkTag(const MovieChunk* chunk);

// Where the codec takes its chunks from.
class MovieChunkSource {
  public:
    virtual ~MovieChunkSource() = default;
    virtual const MovieChunk* NextChunk() = 0;
};

class VP6_CODEC_INTERNAL {
  public:
    virtual ~VP6_CODEC_INTERNAL() = default;
    // The codec's chunk source; the frame number starts again at 0. Returns 2.
    virtual int SetSource(MovieChunkSource* source, int ignored);
    // Takes chunks up to the wanted frame (skipping to the next key frame when more than 16
    // frames behind); the last chunk taken, null when the source ran dry.
    virtual const MovieChunk* DecodeFrame(int wanted);
    virtual int GetFrameNumber() const;
    virtual float GetFrameRate() const;
    virtual void ReleaseFrame() {}

    void SetFrameRate(float rate) { frameRate_ = rate; }

  private:
    MovieChunkSource* source_ = nullptr;
    int frameNumber_ = 0;
    float frameRate_ = 0.0f;
};
