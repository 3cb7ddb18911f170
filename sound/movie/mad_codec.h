// The MAD video codec: key frames, forward-predicted frames that become the reference, and
// predicted frames that are not kept (and may be dropped to catch up).
#pragma once
#include "sound/movie/movie_types.h"

namespace AV {

class MadCodec final : public Codec {
  public:
    MadCodec() = default;
    ~MadCodec() override;
    MadCodec(const MadCodec&) = delete;
    MadCodec& operator=(const MadCodec&) = delete;

    int Init(FrameSource* source, ChunkSlot* first) override;
    Frame* Decode(int frameIndex) override;
    int CurrentFrame() const override { return counter_; }
    float FramesPerSecond() const override { return fps_; }
    void ReleaseFrame(Frame* frame) override;

    int width() const { return width_; }
    int height() const { return height_; }

  private:
    ChunkSlot* TakeChunk();
    Frame* DecodeChunk(const ChunkSlot* chunk);
    Frame* NewFrame(int useCount, const char* outOfFrames);
    void Drop(Frame*& frame);

    float fps_ = 0.0f;
    int32_t duration_ = 0;
    bool first_ = true;
    int width_ = 0;
    int height_ = 0;
    Frame* reference_ = nullptr;
    int counter_ = 0;
    FrameList inUse_;
    FrameList free_;
    FrameSource* source_ = nullptr;
};

// Decodes one chunk's macroblocks into the planes of out (width x height luma, then U and V),
// predicting from ref (null: none). False with a message for a damaged chunk.
bool MAD_decodePicture(const uint8_t* chunk, uint32_t size, int width, int height,
                       const uint8_t* ref, uint8_t* out, bool prediction, const char** error);

} // namespace AV
