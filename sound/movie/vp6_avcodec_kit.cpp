// The VP6 decoding kit over the libavcodec port: copies each decoded picture into the bordered,
// bottom-up layout the codec's frames show.
#include "port/video/vp6_decoder.h"
#include "sound/movie/vp6_codec.h"

#include <cstring>

namespace AV {

namespace {

// The decoder keeps its pictures in its own planes with its own strides. Decode copies each one
// into a single buffer made by CreateDecoder, and GetPicture hands out that same buffer every
// time, so a new picture replaces the last one.
class Vp6AvcodecKit final : public Vp6Kit {
  public:
    ~Vp6AvcodecKit() override {
        // DestroyDecoder needs the allocator to free the buffer, and End gives the allocator up,
        // so the order matters. Both clear their pointers, because the codec may have called them
        // already before deleting the kit.
        DestroyDecoder();
        End();
    }
    bool Init(Vp6KitAllocator* allocator) override {
        allocator_ = allocator;
        allocator_->AddRef();
        return true;
    }
    bool CreateDecoder(int width, int height) override {
        width_ = width;
        height_ = height;
        decoder_ = port::vp6DecoderCreate(width, height, &error_);
        if (!decoder_) return false;
        const int lumaStride = width + 2 * kVp6Border;
        const int chromaStride = width / 2 + kVp6Border;
        // For 64 x 48 this is 160 * 144 = 23040 bytes of luma plus 2 * 80 * 72 = 11520 of chroma,
        // 34560 in all.
        bytes_ =
            lumaStride * (height + 2 * kVp6Border) + 2 * chromaStride * (height / 2 + kVp6Border);
        buffer_ = static_cast<uint8_t*>(allocator_->Allocate(bytes_));
        if (!buffer_) {
            error_ = "VP6: out of memory for the picture buffer";
            return false;
        }
        // Luma 0 with chroma 128 is black. Decode writes only inside the border, so the border
        // stays black for as long as the buffer lives.
        std::memset(buffer_, 0, size_t(lumaStride * (height + 2 * kVp6Border)));
        std::memset(buffer_ + lumaStride * (height + 2 * kVp6Border), 128,
                    size_t(bytes_ - lumaStride * (height + 2 * kVp6Border)));
        return true;
    }
    void SetOption(int) override {}
    bool Decode(const uint8_t* payload, int bytes, int width, int height) override {
        if (!decoder_) {
            error_ = "VP6: no decoder";
            return false;
        }
        if (!port::vp6DecoderDecode(decoder_, payload, bytes, &error_)) return false;
        port::Vp6DecodedPicture p;
        // A smaller picture would make the copies below read past its planes. A larger one is
        // accepted, and only its first height lines and width columns are used.
        if (!port::vp6DecoderPicture(decoder_, &p) || p.width < width || p.height < height) {
            error_ = "VP6: the decoder's picture does not match the stream header";
            return false;
        }
        const int lumaStride = width + 2 * kVp6Border;
        const int chromaStride = width / 2 + kVp6Border;
        uint8_t* y = buffer_;
        uint8_t* u = buffer_ + lumaStride * (height + 2 * kVp6Border);
        uint8_t* v = u + chromaStride * (height / 2 + kVp6Border);
        // Bottom-up: the first row of the bordered picture is the picture's last line.
        for (int r = 0; r < height; ++r)
            std::memcpy(y + (kVp6Border + r) * lumaStride + kVp6Border,
                        p.planes[0] + (height - 1 - r) * p.strides[0], size_t(width));
        const int b = kVp6Border / 2;
        for (int r = 0; r < height / 2; ++r) {
            std::memcpy(u + (b + r) * chromaStride + b,
                        p.planes[1] + (height / 2 - 1 - r) * p.strides[1], size_t(width / 2));
            std::memcpy(v + (b + r) * chromaStride + b,
                        p.planes[2] + (height / 2 - 1 - r) * p.strides[2], size_t(width / 2));
        }
        return true;
    }
    bool GetPicture(Vp6Picture* out) override {
        out->buffer = buffer_;
        // False until CreateDecoder has made the buffer, and again after DestroyDecoder.
        return buffer_ != nullptr;
    }
    void DestroyDecoder() override {
        port::vp6DecoderDestroy(decoder_);
        decoder_ = nullptr;
        if (buffer_) allocator_->Free(buffer_);
        buffer_ = nullptr;
    }
    void End() override {
        if (allocator_) allocator_->Release();
        allocator_ = nullptr;
    }
    const char* Error() const override { return error_; }

  private:
    Vp6KitAllocator* allocator_ = nullptr;
    port::Vp6Decoder* decoder_ = nullptr;
    uint8_t* buffer_ = nullptr;
    int bytes_ = 0;
    int width_ = 0;
    int height_ = 0;
    // Not owned: it points at literals in this class or at text the port sets through the address
    // it is given.
    const char* error_ = "";
};

} // namespace

// The caller owns the kit; the codec deletes it in its destructor.
Vp6Kit* VP6_makeAvcodecKit() {
    return new Vp6AvcodecKit();
}

} // namespace AV
