// Types shared by the movie player, its codecs and the frame-to-texture object: the host's
// memory hooks, decoded frames, the chunk slots the demultiplexer fills, the codec interface and
// the frame source that sits between the player and its codec.
#pragma once
#include <cstdint>
#include <new>
#include <utility>

struct AVMemoryHooks {
    void* (*allocate)(const char* name, int bytes, int flags, int alignment, int memType) = nullptr;
    void (*free)(void* block) = nullptr;
    int memType = 0;
};
// The process-wide hooks; both functions are null until the host installs them.
AVMemoryHooks& AV_memoryHooks();
// Hooks over the C heap, for hosts without an allocator of their own (tests, tools).
void AV_useHeapHooks();
void* AV_alloc(const char* name, int bytes, int alignment);
void AV_free(void* block);
// Objects of the movie library live in blocks from the hooks.
template <class T, class... Args> T* AV_new(Args&&... args) {
    void* memory = AV_alloc("", int(sizeof(T)), int(alignof(T)));
    return memory ? new (memory) T(std::forward<Args>(args)...) : nullptr;
}
template <class T> void AV_delete(T* object) {
    if (!object) return;
    object->~T();
    AV_free(object);
}

namespace AV {

// Chunk tags read as big-endian words.
constexpr uint32_t tag(const char (&t)[5]) {
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 |
           uint32_t(uint8_t(t[2])) << 8 | uint32_t(uint8_t(t[3]));
}
constexpr uint32_t kTagVp6Header = tag("MVhd");
constexpr uint32_t kTagVp6Key = tag("MV0K");
constexpr uint32_t kTagVp6Delta = tag("MV0F");
constexpr uint32_t kTagMadKey = tag("MADk");
constexpr uint32_t kTagMadForward = tag("MADm");
constexpr uint32_t kTagMadExtra = tag("MADe");
constexpr int kChunkHeaderBytes = 8;

enum FrameKind : int { kFrameMad = 1, kFrameVp6 = 3 };

// The picture a frame shows: planar YUV 4:2:0. Y, U and V point into the frame's block; the luma
// stride is stride bytes, the chroma planes use half of it.
struct FrameShape {
    uint8_t type = 0;
    int width = 0;
    int height = 0;
    int stride = 0;
    const uint8_t* y = nullptr;
    const uint8_t* u = nullptr;
    const uint8_t* v = nullptr;
};

struct Frame {
    int kind = 0;
    FrameShape shape;
    uint8_t* block = nullptr; // pixels the frame owns (MAD); null when it shows the kit's buffer
    Frame* prev = nullptr;
    Frame* next = nullptr;
    int useCount = 0;
};

// A doubly linked list of frames (the codecs keep one in use and one free).
struct FrameList {
    Frame* head = nullptr;
    void push(Frame* frame);
    void remove(Frame* frame);
    Frame* pop();
    bool contains(const Frame* frame) const;
};

struct ChunkSlot {
    uint8_t* packet = nullptr;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
};
uint32_t chunkTag(const ChunkSlot* slot);

class FrameSource;

class Codec {
  public:
    virtual ~Codec() = default;
    virtual int Init(FrameSource* source, ChunkSlot* first) = 0;
    virtual Frame* Decode(int frameIndex) = 0;
    virtual int CurrentFrame() const = 0;
    virtual float FramesPerSecond() const = 0;
    virtual void ReleaseFrame(Frame* frame) = 0;
    // Why the last decode gave no frame besides the end of the movie ("" when it did not fail).
    const char* Error() const { return error_; }

  protected:
    void Fail(const char* message);
    const char* error_ = "";
};

// Chunk functions the demultiplexer gives the frame source.
using NextChunkFunction = ChunkSlot* (*)(void* context);
using ReleaseChunkFunction = void (*)(void* context, ChunkSlot* slot);

class FrameSource {
  public:
    FrameSource(void* context, NextChunkFunction next, ReleaseChunkFunction release, int option);
    ~FrameSource();
    FrameSource(const FrameSource&) = delete;
    FrameSource& operator=(const FrameSource&) = delete;

    // The pending chunk when there is one, else the next from the demultiplexer (null at the end).
    ChunkSlot* NextChunk();
    void ReleaseChunk(ChunkSlot* slot);
    // Installs the codec the first chunk chose, with that chunk pending for its first request.
    void SetCodec(Codec* codec, ChunkSlot* first);
    // Decodes through the codec; until one exists, pulls chunks so that the demultiplexer can
    // make it. Null at the end, on failure, or when no chunk chose a codec.
    Frame* Decode(int frameIndex);
    void ReleaseFrame(Frame* frame);
    Codec* codec() const { return codec_; }
    int option() const { return option_; }
    void SetPending(ChunkSlot* slot) { pending_ = slot; }

  private:
    ChunkSlot* pending_ = nullptr;
    void* context_;
    NextChunkFunction next_;
    ReleaseChunkFunction release_;
    int option_;
    Codec* codec_ = nullptr;
};

// Non-fatal report of a codec failure: the message goes to the alert channel and the caller
// ends the movie, where the program used to end.
void reportCodecError(const char* message);

} // namespace AV
