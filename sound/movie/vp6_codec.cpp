/*
 * Turns the chunks of a VP6 movie into frames for the player. The first chunk must be the stream
 * header, which sets size and rate, fills the frame pool and opens the decoder; each later call
 * takes a chunk, decodes it through the kit and returns a pooled frame. A count of the chunks
 * taken is compared with the frame number asked for, to decide whether to drop frames. Frames hold
 * no pixels of their own: they all point into the kit's one picture buffer, so a new decode
 * changes what earlier frames show.
 */
#include "sound/movie/vp6_codec.h"

#include <new>

namespace AV {

namespace {

// Null selects the libavcodec kit.
Vp6KitFactory g_vp6CodecKitFactory = nullptr;

// Builds the value byte by byte, low byte first, so the data needs no alignment: 30 75 00 00 in
// hex gives 0x7530, or 30000.
uint32_t vp6Read32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t vp6Read16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

bool vp6IsFrame(uint32_t tag) {
    return tag == kTagVp6Key || tag == kTagVp6Delta;
}

// Bounds the buffer arithmetic: at 4096 x 4096 the bordered picture takes 26359296 bytes, which
// fits easily in an int.
constexpr int kVp6MaxSide = 4096;

} // namespace

Vp6Kit* VP6_makeAvcodecKit(); // vp6_avcodec_kit.cpp

void VP6_setKitFactory(Vp6KitFactory factory) {
    g_vp6CodecKitFactory = factory;
}

Vp6Kit* VP6_makeKit() {
    return g_vp6CodecKitFactory ? g_vp6CodecKitFactory() : VP6_makeAvcodecKit();
}

void* Vp6KitAllocator::Allocate(int bytes) {
    if (bytes < 0) return nullptr;
    // The 4 extra bytes in front store the requested size, so Free can correct the totals without
    // being told it. The totals leave these bytes out.
    auto* block = static_cast<int32_t*>(AV_alloc("MyAllocator::Alloc", bytes + 4, 4));
    if (!block) return nullptr;
    block[0] = bytes;
    current_ += bytes;
    ++count_;
    if (current_ > peak_) peak_ = current_;
    return block + 1;
}

void Vp6KitAllocator::Free(void* block) {
    if (!block) return;
    // Steps back to the stored size, so only pointers that came from Allocate may be passed in.
    int32_t* whole = static_cast<int32_t*>(block) - 1;
    current_ -= whole[0];
    --count_;
    AV_free(whole);
}

void Vp6KitAllocator::Release() {
    // The count starts at 1 for the codec, and the kit adds its own. The object was made from hook
    // memory, so it is destroyed by hand and given back through AV_free, not delete.
    if (--references_ == 0) {
        this->~Vp6KitAllocator();
        AV_free(this);
    }
}

Vp6Codec::Vp6Codec(Vp6Kit* kit) : kit_(kit) {
    allocator_ = AV_new<Vp6KitAllocator>();
    // A constructor cannot return a failure, so it is only noted here; ReadHeader reports it on
    // the first Decode.
    kitReady_ = kit_ && allocator_ && kit_->Init(allocator_);
}

Vp6Codec::~Vp6Codec() {
    for (FrameList* list : {&inUse_, &free_})
        while (Frame* f = list->pop())
            AV_free(f);
    if (kit_) {
        // The decoder returns its buffer through the allocator, so it goes first, then the kit's
        // reference, and the codec's own reference last.
        if (decoderReady_) kit_->DestroyDecoder();
        if (kitReady_) kit_->End();
        delete kit_;
    }
    if (allocator_) allocator_->Release();
}

int Vp6Codec::Init(FrameSource* source, ChunkSlot*) {
    source_ = source;
    counter_ = 0;
    return 2;
}

ChunkSlot* Vp6Codec::TakeChunk() {
    ChunkSlot* slot = source_ ? source_->NextChunk() : nullptr;
    // Counts the header and dropped chunks too, so the counter is n + 2 once frame n has been
    // taken.
    if (slot) ++counter_;
    return slot;
}

bool Vp6Codec::ReadHeader(const ChunkSlot* chunk) {
    // The last field read is the two-byte scale at offset 28, hence at least 30 bytes.
    if (chunkTag(chunk) != kTagVp6Header || chunk->size < 30) {
        Fail("VP6: damaged movie (no stream header before the first frame)");
        return false;
    }
    const uint8_t* d = chunk->data;
    width_ = vp6Read16(d + 12);
    height_ = vp6Read16(d + 14);
    const uint32_t rate = vp6Read32(d + 24);
    const uint16_t scale = vp6Read16(d + 28);
    // Odd sides are refused because the chroma planes are half as wide and high. A zero scale
    // would divide by zero in the rate below.
    if (width_ <= 0 || height_ <= 0 || width_ % 2 || height_ % 2 || width_ > kVp6MaxSide ||
        height_ > kVp6MaxSide || rate == 0 || scale == 0) {
        Fail("VP6: damaged movie (bad picture size or frame rate in the stream header)");
        return false;
    }
    fps_ = float(rate) / float(scale);
    lumaSize_ = width_ * height_;
    chromaSize_ = lumaSize_ / 4;
    const int count = (source_ ? source_->option() : 2) + 1;
    for (int i = 0; i < count; ++i) {
        auto* f = static_cast<Frame*>(AV_alloc("", int(sizeof(Frame)), 8));
        if (!f) {
            Fail("VP6: out of memory for the frame pool");
            return false;
        }
        // AV_alloc gives raw memory, so the frame is constructed in place.
        new (f) Frame();
        f->kind = kFrameVp6;
        f->shape.type = 4;
        f->shape.width = 4;
        f->shape.height = 1;
        free_.push(f);
    }
    if (!kitReady_) {
        Fail(kit_ ? kit_->Error() : "VP6: no decoding kit");
        return false;
    }
    if (!kit_->CreateDecoder(width_, height_)) {
        Fail(kit_->Error());
        return false;
    }
    decoderReady_ = true;
    kit_->SetOption(0);
    // Cleared only after everything has worked. After a failure the next chunk is again taken for
    // a header, so no frame reaches a decoder that was not opened.
    headerPending_ = false;
    return true;
}

Frame* Vp6Codec::Decode(int frameIndex) {
    error_ = "";
    ChunkSlot* chunk = TakeChunk();
    if (chunk && headerPending_) {
        const bool ok = ReadHeader(chunk);
        source_->ReleaseChunk(chunk);
        if (!ok) return nullptr;
        chunk = TakeChunk();
    } else if (chunk) {
        // The chunk in hand is already counted. With the counter at 13, asking for 14 gives a lag
        // of 1 and drops one frame; normal playback gives a negative lag.
        const int lag = frameIndex - counter_;
        if (lag > 16) {
            ++skips_;
            // Dropping undecoded chunks is possible because a key frame needs no earlier picture.
            // If no key frame follows, the chunks run out and the call returns null below.
            while (chunk && chunkTag(chunk) != kTagVp6Key) {
                source_->ReleaseChunk(chunk);
                chunk = TakeChunk();
            }
        } else if (lag >= 1 && vp6IsFrame(chunkTag(chunk))) {
            // One frame dropped per call: decoded (later frames need it) but not shown.
            if (chunk->size >= uint32_t(kChunkHeaderBytes))
                kit_->Decode(chunk->data + kChunkHeaderBytes, int(chunk->size) - kChunkHeaderBytes,
                             width_, height_);
            source_->ReleaseChunk(chunk);
            chunk = TakeChunk();
        }
    }
    // Running out of chunks is the normal end of the movie, so no error is set.
    if (!chunk) return nullptr;
    if (!vp6IsFrame(chunkTag(chunk)) || chunk->size < uint32_t(kChunkHeaderBytes)) {
        source_->ReleaseChunk(chunk);
        Fail("VP6: damaged movie (a chunk that is not a VP6 frame among its frames)");
        return nullptr;
    }
    Frame* frame = free_.pop();
    // With no free frame the chunk is given back undecoded, so later delta frames build on a
    // picture that lacks it.
    if (!frame) {
        source_->ReleaseChunk(chunk);
        Fail("VP6_CODEC_INTERNAL::GetFrameFromList() out of frames did you call "
             "CODEC::ReleaseFrame( FRAME *Frame )\n");
        return nullptr;
    }
    Vp6Picture picture;
    const bool ok = kit_->Decode(chunk->data + kChunkHeaderBytes,
                                 int(chunk->size) - kChunkHeaderBytes, width_, height_) &&
                    kit_->GetPicture(&picture) && picture.buffer;
    source_->ReleaseChunk(chunk);
    if (!ok) {
        // Returned to the pool, otherwise every damaged frame would make the pool one smaller for
        // good.
        free_.push(frame);
        Fail(kit_->Error());
        return nullptr;
    }
    frame->useCount = 1;
    inUse_.push(frame);
    const int lumaStride = width_ + 2 * kVp6Border;
    const int chromaStride = width_ / 2 + kVp6Border;
    FrameShape& s = frame->shape;
    s.width = width_;
    s.height = height_;
    s.stride = lumaStride;
    // Points at the corner of the border, not at the picture, which starts 48 rows down and 48
    // columns in.
    s.y = picture.buffer;
    s.u = picture.buffer + lumaStride * (height_ + 2 * kVp6Border);
    s.v = s.u + chromaStride * (height_ / 2 + kVp6Border);
    return frame;
}

void Vp6Codec::ReleaseFrame(Frame* frame) {
    // Ignores null, frames of other codecs and frames already released, so a frame cannot enter
    // the free list twice.
    if (!frame || !inUse_.contains(frame)) return;
    if (--frame->useCount <= 0) {
        inUse_.remove(frame);
        free_.push(frame);
    }
}

} // namespace AV
