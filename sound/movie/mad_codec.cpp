/*
 * Decodes MAD video chunks into a pool of reference-counted YUV frames. Decode takes a chunk from
 * the source, dropping some if the player is behind, and DecodeChunk turns it into a picture; the
 * first chunk also sets the picture size and builds the pool. MAD_decodePicture does the pixel
 * work, block by block, through a MadBitReader. Frames move between free_ and inUse_, and the
 * frame later pictures predict from is held as reference_. Callers must give returned frames back
 * through ReleaseFrame, or the pool runs dry.
 */
#include "sound/movie/mad_codec.h"

#include "sound/movie/mad_tables.h"

#include <cstring>
#include <new>

namespace AV {

namespace {

constexpr int kMadHeaderBytes = 24;
// Keeps the frame size sums within int: 4096 x 4096 x 3 is 50,331,648 before the halving.
constexpr int kMadMaxSide = 4096;

uint32_t madRead32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t madRead16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// Reads the stream from the most significant bit of a 32-bit window fed by little-endian
// 16-bit words. Reading past the chunk marks the stream damaged (and feeds zeros).
class MadBitReader {
  public:
    MadBitReader(const uint8_t* data, uint32_t bytes) : data_(data), words_(bytes / 2) {
        acc_ = uint32_t(word()) << 16 | word();
        valid_ = 32;
    }
    // n must be 1 to 16: skip leaves at least 16 valid bits in the window, and the shift by 32
    // that n = 0 would cause is undefined.
    uint32_t peek(int n) const { return acc_ >> (32 - n); }
    void skip(int n) {
        acc_ <<= n;
        valid_ -= n;
        // Refills just below the bits still valid: taking 10 from 24 leaves 14, so the new word is
        // shifted up by 2 and 30 bits are valid.
        if (valid_ <= 15) {
            acc_ |= uint32_t(word()) << (16 - valid_);
            valid_ += 16;
        }
    }
    uint32_t take(int n) {
        const uint32_t v = peek(n);
        skip(n);
        return v;
    }
    // Beyond the chunk: more bits consumed (plus ahead) than it holds.
    bool overrun(int ahead = 0) const {
        // Bits fetched less bits still in the window are the bits consumed: 3 words with 28 valid
        // bits mean 20 used. Words past the end are counted too, which lets the sum exceed the
        // chunk.
        return int64_t(consumedWords_) * 16 - valid_ + ahead > int64_t(words_) * 16;
    }

  private:
    uint16_t word() {
        const uint32_t i = consumedWords_++;
        return i < words_ ? madRead16(data_ + 2 * i) : 0;
    }
    const uint8_t* data_;
    uint32_t words_;
    uint32_t consumedWords_ = 0;
    uint32_t acc_ = 0;
    int valid_ = 0;
};

// "0" = 0; "10" + 4 bits = 1..16; "11" + 4 bits = -16..-1.
int madSmall(MadBitReader& bits) {
    if (bits.take(1) == 0) return 0;
    if (bits.take(1) == 0) return 1 + int(bits.take(4));
    return int(bits.take(4)) - 16;
}

struct MadPlanes {
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
};

// The 8 x 8 block at (x, y) of a plane of the given stride.
bool madIntraBlock(MadBitReader& bits, const int32_t mult[64], uint8_t* out, int stride,
                   const char** error) {
    int64_t cells[64] = {};
    // The first coefficient is a signed byte put into 16.16 fixed point; it does not go through
    // mult as the others do.
    cells[0] = int64_t(int8_t(bits.take(8))) * 65536;
    bool onlyFirst = true;
    int p = 1;
    for (;;) {
        int length = 0;
        const int code = MadTables::lookup(uint16_t(bits.peek(16)), &length);
        if (code == -3) {
            *error = bits.overrun(16) ? "MAD: damaged chunk (bit stream runs past its end)"
                                      : "MAD: damaged chunk (unknown coefficient code)";
            return false;
        }
        bits.skip(length);
        if (code == -1) break;
        int run;
        int level;
        if (code == -2) {
            // Escape: a 10-bit two's complement level, then a 6-bit run. 0x3FF is -1 and 0x200 is
            // -512.
            level = int(bits.take(10));
            if (level & 0x200) level -= 0x400;
            run = int(bits.take(6));
        } else {
            run = MadTables::kCodes[code].run;
            level = MadTables::kCodes[code].level;
            if (bits.take(1)) level = -level;
        }
        // p is the next scan position, so the run of zeros is stepped over first. The limit must
        // be tested before kScan is read: after position 63, p is 64 and only an end-of-block code
        // is accepted.
        p += run;
        if (p > 63) {
            *error = "MAD: damaged chunk (coefficient run past the block)";
            return false;
        }
        const int cell = MadTables::kScan[p];
        cells[cell] = int64_t(level) * mult[cell];
        if (level != 0) onlyFirst = false;
        ++p;
        // Only zeros follow the end, so stop here; the test after the loop reports it and also
        // catches an end-of-block code that crossed the end.
        if (bits.overrun()) break;
    }
    if (bits.overrun()) {
        *error = "MAD: damaged chunk (bit stream runs past its end)";
        return false;
    }
    // With only the first coefficient set, the transform would give 64 equal values, so cells[0]
    // fills the block directly.
    if (!onlyFirst) MadTables::inverseDct(cells);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            out[r * stride + c] = MadTables::pixel(onlyFirst ? cells[0] : cells[8 * r + c]);
    return true;
}

void madCopyBlock(const uint8_t* ref, uint8_t* out, int stride, int offset) {
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            // madSmall gives offsets of -16 to 16, so a sample moves by up to 32 either way: 250
            // with offset 5 becomes 260 and is stored as 255.
            const int v = ref[r * stride + c] + 2 * offset;
            out[r * stride + c] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
}

} // namespace

// Walks 16 x 16 macroblocks, each four luma blocks, then one U and one V. Nothing is clipped at
// the edges, so width and height must be multiples of 16 and out must hold width x height x 3 / 2
// bytes. A failure leaves out partly written.
bool MAD_decodePicture(const uint8_t* chunk, uint32_t size, int width, int height,
                       const uint8_t* ref, uint8_t* out, bool prediction, const char** error) {
    if (size < uint32_t(kMadHeaderBytes)) {
        *error = "MAD: damaged chunk (shorter than its header)";
        return false;
    }
    int32_t mult[64];
    MadTables::multipliers(chunk[21], mult);
    MadBitReader bits(chunk + kMadHeaderBytes, size - kMadHeaderBytes);
    const int cw = width / 2;
    const int ch = height / 2;
    const MadPlanes dst{out, out + width * height, out + width * height + cw * ch};
    const uint8_t* ry = ref;
    const uint8_t* ru = ref ? ref + width * height : nullptr;
    const uint8_t* rv = ref ? ru + cw * ch : nullptr;
    for (int my = 0; my < height; my += 16)
        for (int mx = 0; mx < width; mx += 16) {
            int copyMask = 0;
            int vx = 0;
            int vy = 0;
            if (prediction) {
                // Prefix 00 means all six blocks are coded, 1 means all six are copied, and 01
                // brings a byte whose low six bits select the copied ones, bit 0 being the first
                // luma block and bit 5 V. The last two forms also carry a vector, which must be
                // read even for an empty mask to stay in step.
                if (bits.peek(2) == 0) {
                    bits.skip(2);
                } else {
                    if (bits.take(1) == 1) {
                        copyMask = 0x3F;
                    } else {
                        bits.skip(1);
                        copyMask = int(bits.take(8)) & 0x3F;
                    }
                    vx = madSmall(bits);
                    vy = madSmall(bits);
                }
            }
            if (copyMask) {
                // A vector must keep the block inside the reference picture.
                if (!ref) {
                    *error = "MAD: damaged movie (predicted frame without a reference)";
                    return false;
                }
                if (mx + vx < 0 || my + vy < 0 || mx + vx + 16 > width || my + vy + 16 > height) {
                    *error = "MAD: damaged chunk (motion vector outside the picture)";
                    return false;
                }
            }
            for (int b = 0; b < 6; ++b) {
                uint8_t* o;
                const uint8_t* r = nullptr;
                int stride;
                if (b < 4) {
                    const int bx = mx + (b & 1) * 8;
                    const int by = my + (b >> 1) * 8;
                    o = dst.y + by * width + bx;
                    if (ref) r = ry + (by + vy) * width + bx + vx;
                    stride = width;
                } else {
                    const int off = (my / 2) * cw + mx / 2;
                    o = (b == 4 ? dst.u : dst.v) + off;
                    // The vector is halved rounding down, so -3 gives -2. Because mx and my are
                    // even, a vector that passed the luma test also stays inside the chroma
                    // planes.
                    if (ref) r = (b == 4 ? ru : rv) + off + (vy >> 1) * cw + (vx >> 1);
                    stride = cw;
                }
                if (copyMask & (1 << b)) {
                    const int offset = madSmall(bits);
                    madCopyBlock(r, o, stride, offset);
                } else if (!madIntraBlock(bits, mult, o, stride, error)) {
                    return false;
                }
                if (bits.overrun()) {
                    *error = "MAD: damaged chunk (bit stream runs past its end)";
                    return false;
                }
            }
        }
    return true;
}

MadCodec::~MadCodec() {
    for (FrameList* list : {&inUse_, &free_})
        while (Frame* f = list->pop()) {
            AV_free(f->block);
            AV_free(f);
        }
}

int MadCodec::Init(FrameSource* source, ChunkSlot*) {
    source_ = source;
    counter_ = 0;
    reference_ = nullptr;
    return 2;
}

ChunkSlot* MadCodec::TakeChunk() {
    ChunkSlot* slot = source_ ? source_->NextChunk() : nullptr;
    if (slot) ++counter_;
    return slot;
}

void MadCodec::Drop(Frame*& frame) {
    if (frame) ReleaseFrame(frame);
    frame = nullptr;
}

Frame* MadCodec::Decode(int frameIndex) {
    error_ = "";
    ChunkSlot* chunk = TakeChunk();
    // The first chunk is kept whatever the lag, because DecodeChunk reads the picture size from
    // it.
    if (!first_ && chunk) {
        // counter_ already includes the chunk in hand. At three or more behind, chunks are dropped
        // up to the next key frame, which needs no reference. Below that only extra frames go, as
        // no later picture predicts from them: frameIndex 12 with counter_ 10 drops at most two.
        const int lag = frameIndex - counter_;
        if (lag >= 3) {
            while (chunk && chunkTag(chunk) != kTagMadKey) {
                source_->ReleaseChunk(chunk);
                chunk = TakeChunk();
            }
        } else {
            for (int i = 0; i < lag && chunk && chunkTag(chunk) == kTagMadExtra; ++i) {
                source_->ReleaseChunk(chunk);
                chunk = TakeChunk();
            }
        }
    }
    if (!chunk) {
        Drop(reference_);
        return nullptr;
    }
    Frame* frame = DecodeChunk(chunk);
    source_->ReleaseChunk(chunk);
    return frame;
}

Frame* MadCodec::NewFrame(int useCount, const char* outOfFrames) {
    Frame* frame = free_.pop();
    if (!frame) {
        Fail(outOfFrames);
        return nullptr;
    }
    frame->useCount = useCount;
    inUse_.push(frame);
    return frame;
}

Frame* MadCodec::DecodeChunk(const ChunkSlot* chunk) {
    const uint8_t* d = chunk->data;
    const uint32_t tag = chunkTag(chunk);
    if (chunk->size < uint32_t(kMadHeaderBytes)) {
        Fail("MAD: damaged chunk (shorter than its header)");
        return nullptr;
    }
    if (first_) {
        duration_ = int32_t(madRead32(d + 12));
        width_ = madRead16(d + 16);
        height_ = madRead16(d + 18);
        if (duration_ <= 0 || width_ <= 0 || height_ <= 0 || width_ % 16 || height_ % 16 ||
            width_ > kMadMaxSide || height_ > kMadMaxSide) {
            Fail("MAD: damaged movie (bad frame size or duration in the first chunk)");
            return nullptr;
        }
        // The factor is 1/65535 and turns duration_ into milliseconds per frame: 2184500 gives
        // 33.33 ms, or 30 frames per second.
        fps_ = 1000.0f / (float(duration_) * 1.5259022e-5f);
        const int count = (source_ ? source_->option() : 2) + 1;
        const int bytes = width_ * height_ * 3 / 2;
        for (int i = 0; i < count; ++i) {
            Frame* f = static_cast<Frame*>(AV_alloc("", int(sizeof(Frame)), 8));
            uint8_t* block = static_cast<uint8_t*>(AV_alloc("MAD_FRAME::m_Shape", bytes + 16, 16));
            if (!f || !block) {
                AV_free(f);
                AV_free(block);
                Fail("MAD: out of memory for the frame pool");
                return nullptr;
            }
            new (f) Frame();
            f->kind = kFrameMad;
            f->block = block;
            std::memset(block, 0, 16);
            block[0] = 108;
            f->shape.type = 108;
            f->shape.width = width_;
            f->shape.height = height_;
            f->shape.stride = width_;
            f->shape.y = block + 16;
            f->shape.u = block + 16 + width_ * height_;
            f->shape.v = f->shape.u + (width_ / 2) * (height_ / 2);
            free_.push(f);
        }
        first_ = false;
    }
    const uint8_t* ref = reference_ ? reference_->block + 16 : nullptr;
    Frame* frame = nullptr;
    bool prediction = true;
    if (tag == kTagMadKey) {
        prediction = false;
        ref = nullptr;
        // Released before a new frame is asked for, so that the pool can hand the same one out
        // again.
        Drop(reference_);
        // Two uses: one for the caller, one for reference_.
        frame = NewFrame(2, "MAD_CODEC_INTERNAL::CreateIorP() out of frames did you call "
                            "CODEC::ReleaseFrame( FRAME *Frame )\n");
    } else if (tag == kTagMadForward) {
        frame = NewFrame(2, "MAD_CODEC_INTERNAL::CreateIorP() out of frames did you call "
                            "CODEC::ReleaseFrame( FRAME *Frame )\n");
    } else if (tag == kTagMadExtra) {
        frame = NewFrame(1, "MAD_CODEC_INTERNAL::CreateB() out of frames did you call "
                            "CODEC::ReleaseFrame( FRAME *Frame )\n");
    } else {
        Fail("MAD: damaged movie (a chunk of another codec among MAD frames)");
        return nullptr;
    }
    if (!frame) return nullptr;
    const char* error = "";
    if (!MAD_decodePicture(d, chunk->size, width_, height_, ref, frame->block + 16, prediction,
                           &error)) {
        // The damaged picture is never shown; a key frame's reference is gone already.
        frame->useCount = 1;
        // With the count at 1, this one call returns even a frame made with two uses. reference_
        // has not moved yet, so a failed forward frame leaves the old one in place.
        ReleaseFrame(frame);
        Fail(error);
        return nullptr;
    }
    // Decoding was still reading the old reference, so it is let go only now. An extra frame
    // leaves it in place for the pictures that follow.
    if (tag == kTagMadForward) Drop(reference_);
    if (tag != kTagMadExtra) reference_ = frame;
    return frame;
}

void MadCodec::ReleaseFrame(Frame* frame) {
    // A frame not in inUse_ is ignored, so it cannot enter free_ twice. The caller must still
    // release just once: a second call would use up the count that belongs to reference_.
    if (!frame || !inUse_.contains(frame)) return;
    if (--frame->useCount <= 0) {
        inUse_.remove(frame);
        free_.push(frame);
    }
}

} // namespace AV
