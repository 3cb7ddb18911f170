// The VP6 codec of the movie player: reads the stream header chunk, keeps a small pool of output
// frames, drops frames to catch up and shows the decoding kit's current picture without copying.
#pragma once
#include "sound/movie/movie_types.h"

namespace AV {

// The kit's picture: planar YUV 4:2:0 in one block, luma (width + 96) x (height + 96) with the
// picture at row 48, column 48, then U and V of (width / 2 + 48) x (height / 2 + 48) with the
// picture at row 24, column 24. Rows run bottom-up (the first picture row is the bottom line).
struct Vp6Picture {
    const uint8_t* buffer = nullptr;
};
constexpr int kVp6Border = 48;

// Allocator handed to the kit: its blocks come from the movie memory hooks.
class Vp6KitAllocator {
  public:
    void* Allocate(int bytes);
    void Free(void* block);
    void AddRef() { ++references_; }
    // Deletes itself when the last reference goes.
    void Release();
    int peak() const { return peak_; }
    int current() const { return current_; }
    int count() const { return count_; }

  private:
    int references_ = 1;
    int peak_ = 0;
    int current_ = 0;
    int count_ = 0;
};

// The decoding kit behind the codec (libavcodec in the program, a fake in tests).
class Vp6Kit {
  public:
    virtual ~Vp6Kit() = default;
    virtual bool Init(Vp6KitAllocator* allocator) = 0;
    virtual bool CreateDecoder(int width, int height) = 0;
    virtual void SetOption(int option) = 0;
    virtual bool Decode(const uint8_t* payload, int bytes, int width, int height) = 0;
    virtual bool GetPicture(Vp6Picture* out) = 0;
    virtual void DestroyDecoder() = 0;
    virtual void End() = 0;
    // Why the last call failed.
    virtual const char* Error() const = 0;
};

// Makes the kit the codec uses; installed by tests, defaulting to the libavcodec kit.
using Vp6KitFactory = Vp6Kit* (*)();
void VP6_setKitFactory(Vp6KitFactory factory);
Vp6Kit* VP6_makeKit();

class Vp6Codec final : public Codec {
  public:
    explicit Vp6Codec(Vp6Kit* kit);
    ~Vp6Codec() override;
    Vp6Codec(const Vp6Codec&) = delete;
    Vp6Codec& operator=(const Vp6Codec&) = delete;

    int Init(FrameSource* source, ChunkSlot* first) override;
    Frame* Decode(int frameIndex) override;
    int CurrentFrame() const override { return counter_; }
    float FramesPerSecond() const override { return fps_; }
    void ReleaseFrame(Frame* frame) override;

    int width() const { return width_; }
    int height() const { return height_; }
    int skips() const { return skips_; }

  private:
    ChunkSlot* TakeChunk();
    bool ReadHeader(const ChunkSlot* chunk);

    Vp6Kit* kit_;
    Vp6KitAllocator* allocator_ = nullptr;
    bool kitReady_ = false;
    bool decoderReady_ = false;
    int width_ = 0;
    int height_ = 0;
    int lumaSize_ = 0;
    int chromaSize_ = 0;
    float fps_ = 0.0f;
    bool headerPending_ = true;
    int counter_ = 0;
    int skips_ = 0;
    FrameList inUse_;
    FrameList free_;
    FrameSource* source_ = nullptr;
};

} // namespace AV
